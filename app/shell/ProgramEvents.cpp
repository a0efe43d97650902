#include "shell/ProgramEvents.h"

namespace qor {

void TProgramEvents::RaiseOnline(bool online, bool unplugged) {
    // Going off line again during a print is still said: the print must end.
    if (FOnline == online && (online || !FPrinting))
        return;
    FOnline = online;
    emit OnlineChanged(online, unplugged && !online);
}

void TProgramEvents::RaisePrintStarted() {
    if (FPrinting)
        return;
    FPrinting = true;
    emit PrintStarted();
}

void TProgramEvents::RaisePrintEnded(int status) {
    if (!FPrinting)
        return;
    FPrinting = false;
    emit PrintEnded(status);
}

void TProgramEvents::RaiseDrawing(bool active) {
    if (FDrawing == active)
        return;
    FDrawing = active;
    emit DrawingModeChanged(active);
}

} // namespace qor
