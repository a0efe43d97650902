/*
 * Joins the HID session to the main window: it sends the control settings to the controller in a
 * timed cycle and routes each answer to labels, tuning or registered handlers. An information
 * answer from the application puts the link on line and starts the Y tuning upload, which leads to
 * X and then to the poll cycle. FOnline gates that cycle, and a print or a tuning upload stops it.
 * The session's records are shared by sending and receiving, so a record holds whatever was last
 * written to it from either side. Controls are looked up by name, and a missing one is skipped or
 * replaced by a default.
 */
#include "link/TMachineLink.h"

#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"
#include "shell/MessageHook.h"
#include "shell/ProgramEvents.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

namespace qor {

namespace {
// The navigation page's controls that work only on line (the tracker's and the firmware update's own
// controls follow OnlineChanged in their subsystems).
const char* const kOnlineControls[] = {
    "ButtonMuveUP",        "ButtonMuveDOWN",     "ButtonMuveLEFT", "ButtonMuveRIGHT",  "ButtonResetXY",
    "ButtonGotoXY0",       "ButtonResetBias",    "ButtonGoBias",   "ButtonFlashLazer", "ButtonResetMK",
    "CheckBoxEnableLazer", "TrackBarLazerPower", "SPCoordinates",  "SPAxesControl",    "SPLaserControl"};
// What a running print holds (the carriage belongs to the print); the second set comes back at its
// end only while on line.
const char* const kPrintHeldControls[] = {"ButtonResetXY", "ButtonGotoXY0"};
const char* const kPrintHeldWhileOnline[] = {"ButtonMuveUP",    "ButtonMuveDOWN", "ButtonMuveLEFT",
                                             "ButtonMuveRIGHT", "SPCoordinates",  "SPAxesControl",
                                             "SPLaserControl"};
} // namespace

TMachineLink::TMachineLink(QWidget* mainWindow, THandleMessages* hook, QObject* parent)
    : QObject(parent), FControls(mainWindow), FHook(hook) {
    FPoll = find<QTimer>("TimUdateDataHID");
    if (!FPoll) {
        FPoll = new QTimer(this);
        FPoll->setObjectName(QStringLiteral("TimUdateDataHID"));
        // PollTick tells fast polling from tracker polling by this interval of 1, so the value
        // must match the one used there.
        FPoll->setInterval(1);
        FPoll->setTimerType(Qt::PreciseTimer);
    }
    // The cycle may run only on line, and the link starts off line.
    FPoll->stop();
    connect(FPoll, &QTimer::timeout, this, &TMachineLink::PollTick);
    // The phase flips between 0 and 1 at each timeout and travels to the controller in SET_PARAM.
    if (QTimer* led = find<QTimer>("TimerLedIndicator"))
        connect(led, &QTimer::timeout, this, [this] { FBlinkPhase ^= 1; });

    FSession.OnInput = [this](uint8_t code) { onInput(code); };
    FSession.OnRemoved = [this] { onRemoved(); };
    // Has to exist before connectControls, which reads the X inputs and takes the jog divisor from
    // FMotion.
    FMotion = new TManualMotion(FSession, hook, mainWindow, this);
    FLaser = new TLaserTest(FSession, find<QTimer>("TimerFlashLazer"), this);
    FLaser->OnFlashEnd = [this] {
        if (!printing()) // a flash started just before a print may end during it
            StartPollCycle();
    };
    connectControls();
    // The tuning labels keep saying what they said in the new language.
    connect(&TLangDictionary::Instance(), &TLangDictionary::LanguageChanged, this, [this] {
        // The index is the axis: false is Y, true is X. Axes showing "Off Line" have no stored
        // text and are left alone.
        for (bool xAxis : {false, true})
            if (FTuningState[xAxis])
                showTuningState(xAxis, FTuningState[xAxis]);
    });
    // Brings labels and controls to the off line state. ConnectEvents has not been called yet, so
    // no event goes out.
    MK_OFFline();
}

void TMachineLink::showTuningState(bool xAxis, const char* id) {
    // Only the pointer is kept, for repeating the text after a language change, so the id must
    // outlive the call; the callers pass string literals.
    FTuningState[xAxis] = id;
    if (QLabel* l = find<QLabel>(xAxis ? "Label_X_SEND_IFO" : "Label_Y_SEND_IFO"))
        l->setText(id ? LangText(QLatin1String(id)) : QStringLiteral("Off Line"));
}

TMachineLink::~TMachineLink() = default;

// Meant to be called once per events object, since Qt would run the slots twice after a second
// connect. Without events, printing() is false and on line changes are not announced.
void TMachineLink::ConnectEvents(TProgramEvents* events) {
    FEvents = events;
    if (!events)
        return;
    connect(events, &TProgramEvents::PrintStarted, this, &TMachineLink::onPrintStarted);
    connect(events, &TProgramEvents::PrintEnded, this, &TMachineLink::onPrintEnded);
}

bool TMachineLink::printing() const {
    return FEvents && FEvents->Printing();
}

void TMachineLink::onPrintStarted() {
    for (const char* name : kPrintHeldControls)
        if (QWidget* w = find<QWidget>(name))
            w->setEnabled(false);
    for (const char* name : kPrintHeldWhileOnline)
        if (QWidget* w = find<QWidget>(name))
            w->setEnabled(false);
    // The print has the link to itself as far as setting reports go; onPrintEnded starts the cycle
    // again.
    StopPollCycle();
}

void TMachineLink::onPrintEnded() {
    for (const char* name : kPrintHeldControls)
        if (QWidget* w = find<QWidget>(name))
            w->setEnabled(true);
    // A print can end because the link was lost. FOnline is already false then, so the jog
    // controls stay disabled.
    if (FOnline)
        for (const char* name : kPrintHeldWhileOnline)
            if (QWidget* w = find<QWidget>(name))
                w->setEnabled(true);
    StartPollCycle(); // only while on line
}

void TMachineLink::Start() {
    FSession.Start();
}

void TMachineLink::SetReportHandler(uint8_t code, TReportHandler handler) {
    // One handler is kept per code: a new one replaces the old, and an empty one removes it.
    if (handler)
        FHandlers[code] = std::move(handler);
    else
        FHandlers.erase(code);
}

// ---- Online state -------------------------------------------------------------------------------

void TMachineLink::setEnabledAll(bool on) {
    for (const char* name : kOnlineControls)
        if (QWidget* w = find<QWidget>(name))
            w->setEnabled(on);
}

void TMachineLink::MK_ONline() {
    setEnabledAll(true);
    // Set before the event, so that listeners calling back, for example into StartPollCycle,
    // already find the link on line.
    FOnline = true;
    if (FEvents)
        FEvents->RaiseOnline(true);
}

void TMachineLink::MK_OFFline() {
    goOffline(false);
}

void TMachineLink::goOffline(bool unplugged) {
    // Cleared before the event: ending a print runs onPrintEnded, which would otherwise enable the
    // jog controls and restart the poll cycle.
    FOnline = false;
    // First, so that a running print ends (status 2, or 8 when unplugged) before the controls go.
    if (FEvents)
        FEvents->RaiseOnline(false, unplugged);
    setStatus(QStringLiteral("Off Line"));
    if (FMotion)
        FMotion->StopJogs(); // a held jog must not resume when the link comes back
    StopPollCycle();
    // Has to follow the event, because onPrintEnded enables ButtonResetXY and ButtonGotoXY0
    // whether or not the link is up; this disables them again.
    setEnabledAll(false);
    for (bool xAxis : {false, true})
        showTuningState(xAxis, nullptr);
}

// Undoes part of goOffline, which disables both widgets, so it has to be called after that. The
// panel is enabled as well as the button, since Qt keeps the children of a disabled widget
// disabled.
void TMachineLink::KeepRestartUsable() {
    for (const char* name : {"SPAxesControl", "ButtonResetMK"})
        if (QWidget* w = find<QWidget>(name))
            w->setEnabled(true);
}

void TMachineLink::setStatus(const QString& text) {
    if (QLabel* l = find<QLabel>("SSPanel1"))
        l->setText(text);
    LogInfo(text);
    emit StatusText(text);
}

// ---- Input dispatch -----------------------------------------------------------------------------

void TMachineLink::onInput(uint8_t code) {
    switch (code) {
    case QOR_CODE_SET_X: {
        const TReportRecord& x = FSession.Records[QOR_CODE_SET_X];
        // The offset labels are refreshed only while their page is on screen; the main position
        // labels below change with every SET_X answer.
        QWidget* offsets = find<QWidget>("TabSheet11");
        if (offsets && offsets->isVisible())
            if (QLabel* l = find<QLabel>("LabelShiftLazerX"))
                l->setText(QStringLiteral("X: %1").arg(XPosition(x)));
        UpdatePositionsInfo();
        // The average divides by the resolution, so samples are dropped until it is known.
        if (FStepsPerMmX != 0)
            FSpeedAverage.UpdateSpeed(XSpeedSample(x), FStepsPerMmX);
        break;
    }
    case QOR_CODE_SET_Y: {
        UpdatePositionsInfo();
        QWidget* offsets = find<QWidget>("TabSheet11");
        if (offsets && offsets->isVisible())
            if (QLabel* l = find<QLabel>("LabelShiftLazerY"))
                l->setText(QStringLiteral("Y: %1").arg(YPosition(FSession.Records[QOR_CODE_SET_Y])));
        break;
    }
    case QOR_CODE_GET_INFO:
        onInfo();
        break;
    case QOR_CODE_USB_TUNING_Y:
        onTuningAnswer(false);
        break;
    case QOR_CODE_USB_TUNING_X:
        onTuningAnswer(true);
        break;
    default:
        break;
    }
    // The registered handler runs after the link's own handling, so it sees the new online state
    // and positions. For a tuning code the record may by then already hold the next chunk to send.
    auto it = FHandlers.find(code);
    if (it != FHandlers.end())
        it->second(FSession.Records[code].data());
}

void TMachineLink::onInfo() {
    const TControllerInfo info = DecodeInfo(FSession.Records[QOR_CODE_GET_INFO]);
    if (OnMcuName)
        OnMcuName(info.McuName);
    const QString text = InfoStatusText(info);
    if (!text.isEmpty())
        setStatus(text);
    // The link must be on line before StartTuningUpload, because the Y upload does nothing off
    // line.
    if (info.Mode == QOR_MODE_APPLICATION)
        MK_ONline();
    // The check is asked for boot loader answers too, where the link does not go on line. If it
    // takes over, no tuning upload starts and the poll cycle stops.
    const bool updateTakesOver = FirmwareCheck && FirmwareCheck(info);
    if (updateTakesOver)
        StopPollCycle();
    else if (info.Mode == QOR_MODE_APPLICATION)
        StartTuningUpload();
}

void TMachineLink::onRemoved() {
    goOffline(true);
}

// ---- Poll cycle ---------------------------------------------------------------------------------

void TMachineLink::StartPollCycle() {
    // Callers need not check the state themselves: off line this call does nothing.
    if (FOnline) // the cycle only runs while the controller is on line
        FPoll->start();
}

void TMachineLink::StopPollCycle() {
    FPoll->stop();
}

bool TMachineLink::PollCycleRunning() const {
    return FPoll->isActive();
}

void TMachineLink::PollTick() {
    UpdatePositionsInfo();
    if (!FPollClock.isValid())
        FPollClock.start();
    // The timer only gives the occasion to send. The pacer gets the elapsed time in microseconds
    // and whether fast polling is on, and returns how many reports are due, so one tick may send
    // none or several.
    const int reports = FPacer.Tick(FPollClock.nsecsElapsed() / 1000, FPoll->interval() == 1);
    for (int i = 0; i < reports; ++i)
        sendSetting(FTurn.Next());
    auto* track = find<QAbstractButton>("CheckBoxStartTrack");
    // With the tracker on and a non-stepper X drive, ticks come every 100 ms and OnTrackerTick
    // runs. Otherwise the speed label is refreshed and the interval returns to 1 ms. Either change
    // applies from the next tick.
    if (track && track->isChecked() && FStoredXMode != XModeStepper) {
        FPoll->setInterval(100);
        if (OnTrackerTick)
            OnTrackerTick();
    } else {
        if (QLabel* l = find<QLabel>("SSPanel3"))
            l->setText(LangFormat(QStringLiteral("AvgSpeed_f_mm_s"), {FSpeedAverage.GetAverageSpeed()}));
        FPoll->setInterval(1);
    }
}

bool TMachineLink::writeSetting(TReportRecord& r, bool viaTracker) {
    // Falls back to the session when no TrackerWrite is set, so the report is still sent.
    if (viaTracker && TrackerWrite) {
        r[0] = 0;
        return TrackerWrite(r.data());
    }
    return FSession.WriteHID(r);
}

void TMachineLink::sendSetting(uint8_t code) {
    auto* track = find<QAbstractButton>("CheckBoxStartTrack");
    const bool tracker = track && track->isChecked() && FStoredXMode != XModeStepper;
    // The record is also where answers arrive, so SET_X and SET_Y are built over the last answer's
    // bytes, while SET_PARAM starts from zero.
    TReportRecord& r = FSession.Records[code];
    // Without a keyboard hook the builders get a default key table that never changes.
    static const TKeyStateTable noKeys;
    const TKeyStateTable& keys = FHook ? FHook->KeyStates : noKeys;
    if (code == QOR_CODE_SET_X) {
        BuildSET_X(r, ReadXInputs(), keys, FPrevX, FSetXMemory);
        writeSetting(r, tracker);
    } else if (code == QOR_CODE_SET_Y) {
        BuildSET_Y(r, ReadYInputs(), keys, FPrevY);
        writeSetting(r, tracker);
    } else {
        BuildSET_PARAM(r, ReadParamInputs());
        // SET_PARAM follows a check box of its own, and unlike the axis reports it goes through
        // the tracker in stepper mode too.
        auto* track2 = find<QAbstractButton>("CheckBoxStartTrack2");
        writeSetting(r, track2 && track2->isChecked());
        // Each SET_PARAM carries one pin entry. The cursor moves on after the inputs are read, so
        // a full round of pins takes QOR_PIN_COUNT of these reports, or three times as many turns
        // of the cycle.
        FPinCursor = (FPinCursor + 1) % QOR_PIN_COUNT;
    }
}

// ---- Reading the controls -----------------------------------------------------------------------

TXAxisInputs TMachineLink::ReadXInputs() const {
    // Starts from the struct's defaults, and each lookup below falls back to them, so a page that
    // does not exist yet still gives usable values.
    TXAxisInputs in;
    auto pos = [this](const char* n, int def) {
        auto* s = find<QAbstractSlider>(n);
        return s ? s->value() : def;
    };
    auto slider = [this](const char* n, TSliderValue def) {
        auto* s = find<QAbstractSlider>(n);
        return s ? TSliderValue{s->minimum(), s->maximum(), s->value()} : def;
    };
    auto checked = [this](const char* n, bool def) {
        auto* b = find<QAbstractButton>(n);
        return b ? b->isChecked() : def;
    };
    TXModeInputs& m = in.Modes;
    // The tab order is the page number: 0 dual, 1 single, 2 stepper. An empty tab widget reports
    // -1, which stands for no mode.
    if (auto* pc = find<QTabWidget>("PageControlModesX"))
        m.ActivePage = pc->currentIndex();
    m.DualEnaHigh = checked("RBXModeDualEnaHigh", m.DualEnaHigh);
    m.DualPWMInv = checked("RBXModeDualPWMInv", m.DualPWMInv);
    m.DualEncInv = checked("RBXModeDualEncInv", m.DualEncInv);
    m.SingleEnaHigh = checked("RBXModeSingleEnaHigh", m.SingleEnaHigh);
    m.SingleDirFall = checked("RBXModeSingleDirFall", m.SingleDirFall);
    m.SinglePWMInv = checked("RBXModeSinglePWMInv", m.SinglePWMInv);
    m.SingleEncInv = checked("RBXModeSingleEncInv", m.SingleEncInv);
    m.StepperEnaHigh = checked("RBXModeStepperEnaHigh", m.StepperEnaHigh);
    m.StepperDirFall = checked("RBXModeStepperDirFall", m.StepperDirFall);
    m.StepperStepRev = checked("RBXModeStepperStepRev", m.StepperStepRev);
    // Comes from the last tab change, not from the page read above, so both the stored and the
    // current choice reach BuildSET_X.
    in.StoredXMode = FStoredXMode;
    in.IdentX = pos("TrackBarIdentX", in.IdentX);
    in.TrackX = pos("TrackBarTrackX", in.TrackX);
    in.TrackXStepper = pos("TrackBarTrackX_Stepper", in.TrackXStepper);
    in.AccelX = pos("TrackBarAccelX", in.AccelX);
    in.PowerMinX = slider("TrackBarPowerMinX", in.PowerMinX);
    in.MaxPowerTR = pos("TrackBarMaxPowerTR", in.MaxPowerTR);
    in.MaxPowerST = pos("TrackBarMaxPowerST", in.MaxPowerST);
    in.StepPowST = pos("TrackBarStepPowST", in.StepPowST);
    in.SetSpeedTR = slider("TrackBarSetSpeedTR", in.SetSpeedTR);
    in.SetSpeedST = slider("TrackBarSetSpeedST", in.SetSpeedST);
    in.SetKP = pos("TrackBarSetKP", in.SetKP);
    in.SetKI = pos("TrackBarSetKI", in.SetKI);
    in.SetKP_POS = pos("TrackBarSetKP_POS", in.SetKP_POS);
    in.DriverX = checked("CheckBoxDriverX", in.DriverX);
    // The plain state of the box; the stepper exception made in PollTick and sendSetting is not
    // applied here.
    in.TrackerOn = checked("CheckBoxStartTrack", false);
    in.StepsPerMmX = FStepsPerMmX;
    // The jog slider's step passes through the divisor held by FMotion, so the report carries the
    // effective step. A missing slider counts as 1.
    in.JogStep = EffectiveStep(pos("TBarJampX", 1), FMotion->Divisor());
    return in;
}

TYAxisInputs TMachineLink::ReadYInputs() const {
    TYAxisInputs in;
    auto checked = [this](const char* n, bool def) {
        auto* b = find<QAbstractButton>(n);
        return b ? b->isChecked() : def;
    };
    auto slider = [this](const char* n, TSliderValue def) {
        auto* s = find<QAbstractSlider>(n);
        return s ? TSliderValue{s->minimum(), s->maximum(), s->value()} : def;
    };
    in.DirRise = checked("RBYModeStepperDirRise", in.DirRise);
    in.StepFwd = checked("RBYModeStepperStepFwd", in.StepFwd);
    in.EnaHigh = checked("RBYModeStepperEnaHigh", in.EnaHigh);
    in.DriverY = checked("CheckBoxDriverY", in.DriverY);
    in.PowerMaxY = slider("TrackBarPowerMaxY", in.PowerMaxY);
    in.PowerMinY = slider("TrackBarPowerMinY", in.PowerMinY);
    // Only the position is used; the 1..1000 range merely completes the default value.
    in.AccelY = slider("TrackBarAccelY", {1, 1000, in.AccelY}).Position;
    auto* jampY = find<QAbstractSlider>("TBarJampY");
    in.JogStep = EffectiveStep(jampY ? jampY->value() : 1, FMotion->Divisor());
    return in;
}

TParamInputs TMachineLink::ReadParamInputs() const {
    TParamInputs in;
    auto checked = [this](const char* n) {
        auto* b = find<QAbstractButton>(n);
        return b && b->isChecked();
    };
    auto pos = [this](const char* n) {
        auto* s = find<QAbstractSlider>(n);
        return s ? s->value() : 0;
    };
    // From the profile, not its box: the pin rows are built when their page is first opened.
    in.LedInvert = LedStatusInvert && LedStatusInvert();
    in.BlinkPhase = FBlinkPhase;
    if (auto* f = find<QComboBox>("CBoxLazerLightFreq"))
        in.FrequencyItem = f->currentIndex();
    in.Light1On = checked("CBoxEnableLight1");
    in.Light2On = checked("CBoxEnableLight2");
    in.Light1 = pos("TBarLight1");
    in.Light2 = pos("TBarLight2");
    in.PinIndex = FPinCursor;
    // Without a PinEntry callback the entry's bytes stay zero. The index and the entry both come
    // from FPinCursor, so they describe the same pin.
    if (PinEntry)
        in.PinEntry = PinEntry(FPinCursor);
    return in;
}

// ---- Positions ----------------------------------------------------------------------------------

void TMachineLink::SetLaserOffset(int32_t x, int32_t y) {
    // The laser labels pick up a new offset at the next UpdatePositionsInfo, which each poll tick
    // and each axis answer calls.
    FOffsetX = x;
    FOffsetY = y;
}

void TMachineLink::UpdatePositionsInfo() {
    // Works from the two stored axis records rather than asking the controller, so it is cheap
    // enough to run on every tick.
    const TPositionTexts t = PositionTexts(XPosition(FSession.Records[QOR_CODE_SET_X]),
                                           YPosition(FSession.Records[QOR_CODE_SET_Y]), FOffsetX, FOffsetY);
    // The pairs point into t, so they must not be kept beyond this function.
    const std::pair<const char*, const QString*> labels[] = {
        {"LCameraX", &t.CameraX}, {"LCameraY", &t.CameraY}, {"LLazerX", &t.LazerX}, {"LLazerY", &t.LazerY}};
    for (const auto& [name, text] : labels)
        if (QLabel* l = find<QLabel>(name))
            l->setText(*text);
}

// ---- Tuning tables ------------------------------------------------------------------------------

namespace {
// The slider runs backwards: on a 20..5000 slider the left end gives 5000 and the right end 20.
// The default stands in for a missing slider and is used as it is, without conversion.
int sliderLog(const QAbstractSlider* s, int def) {
    return s ? LogSliderValue(s->minimum(), s->maximum(), s->value()) : def;
}
} // namespace

void TMachineLink::StartTuningUpload() {
    Write_USB_TUNING_Y();
}

void TMachineLink::Write_USB_TUNING_Y() {
    // Y opens the upload, so the online check sits here; X normally follows from the last Y
    // answer.
    if (FOnline)
        startTuning(false);
}

void TMachineLink::Write_USB_TUNING_X() {
    startTuning(true);
}

void TMachineLink::startTuning(bool xAxis) {
    struct TAxisControls {
        const char *NotUpdated, *Accel, *Koef, *PowerMax, *PowerMin;
        uint8_t Code;
    };
    static constexpr TAxisControls kY{
        "Y_tuning_in_MCU_not_updated", "TrackBarAccelY",    "TrackBarKoefKY",
        "TrackBarPowerMaxY",           "TrackBarPowerMinY", QOR_CODE_USB_TUNING_Y};
    static constexpr TAxisControls kX{
        "X_tuning_in_MCU_not_updated", "TrackBarAccelX",    "TrackBarKoefKX",
        "TrackBarPowerMaxX",           "TrackBarPowerMinX", QOR_CODE_USB_TUNING_X};
    const TAxisControls& c = xAxis ? kX : kY;
    // Polling pauses for the whole upload and resumes only when the X table is done, so setting
    // reports do not mix with the chunks.
    StopPollCycle();
    showTuningState(xAxis, c.NotUpdated);
    auto* accel = find<QAbstractSlider>(c.Accel);
    auto* k = find<QAbstractSlider>(c.Koef);
    const int a = accel ? accel->value() : 1;
    TTuningUpload& upload = xAxis ? FTuningX : FTuningY;
    // The curve is computed once from the present sliders, so moving them during the upload does
    // not change the chunks still to come.
    upload.Start(ComputeTuningCurve(sliderLog(find<QAbstractSlider>(c.PowerMax), 5000),
                                    sliderLog(find<QAbstractSlider>(c.PowerMin), 20), a, k ? k->value() : 1),
                 a);
    TReportRecord& r = FSession.Records[c.Code];
    r[QOR_REPORT_CODE_OFFSET] = c.Code;
    // Only the first chunk goes out here; each later one waits for the controller's answer in
    // onTuningAnswer.
    if (upload.FillChunk(r))
        FSession.WriteHID(r);
}

void TMachineLink::onTuningAnswer(bool xAxis) {
    const uint8_t code = xAxis ? QOR_CODE_USB_TUNING_X : QOR_CODE_USB_TUNING_Y;
    TTuningUpload& upload = xAxis ? FTuningX : FTuningY;
    TReportRecord& r = FSession.Records[code];
    // The answer lies in the same record that carries the next chunk, so Done has to examine it
    // before FillChunk overwrites it.
    if (!upload.Done(r)) {
        // The record was last filled by the answer, so the code is set again before sending.
        r[QOR_REPORT_CODE_OFFSET] = code;
        if (upload.FillChunk(r))
            FSession.WriteHID(r);
        return;
    }
    // A finished Y table starts X, and a finished X table starts polling. An X upload started on
    // its own therefore ends by polling too, if the link is on line.
    if (!xAxis) {
        showTuningState(false, "Y_tuning_in_MCU_updated");
        Write_USB_TUNING_X();
    } else {
        showTuningState(true, "X_tuning_in_MCU_updated");
        StartPollCycle();
    }
}

// ---- Wiring -------------------------------------------------------------------------------------

void TMachineLink::connectControls() {
    // The stored mode follows the tab at once: choosing page 2, stepper, stores mode 3, and from
    // then on PollTick and sendSetting no longer treat the tracker as active.
    if (auto* pc = find<QTabWidget>("PageControlModesX"))
        connect(pc, &QTabWidget::currentChanged, this,
                [this] { FStoredXMode = GetMotorXParams(ReadXInputs().Modes).ModeID; });
    // No signal is emitted for the page already open, so its mode is read once here.
    FStoredXMode = GetMotorXParams(ReadXInputs().Modes).ModeID;
}

} // namespace qor
