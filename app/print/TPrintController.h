#pragma once
// TPrintController: wires the page "4. Печать" to the print session and the print profiles. It finds
// its controls by object name under the main window, owns the session, the profile list and the speed
// average, and is driven by the main window through the calls below.
//
// Surface for the main window:
//   - construct after the pages and TForm3 exist (message window, marker set, print-image provider,
//     report writer, IsPrinting setter, optional hooks to other subsystems);
//   - OnReport(record) for every PRINT_DATA (34) and PRINT_CTRL (35) input report;
//   - OnOffline(2) when the controller goes off line, OnOffline(8) when it is unplugged: a running
//     print ends with that status (laser off where the link still exists, no carriage return);
//   - LoadPrintProfiles / SavePrintProfiles as the last steps of the settings load and save;
//   - LoadCalibrationFile(path) for an ".aix" file named on the command line.
#include "calibration/MarkerTypes.h"
#include "link/SpeedRules.h"
#include "print/PrintProfiles.h"
#include "print/PrintSession.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>

class QComboBox;
class QLabel;
class QProgressBar;
class QSlider;
class QTimer;
class QWidget;

namespace qor {

class TForm3;

// Machine settings a print reads from other pages.
struct TPrintMachineParams {
    double StepsPerMmX = 0; // K: X steps per millimetre (0 = unknown)
    int XDriveMode = 0;     // stored X mode; 3 = stepper
    int AccelX = 0;         // TrackBarAccelX
    int IdentX = 0;         // TrackBarIdentX
    int MaxPowerTR = 0;     // TrackBarMaxPowerTR
    int KP = 0;             // TrackBarSetKP
    int KI = 0;             // TrackBarSetKI
};

// Links to other subsystems; every member is optional.
struct TPrintHooks {
    std::function<bool()> IsOnline;                                            // default: false
    std::function<std::pair<int32_t, int32_t>()> Position;                     // current X, Y
    std::function<TReportRecord&(uint8_t code)> Record;                        // the link's record of a code
    std::function<TPrintMachineParams()> MachineParams;                        // default: all 0
    std::function<bool(const QString& text, bool confirm)> ShowMessage;        // TForm4
    std::function<bool(const QString& caption, QString& name)> AskProfileName; // TForm6, true on OK
    std::function<void()> PauseBridge;       // camera bridge: pause frame delivery
    std::function<void()> ResumeBridge;      // camera bridge: resume frame delivery
    std::function<void(bool run)> PollCycle; // default: stops / starts TimUdateDataHID (when online)
    std::function<void()> UpdatePositionLabels;
    std::function<int64_t()> NowMs;                                // default: steady clock
    std::function<void(int ms, std::function<void()> step)> Delay; // default: single-shot timer
    TXSpeedAverage* SpeedAverage = nullptr; // the poll cycle's ring, fed by both; own ring when null
};

class TPrintController : public QObject {
    Q_OBJECT
public:
    TPrintController(QWidget* mainWindow, TForm3* form3, TMarkerSet* markers,
                     std::function<QImage()> printImage, std::function<bool(const uint8_t*)> write,
                     std::function<void(bool)> setIsPrinting, TPrintHooks hooks = {});
    ~TPrintController() override;

    void OnReport(const uint8_t* record64);
    void OnOffline(int status);
    // The message window may be created after the controller (the main window makes it last).
    void SetMessageWindow(TForm3* form3);

    void LoadPrintProfiles(const TIniFile& ini);
    void SavePrintProfiles(TIniFile& ini) const;
    void LoadProfileSettings(int index);

    // Loads an AIX file into the marker set; empty on success, else the error text.
    QString LoadCalibrationFile(const QString& fileName);

    TPrintSession& Session() { return FSession; }
    TPrintProfileList& Profiles() { return FProfiles; }
    TXSpeedAverage& SpeedAverage() { return FHooks.SpeedAverage ? *FHooks.SpeedAverage : FAverage; }

    // Handlers (also called by tests).
    void ButtonPrintSartClick();
    void ButtonPrintStopClick();
    void CmbProfileListPrintChange(int index);
    void BtnAddProfilePrintClick();
    void BtnDeleteProfilePrintClick();
    void TrackBarPrintLaserPowerChange();
    void TrackBarPrintSpeedChange();
    void TimerPrintInfoUpdateTimer();
    // "Ожидаемое время" of the current print image at the current speed (empty without an image or
    // without the machine's X resolution).
    void UpdateExpectedTime();

private:
    TPrintSession::THost makeHost();
    TPrintSession::TEvents makeEvents();
    TPrintMachineParams params() const;
    bool online() const;
    int speedValue() const;
    void onStarted();
    void onEnded(int status);
    void setEnabled(const char* name, bool enabled);
    void showMessage(const QString& text);
    void refillCombo();

    QPointer<QWidget> FMain;
    QPointer<TForm3> FForm3;
    TMarkerSet* FMarkers;
    std::function<QImage()> FPrintImage;
    std::function<bool(const uint8_t*)> FWrite;
    std::function<void(bool)> FSetIsPrinting;
    TPrintHooks FHooks;

    TXSpeedAverage FAverage; // used when no shared average is handed in
    TPrintProfileList FProfiles;
    TPrintSession FSession;
    bool FCameraStateBeforePrint = false;

    QSlider* FPower = nullptr;
    QSlider* FSpeed = nullptr;
    QLabel* FPowerLabel = nullptr;
    QLabel* FSpeedLabel = nullptr;
    QComboBox* FProfileList = nullptr;
    QProgressBar* FProgress = nullptr;
    QProgressBar* FFifo = nullptr;
    QProgressBar* FFifoPosY = nullptr;
    QLabel* FElapsed = nullptr;
    QLabel* FTimeLeft = nullptr;
    QLabel* FExpected = nullptr;
    QTimer* FTimer = nullptr;
};

} // namespace qor
