#pragma once
// IMessenger over the program's dialogs: TForm4 (messages), TForm6 (profile names), TForm3 (message
// window) and the main window's status bar. Until Release(), plain messages wait (logged at once) and
// are shown in their order from the event loop, so that nothing modal appears while the program is
// still starting under its splash; a question cannot wait and is asked at once.
#include "shell/Messenger.h"

#include <QPointer>
#include <QStatusBar>
#include <QStringList>

namespace qor {

class TForm3;
class TForm4;
class TForm6;

class TDialogMessenger : public IMessenger {
public:
    TDialogMessenger(TForm3* messageWindow, TForm4* messageDialog, TForm6* nameDialog,
                     QStatusBar* statusBar = nullptr);

    bool ShowMessage(const QString& text, bool confirmation = false) override;
    bool AskProfileName(const QString& caption, QString& name) override;
    void OpenMessageWindow() override;
    void PrintLine(const QString& line) override;
    void CloseEnabled(bool enabled) override;
    bool MessageWindowShown() const override;
    QWidget* MessageWindow() const override;
    void Notice(const QString& text) override;

    // Plain messages wait from now until Release().
    void Hold();
    // The waiting messages are shown, in order, once the event loop runs; later ones at once.
    void Release();
    void SetStatusBar(QStatusBar* bar) { FStatusBar = bar; }

private:
    QPointer<TForm3> FForm3;
    QPointer<TForm4> FForm4;
    QPointer<TForm6> FForm6;
    QPointer<QStatusBar> FStatusBar;
    bool FHeld = false;
    QStringList FWaiting;
};

} // namespace qor
