#pragma once
// The machine link of the main window: owns the HID session, the report records, the poll cycle, the
// status display and the tuning table upload, and the navigation page's manual motion (TManualMotion)
// and laser test (TLaserTest). It finds its controls by object name under the main window (the
// navigation, axis and offset pages, the status bar's SSPanel1/SSPanel3 and the hub's timers).
//
// Wiring (hub):
//   FLink = new TMachineLink(this, FHook, this);      // after the pages, timers and the message hook
//   FLink->Motion().Bind(controls);                   // manual motion's controls from their pages
//   FLink->Laser().Bind(controls);                    // the laser test's controls from their pages
//   FLink->ConnectEvents(FEvents);                     // raises OnlineChanged, follows the print
//   FLink->Start();                                    // after the settings are loaded
// Other subsystems register for their report codes with SetReportHandler() and write with WriteHID().
#include "link/ControlFinder.h"
#include "link/HidSession.h"
#include "link/MotionRules.h"
#include "link/PollPacer.h"
#include "link/SettingReports.h"
#include "link/SpeedRules.h"
#include "link/StatusDecoding.h"
#include "link/TLaserTest.h"
#include "link/TManualMotion.h"
#include "link/TuningUpload.h"
#include "shell/ProgramEvents.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <map>

class QTimer;
class QWidget;
class QLabel;

namespace qor {

class THandleMessages;

class TMachineLink : public QObject {
    Q_OBJECT
public:
    using TReportHandler = std::function<void(const uint8_t* record)>;

    TMachineLink(QWidget* mainWindow, THandleMessages* hook, QObject* parent = nullptr);
    ~TMachineLink() override;

    // The program events: the link raises OnlineChanged (also when taken off line during a print, so
    // that the print ends) and, while a print runs, holds its poll cycle and its motion controls.
    void ConnectEvents(TProgramEvents* events);
    // Starts following the controller (a controller already plugged in arrives now).
    void Start();
    THidSession& Session() { return FSession; }

    bool ControllerOnline() const { return FOnline; }
    // The status panel (SSPanel1), logged.
    void ShowStatus(const QString& text) { setStatus(text); }
    // The link greys out every machine control while the controller is not on line; the restart
    // button (and the group that holds it) stays usable for a controller in its boot loader, until
    // the controller goes away.
    void KeepRestartUsable();
    void MK_ONline();
    void MK_OFFline();

    // Writes a record through the session (false without a controller).
    bool WriteHID(TReportRecord& record) { return FSession.WriteHID(record); }
    TReportRecord& Record(uint8_t code) { return FSession.Records[code]; }
    // Handler of a report code that another subsystem owns (print data and control, firmware update,
    // speed test, code 18); it runs after the record has been replaced and gets the record.
    void SetReportHandler(uint8_t code, TReportHandler handler);

    // Poll cycle (TimUdateDataHID).
    void StartPollCycle();
    void StopPollCycle();
    bool PollCycleRunning() const;
    void PollTick();

    // Tuning tables: Y then X, then the poll cycle starts again.
    void StartTuningUpload();
    void Write_USB_TUNING_Y();
    void Write_USB_TUNING_X();

    // Position labels from the current positions and the camera-laser offset.
    void UpdatePositionsInfo();

    // Values of the machine configuration pages.
    void SetStepsPerMmX(double k) { FStepsPerMmX = k; }
    double StepsPerMmX() const { return FStepsPerMmX; }
    void SetLaserOffset(int32_t x, int32_t y);
    int32_t LaserOffsetX() const { return FOffsetX; }
    int32_t LaserOffsetY() const { return FOffsetY; }
    void SetStoredXMode(int mode) { FStoredXMode = mode; }
    int StoredXMode() const { return FStoredXMode; }
    TXSpeedAverage& SpeedAverage() { return FSpeedAverage; }

    // Jog, go to origin, reset and restart (also used by other pages); the laser test and lights.
    TManualMotion& Motion() { return *FMotion; }
    TLaserTest& Laser() { return *FLaser; }

    // Hooks the hub or other subsystems set.
    std::function<bool(const TControllerInfo&)> FirmwareCheck; // true: an update takes over the link
    std::function<void(const QString&)> OnMcuName;             // automatic pin-profile selection
    std::function<bool(const uint8_t* record)> TrackerWrite;   // DLLWriteHID while the tracker runs
    std::function<void()> OnTrackerTick;                       // poll tick while the tracker runs
    std::function<std::array<uint8_t, QOR_PIN_ENTRY_SIZE>(int index)> PinEntry; // active pin table
    std::function<bool()> LedStatusInvert; // the active pin profile's inverted status LED

    // The inputs of the setting reports as the controls hold them now.
    TXAxisInputs ReadXInputs() const;
    TYAxisInputs ReadYInputs() const;
    TParamInputs ReadParamInputs() const;

signals:
    void StatusText(const QString& text);

private:
    template <class T>
    T* find(const char* name) const {
        return FControls.Find<T>(name);
    }
    void connectControls();
    void onInput(uint8_t code);
    void onRemoved();
    void goOffline(bool unplugged);
    bool printing() const;
    void onPrintStarted();
    void onPrintEnded();
    void onInfo();
    void onTuningAnswer(bool xAxis);
    void startTuning(bool xAxis);
    // The tuning label of an axis shows the text `id` (null: "Off Line").
    void showTuningState(bool xAxis, const char* id);
    void sendSetting(uint8_t code);
    bool writeSetting(TReportRecord& r, bool viaTracker);
    void setStatus(const QString& text);
    void setEnabledAll(bool on);

    TControlFinder FControls; // controls found once, so the millisecond tick does not search the tree
    QPointer<THandleMessages> FHook;
    QPointer<TProgramEvents> FEvents;
    THidSession FSession;
    bool FOnline = false;
    QTimer* FPoll = nullptr;
    QElapsedTimer FPollClock;
    TPollPacer FPacer;
    std::map<uint8_t, TReportHandler> FHandlers;

    TPollTurn FTurn;
    TPrevKeys FPrevX, FPrevY;
    TSetXMemory FSetXMemory;
    int FPinCursor = 0;
    uint8_t FBlinkPhase = 0;
    int FStoredXMode = 0;
    double FStepsPerMmX = 0;
    int32_t FOffsetX = 0, FOffsetY = 0;
    TXSpeedAverage FSpeedAverage;
    TTuningUpload FTuningX, FTuningY;
    const char* FTuningState[2] = {nullptr, nullptr}; // the texts of the Y and X tuning labels
    TManualMotion* FMotion = nullptr;
    TLaserTest* FLaser = nullptr;
};

} // namespace qor
