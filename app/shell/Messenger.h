#pragma once
// The one way a controller speaks to the operator: the message dialog, the profile-name dialog, the
// message window of long operations and the status bar's notices. Controllers receive an IMessenger
// instead of the dialogs themselves, so they neither depend on when the dialogs are made nor on the
// main window; tests hand them the same service over real dialogs.
#include <QString>

class QWidget;

namespace qor {

class IMessenger {
public:
    virtual ~IMessenger() = default;
    // The message dialog (the text is logged): true only when the operator pressed OK or Yes.
    virtual bool ShowMessage(const QString& text, bool confirmation = false) = 0;
    // The profile-name dialog under `caption`; false when cancelled.
    virtual bool AskProfileName(const QString& caption, QString& name) = 0;
    // The message window of a long operation: opening clears it, disables its close button and
    // holds the main window; each line is appended and logged; the operation enables the close button
    // when it ends.
    virtual void OpenMessageWindow() = 0;
    virtual void PrintLine(const QString& line) = 0;
    virtual void CloseEnabled(bool enabled) = 0;
    virtual bool MessageWindowShown() const = 0;
    // The window a box of the moment belongs over: the message window while it is shown.
    virtual QWidget* MessageWindow() const = 0;
    // A notice in the main window's status bar for a few seconds (logged).
    virtual void Notice(const QString& text) = 0;
};

} // namespace qor
