#pragma once
// The program's states as typed events: the controller on or off line, a print started or ended,
// pen drawing on the print image. The subsystem
// that owns a state raises it here; every subsystem that cares connects in its ConnectEvents() and
// handles its own controls. Nobody reaches into another subsystem's page to switch it.
//
// Each raiser stores the new state before it emits, so a handler may ask the other states. A state
// raised again unchanged emits nothing, except going off line while a print runs; PrintStarted and
// PrintEnded always come in pairs.
#include <QObject>

namespace qor {

class TProgramEvents : public QObject {
    Q_OBJECT
public:
    explicit TProgramEvents(QObject* parent = nullptr) : QObject(parent) {}

    bool Online() const { return FOnline; }
    bool Printing() const { return FPrinting; }
    bool Drawing() const { return FDrawing; }

    // The link: the controller answered in application mode (true) or went away (false);
    // `unplugged` tells a removed device from a link taken off line.
    void RaiseOnline(bool online, bool unplugged = false);
    // The print subsystem: a print session began streaming its job, or ended with `status`
    // (the controller's PRINT_CTRL status, or the link's when it went away).
    void RaisePrintStarted();
    void RaisePrintEnded(int status);
    void RaiseDrawing(bool active);

signals:
    void OnlineChanged(bool online, bool unplugged);
    void PrintStarted();
    void PrintEnded(int status);
    void DrawingModeChanged(bool active);

private:
    bool FOnline = false;
    bool FPrinting = false;
    bool FDrawing = false;
};

} // namespace qor
