/*
 * Routes the program's messages to the message window, the dialogs, the status bar and the log.
 * Each target may be absent, and the call then does without it. Between Hold and Release plain
 * messages are collected, and they are shown afterwards in their order.
 */
#include "shell/DialogMessenger.h"

#include "shell/Dialogs.h"
#include "shell/Log.h"

#include <QTimer>
#include <utility>

namespace qor {

namespace {
constexpr int kNoticeMs = 5000; // how long a notice stays in the status bar
}

TDialogMessenger::TDialogMessenger(TForm3* messageWindow, TForm4* messageDialog, TForm6* nameDialog,
                                   QStatusBar* statusBar)
    : FForm3(messageWindow), FForm4(messageDialog), FForm6(nameDialog), FStatusBar(statusBar) {}

// A confirmation is shown even while messages are held, because the caller needs its answer now.
// False also means held or no dialog.
bool TDialogMessenger::ShowMessage(const QString& text, bool confirmation) {
    LogInfo(text);
    if (FHeld && !confirmation) {
        FWaiting << text;
        return false;
    }
    return FForm4 && FForm4->ShowMessageDialog(text, confirmation);
}

// On a cancelled or missing dialog name is left unchanged.
bool TDialogMessenger::AskProfileName(const QString& caption, QString& name) {
    if (!FForm6)
        return false;
    FForm6->SetCaption(caption);
    if (FForm6->exec() != QDialog::Accepted)
        return false;
    name = FForm6->ProfileName();
    return true;
}

void TDialogMessenger::OpenMessageWindow() {
    if (FForm3)
        FForm3->ShowWindow();
}

void TDialogMessenger::PrintLine(const QString& line) {
    if (FForm3)
        FForm3->PrintText(line);
    else
        LogInfo(line);
}

void TDialogMessenger::CloseEnabled(bool enabled) {
    if (FForm3)
        FForm3->CloseEnabled(enabled);
}

bool TDialogMessenger::MessageWindowShown() const {
    return FForm3 && FForm3->isVisible();
}

QWidget* TDialogMessenger::MessageWindow() const {
    return MessageWindowShown() ? FForm3.data() : nullptr;
}

void TDialogMessenger::Notice(const QString& text) {
    LogInfo(text);
    if (FStatusBar)
        FStatusBar->showMessage(text, kNoticeMs);
}

void TDialogMessenger::Hold() {
    FHeld = true;
}

void TDialogMessenger::Release() {
    FHeld = false;
    if (FWaiting.isEmpty() || !FForm4)
        return;
    // Deferred to the event loop, so Release returns before a dialog opens. The exchange empties
    // the list, so no message is shown twice, and the dialog is tested before each message because
    // it may be gone by then.
    QTimer::singleShot(0, FForm4, [dialog = FForm4, waiting = std::exchange(FWaiting, {})] {
        for (const QString& text : waiting)
            if (dialog)
                dialog->ShowMessageDialog(text, false);
    });
}

} // namespace qor
