#pragma once
// The messaging service of a controller under test: messages and questions are recorded and answered
// as set (no modal dialog waits for a click); the message window is the real TForm3 when one is given,
// notices go to the real status bar when one is given.
#include "shell/Dialogs.h"
#include "shell/Messenger.h"

#include <QPointer>
#include <QStatusBar>
#include <QStringList>

namespace qortest {

class TRecordingMessenger : public qor::IMessenger {
public:
    explicit TRecordingMessenger(qor::TForm3* window = nullptr, QStatusBar* bar = nullptr)
        : Window(window), Bar(bar) {}

    bool ShowMessage(const QString& text, bool confirmation = false) override {
        Messages << text;
        return !confirmation || Confirm;
    }
    bool AskProfileName(const QString& caption, QString& name) override {
        Captions << caption;
        if (Names.isEmpty())
            return false;
        name = Names.takeFirst();
        return true;
    }
    void OpenMessageWindow() override {
        if (Window)
            Window->ShowWindow();
    }
    void PrintLine(const QString& line) override {
        Lines << line;
        if (Window)
            Window->PrintText(line);
    }
    void CloseEnabled(bool enabled) override {
        if (Window)
            Window->CloseEnabled(enabled);
    }
    bool MessageWindowShown() const override { return Window && Window->isVisible(); }
    QWidget* MessageWindow() const override { return MessageWindowShown() ? Window.data() : nullptr; }
    void Notice(const QString& text) override {
        Notices << text;
        if (Bar)
            Bar->showMessage(text);
    }

    QPointer<qor::TForm3> Window;
    QPointer<QStatusBar> Bar;
    bool Confirm = true;  // the answer to questions
    QStringList Names;    // answers of the profile-name dialog, in turn
    QStringList Messages; // texts of the message dialog, questions included
    QStringList Captions; // captions of the profile-name dialog
    QStringList Lines;    // lines of the message window
    QStringList Notices;  // status bar notices
};

} // namespace qortest
