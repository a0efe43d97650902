#pragma once
// TPrintController: wires the page "4. Печать" to the print session and the print profiles. It works
// on its page's own controls, owns the session, the profile list and the speed average, speaks to the
// operator through the messaging service and tells the program when a print starts and ends.
//
// Surface for the main window:
//   - construct with the print page, the messaging service, the program events, the marker set, the
//     print-image provider, the report writer and the hooks into the link;
//   - OnReport(record) for every PRINT_DATA (34) and PRINT_CTRL (35) input report;
//   - the link going off line ends a running print with status 2, an unplugged controller with 8
//     (laser off where the link still exists, no carriage return);
//   - LoadPrintProfiles / SavePrintProfiles as the last steps of the settings load and save.
//
// Events: raises PrintStarted and PrintEnded; every subsystem switches its own controls on them.
#include "calibration/MarkerTypes.h"
#include "link/SpeedRules.h"
#include "print/PrintProfiles.h"
#include "print/PrintSession.h"
#include "shell/ProgramEvents.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QProgressBar;
class QSlider;
class QTimer;

namespace qor {

class IMessenger;
class TPrintPage;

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

// Requests to the link and the main window; every member is optional.
struct TPrintHooks {
    std::function<std::pair<int32_t, int32_t>()> Position; // current X, Y
    std::function<TReportRecord&(uint8_t code)> Record;    // the link's record of a code
    std::function<TPrintMachineParams()> MachineParams;    // default: all 0
    std::function<void()> UpdatePositionLabels;
    std::function<void(const QString& text)> ShowAverageSpeed;     // the status bar's speed panel
    std::function<int64_t()> NowMs;                                // default: steady clock
    std::function<void(int ms, std::function<void()> step)> Delay; // default: single-shot timer
    TXSpeedAverage* SpeedAverage = nullptr; // the poll cycle's ring, fed by both; own ring when null
};

class TPrintController : public QObject {
    Q_OBJECT
public:
    // `progressTimer` drives the progress display (100 ms); the controller makes its own when null.
    TPrintController(TPrintPage* page, IMessenger* messenger, TProgramEvents* events, TMarkerSet* markers,
                     std::function<QImage()> printImage, std::function<bool(const uint8_t*)> write,
                     TPrintHooks hooks = {}, QTimer* progressTimer = nullptr, QObject* parent = nullptr);
    ~TPrintController() override;

    void OnReport(const uint8_t* record64);
    // Ends a running print with `status` (the link went away).
    void OnOffline(int status);

    void LoadPrintProfiles(const TIniFile& ini);
    void SavePrintProfiles(TIniFile& ini) const;
    void LoadProfileSettings(int index);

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
    void onOnlineChanged(bool online, bool unplugged);
    void showMessage(const QString& text);
    void refillCombo();

    TPrintPage* FPage;
    IMessenger* FMessenger;
    QPointer<TProgramEvents> FEvents;
    TMarkerSet* FMarkers;
    std::function<QImage()> FPrintImage;
    std::function<bool(const uint8_t*)> FWrite;
    TPrintHooks FHooks;

    TXSpeedAverage FAverage; // used when no shared average is handed in
    TPrintProfileList FProfiles;
    TPrintSession FSession;

    // The page's controls.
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
    QAbstractButton* FPrintButton = nullptr;
    QTimer* FTimer = nullptr;
};

} // namespace qor
