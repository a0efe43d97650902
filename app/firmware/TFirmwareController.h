#pragma once
// The firmware update in the program: plugs TFirmwareUpdater into the machine link (the information
// answer, the erase and write answers, the poll cycle) and into the progress window TForm2 (message,
// bar, "OK" for an offer, Cancel). The offer is asked in the progress window itself, and the closing
// pauses run on timers, so the interface stays live throughout. A controller in its boot loader keeps
// the restart button usable (restart is the one command the boot loader takes besides the update),
// and an image erased by an update that did not end is shown in the status bar.
//
// Wiring (hub), after the link and the progress window exist:
//   auto* fw = new TFirmwareController(FLink, FForm2, &FMessenger, navigation->ButtonCheckUdate, this);
//   fw->ConnectEvents(FEvents);   // the check button works only on line
#include "firmware/TFirmwareUpdater.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;

namespace qor {

class IMessenger;
class TMachineLink;
class TForm2;
class TProgramEvents;

class TFirmwareController : public QObject, private IFirmwarePort {
    Q_OBJECT
public:
    // The update folder is "update/" in the program folder unless AUpdateFolder names another.
    // AMessenger tells of faults (a plain message box when null); without AWindow the offer is asked
    // with a question box instead of the window's "OK". ACheckButton (may be null) asks the controller
    // for its information again.
    TFirmwareController(TMachineLink* ALink, TForm2* AWindow, IMessenger* AMessenger,
                        QAbstractButton* ACheckButton, QWidget* AMainWindow, QString AUpdateFolder = {});
    ~TFirmwareController() override;

    TFirmwareUpdater& Updater() { return *FUpdater; }

    // Asks the controller for its information again (the hidden "check for update" button).
    void CheckForUpdate();
    // The check button is usable only while the controller is on line.
    void ConnectEvents(TProgramEvents* AEvents);

    // How the user is asked (only without a progress window, which asks itself with "OK") and told;
    // the defaults use the message dialog. Tests replace them.
    std::function<bool(const QString& AText)> AskUser;
    std::function<void(const QString& AText)> TellUser;

private:
    TReportRecord& Record(uint8_t ACode) override;
    bool Write(TReportRecord& ARecord) override;
    void StartPollCycle() override;
    void StopPollCycle() override;
    void ShowWindow() override;
    void HideWindow() override;
    void SetMessage(const std::string& AText) override;
    void SetProgress(size_t APosition, size_t AMaximum) override;
    void Offer(const std::string& AText) override;
    void ShowError(const std::string& AText) override;
    void ShowControllerState(const std::string& AText) override;
    void Log(const std::string& AText) override;
    void EnableRestart();
    void Wait(int AMs, std::function<void()> AThen) override;

    QPointer<TMachineLink> FLink; // the hub may delete the link first
    QPointer<TForm2> FWindow;
    IMessenger* FMessenger;
    QPointer<QAbstractButton> FCheckButton;
    QPointer<QWidget> FMain;
    bool FMainDisabled = false; // the main window was disabled by showing the progress window
    std::unique_ptr<TFirmwareUpdater> FUpdater;
};

} // namespace qor
