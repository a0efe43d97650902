#include "link/TMachineLink.h"

#include "shell/LangDictionary.h"
#include "shell/Log.h"
#include "shell/MessageHook.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

namespace qor {

namespace {
const char* const kOnlineControls[] = {
    "CheckBoxStartTrack", "CheckBoxStartTrack2", "ButtonMuveUP",  "ButtonMuveDOWN",      "ButtonMuveLEFT",
    "ButtonMuveRIGHT",    "ButtonResetXY",       "ButtonGotoXY0", "ButtonResetBias",     "ButtonGoBias",
    "ButtonFlashLazer",   "ButtonCheckUdate",    "ButtonResetMK", "CheckBoxEnableLazer", "TrackBarLazerPower",
    "SPCoordinates",      "SPAxesControl",       "SPLaserControl"};

// Timed flash lengths of the laser check box's modes 1..4 and of the flash button's list.
constexpr int kCheckBoxFlashMs[] = {1000, 500, 100, 10};
constexpr int kButtonFlashMs[] = {500, 200, 100, 50, 20};

QString format(const QString& fmt, double v) {
    return QString::asprintf(fmt.toUtf8().constData(), v);
}
QString format(const QString& fmt, int v) {
    return QString::asprintf(fmt.toUtf8().constData(), v);
}
} // namespace

template <class T>
T* TMachineLink::find(const char* name) const {
    if (!FMain)
        return nullptr;
    const auto it = FControls.find(std::string_view(name));
    if (it != FControls.end())
        if (T* cached = qobject_cast<T*>(it->second.data()))
            return cached;
    T* found = FMain->findChild<T*>(QLatin1String(name));
    if (found)
        FControls.insert_or_assign(std::string(name), QPointer<QObject>(found));
    return found;
}

TMachineLink::TMachineLink(QWidget* mainWindow, THandleMessages* hook, QObject* parent)
    : QObject(parent), FMain(mainWindow), FHook(hook) {
    FPoll = find<QTimer>("TimUdateDataHID");
    if (!FPoll) {
        FPoll = new QTimer(this);
        FPoll->setObjectName(QStringLiteral("TimUdateDataHID"));
        FPoll->setInterval(1);
        FPoll->setTimerType(Qt::PreciseTimer);
    }
    FPoll->stop();
    connect(FPoll, &QTimer::timeout, this, &TMachineLink::PollTick);
    FFlash = find<QTimer>("TimerFlashLazer");
    if (!FFlash) {
        FFlash = new QTimer(this);
        FFlash->setObjectName(QStringLiteral("TimerFlashLazer"));
    }
    FFlash->stop();
    connect(FFlash, &QTimer::timeout, this, &TMachineLink::TimerFlashLazerTimer);
    if (QTimer* led = find<QTimer>("TimerLedIndicator"))
        connect(led, &QTimer::timeout, this, [this] { FBlinkPhase ^= 1; });

    FSession.OnInput = [this](uint8_t code) { onInput(code); };
    FSession.OnRemoved = [this] { onRemoved(); };
    connectControls();
    qApp->installEventFilter(this);
    MK_OFFline();
}

TMachineLink::~TMachineLink() {
    qApp->removeEventFilter(this);
}

void TMachineLink::Start() {
    FSession.Start();
}

void TMachineLink::SetReportHandler(uint8_t code, TReportHandler handler) {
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
    const bool changed = !FOnline;
    FOnline = true;
    if (changed)
        emit OnlineChanged(true);
}

void TMachineLink::MK_OFFline() {
    if (IsPrinting && IsPrinting() && EndPrint)
        EndPrint(QOR_PRINT_GENERAL_ERROR);
    setStatus(QStringLiteral("Off Line"));
    StopPollCycle();
    setEnabledAll(false); // the tracker boxes keep their check state
    const bool changed = FOnline;
    FOnline = false;
    for (const char* name : {"Label_Y_SEND_IFO", "Label_X_SEND_IFO"})
        if (QLabel* l = find<QLabel>(name))
            l->setText(QStringLiteral("Off Line"));
    if (changed)
        emit OnlineChanged(false);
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
        QWidget* offsets = find<QWidget>("TabSheet11");
        if (offsets && offsets->isVisible())
            if (QLabel* l = find<QLabel>("LabelShiftLazerX"))
                l->setText(QStringLiteral("X: %1").arg(XPosition(x)));
        UpdatePositionsInfo();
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
    if (info.Mode == QOR_MODE_APPLICATION)
        MK_ONline();
    const bool updateTakesOver = FirmwareCheck && FirmwareCheck(info);
    if (updateTakesOver)
        StopPollCycle();
    else if (info.Mode == QOR_MODE_APPLICATION)
        StartTuningUpload();
}

void TMachineLink::onRemoved() {
    if (IsPrinting && IsPrinting() && EndPrint)
        EndPrint(QOR_PRINT_USB_DISCONNECTED);
    MK_OFFline();
}

// ---- Poll cycle ---------------------------------------------------------------------------------

void TMachineLink::StartPollCycle() {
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
    const int reports = FPacer.Tick(FPollClock.nsecsElapsed() / 1000, FPoll->interval() == 1);
    for (int i = 0; i < reports; ++i)
        sendSetting(FTurn.Next());
    auto* track = find<QAbstractButton>("CheckBoxStartTrack");
    if (track && track->isChecked() && FStoredXMode != XModeStepper) {
        FPoll->setInterval(100);
        if (OnTrackerTick)
            OnTrackerTick();
    } else {
        if (QLabel* l = find<QLabel>("SSPanel3"))
            l->setText(format(LangText(QStringLiteral("AvgSpeed_f_mm_s")), FSpeedAverage.GetAverageSpeed()));
        FPoll->setInterval(1);
    }
}

bool TMachineLink::writeSetting(TReportRecord& r, bool viaTracker) {
    if (viaTracker && TrackerWrite) {
        r[0] = 0;
        return TrackerWrite(r.data());
    }
    return FSession.WriteHID(r);
}

void TMachineLink::sendSetting(uint8_t code) {
    auto* track = find<QAbstractButton>("CheckBoxStartTrack");
    const bool tracker = track && track->isChecked() && FStoredXMode != XModeStepper;
    TReportRecord& r = FSession.Records[code];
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
        auto* track2 = find<QAbstractButton>("CheckBoxStartTrack2");
        writeSetting(r, track2 && track2->isChecked());
        FPinCursor = (FPinCursor + 1) % QOR_PIN_COUNT;
    }
}

// ---- Reading the controls -----------------------------------------------------------------------

TXAxisInputs TMachineLink::ReadXInputs() const {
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
    in.TrackerOn = checked("CheckBoxStartTrack", false);
    in.StepsPerMmX = FStepsPerMmX;
    in.JogStep = EffectiveStep(pos("TBarJampX", 1), FDivisor);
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
    in.AccelY = slider("TrackBarAccelY", {1, 1000, in.AccelY}).Position;
    auto* jampY = find<QAbstractSlider>("TBarJampY");
    in.JogStep = EffectiveStep(jampY ? jampY->value() : 1, FDivisor);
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
    in.LedInvert = checked("CBLedStatusInvert");
    in.BlinkPhase = FBlinkPhase;
    if (auto* f = find<QComboBox>("CBoxLazerLightFreq"))
        in.FrequencyItem = f->currentIndex();
    in.Light1On = checked("CBoxEnableLight1");
    in.Light2On = checked("CBoxEnableLight2");
    in.Light1 = pos("TBarLight1");
    in.Light2 = pos("TBarLight2");
    in.PinIndex = FPinCursor;
    if (PinEntry)
        in.PinEntry = PinEntry(FPinCursor);
    return in;
}

// ---- Positions ----------------------------------------------------------------------------------

void TMachineLink::SetLaserOffset(int32_t x, int32_t y) {
    FOffsetX = x;
    FOffsetY = y;
}

void TMachineLink::UpdatePositionsInfo() {
    const TPositionTexts t = PositionTexts(XPosition(FSession.Records[QOR_CODE_SET_X]),
                                           YPosition(FSession.Records[QOR_CODE_SET_Y]), FOffsetX, FOffsetY);
    const std::pair<const char*, const QString*> labels[] = {
        {"LCameraX", &t.CameraX}, {"LCameraY", &t.CameraY}, {"LLazerX", &t.LazerX}, {"LLazerY", &t.LazerY}};
    for (const auto& [name, text] : labels)
        if (QLabel* l = find<QLabel>(name))
            l->setText(*text);
}

// ---- Tuning tables ------------------------------------------------------------------------------

namespace {
int sliderLog(const QAbstractSlider* s, int def) {
    return s ? LogSliderValue(s->minimum(), s->maximum(), s->value()) : def;
}
} // namespace

void TMachineLink::StartTuningUpload() {
    Write_USB_TUNING_Y();
}

void TMachineLink::Write_USB_TUNING_Y() {
    if (!FOnline)
        return;
    StopPollCycle();
    if (QLabel* l = find<QLabel>("Label_Y_SEND_IFO"))
        l->setText(LangText(QStringLiteral("Y_tuning_in_MCU_not_updated")));
    auto* accel = find<QAbstractSlider>("TrackBarAccelY");
    auto* k = find<QAbstractSlider>("TrackBarKoefKY");
    const int a = accel ? accel->value() : 1;
    FTuningY.Start(ComputeTuningCurve(sliderLog(find<QAbstractSlider>("TrackBarPowerMaxY"), 5000),
                                      sliderLog(find<QAbstractSlider>("TrackBarPowerMinY"), 20), a,
                                      k ? k->value() : 1),
                   a);
    TReportRecord& r = FSession.Records[QOR_CODE_USB_TUNING_Y];
    r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_USB_TUNING_Y;
    if (FTuningY.FillChunk(r))
        FSession.WriteHID(r);
}

void TMachineLink::Write_USB_TUNING_X() {
    StopPollCycle();
    if (QLabel* l = find<QLabel>("Label_X_SEND_IFO"))
        l->setText(LangText(QStringLiteral("X_tuning_in_MCU_not_updated")));
    auto* accel = find<QAbstractSlider>("TrackBarAccelX");
    auto* k = find<QAbstractSlider>("TrackBarKoefKX");
    const int a = accel ? accel->value() : 1;
    FTuningX.Start(ComputeTuningCurve(sliderLog(find<QAbstractSlider>("TrackBarPowerMaxX"), 5000),
                                      sliderLog(find<QAbstractSlider>("TrackBarPowerMinX"), 20), a,
                                      k ? k->value() : 1),
                   a);
    TReportRecord& r = FSession.Records[QOR_CODE_USB_TUNING_X];
    r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_USB_TUNING_X;
    if (FTuningX.FillChunk(r))
        FSession.WriteHID(r);
}

void TMachineLink::onTuningAnswer(bool xAxis) {
    const uint8_t code = xAxis ? QOR_CODE_USB_TUNING_X : QOR_CODE_USB_TUNING_Y;
    TTuningUpload& upload = xAxis ? FTuningX : FTuningY;
    TReportRecord& r = FSession.Records[code];
    if (!upload.Done(r)) {
        r[QOR_REPORT_CODE_OFFSET] = code;
        if (upload.FillChunk(r))
            FSession.WriteHID(r);
        return;
    }
    if (!xAxis) {
        if (QLabel* l = find<QLabel>("Label_Y_SEND_IFO"))
            l->setText(LangText(QStringLiteral("Y_tuning_in_MCU_updated")));
        Write_USB_TUNING_X();
    } else {
        if (QLabel* l = find<QLabel>("Label_X_SEND_IFO"))
            l->setText(LangText(QStringLiteral("X_tuning_in_MCU_updated")));
        StartPollCycle();
    }
}

// ---- Manual motion ------------------------------------------------------------------------------

void TMachineLink::ButtonGotoXY0Click() {
    SetGoTarget(FSession.Records[QOR_CODE_SET_X], QOR_CODE_SET_X, 0);
    FSession.WriteHID(FSession.Records[QOR_CODE_SET_X]);
    SetGoTarget(FSession.Records[QOR_CODE_SET_Y], QOR_CODE_SET_Y, 0);
    FSession.WriteHID(FSession.Records[QOR_CODE_SET_Y]);
    if (OnMotionRequest)
        OnMotionRequest();
}

void TMachineLink::ButtonResetXYClick() {
    SetResetRequest(FSession.Records[QOR_CODE_SET_Y], QOR_CODE_SET_Y);
    FSession.WriteHID(FSession.Records[QOR_CODE_SET_Y]);
    SetResetRequest(FSession.Records[QOR_CODE_SET_X], QOR_CODE_SET_X);
    FSession.WriteHID(FSession.Records[QOR_CODE_SET_X]);
    if (OnMotionRequest)
        OnMotionRequest();
}

void TMachineLink::ButtonResetMKClick() {
    TReportRecord& r = FSession.Records[QOR_CODE_RESTART];
    r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_RESTART;
    FSession.WriteHID(r);
}

void TMachineLink::GoBy(int32_t dx, int32_t dy) {
    TReportRecord& x = FSession.Records[QOR_CODE_SET_X];
    SetGoTarget(x, QOR_CODE_SET_X,
                static_cast<int32_t>(int64_t(qor_get_i32(x.data(), QOR_SETX_TARGET)) + dx));
    FSession.WriteHID(x);
    TReportRecord& y = FSession.Records[QOR_CODE_SET_Y];
    SetGoTarget(y, QOR_CODE_SET_Y,
                static_cast<int32_t>(int64_t(qor_get_i32(y.data(), QOR_SETY_TARGET)) + dy));
    FSession.WriteHID(y);
    if (OnMotionRequest)
        OnMotionRequest();
}

void TMachineLink::jogPress(int vk, QTimer* timer, bool down) {
    if (OnMotionRequest)
        OnMotionRequest();
    if (!FHook)
        return;
    if (down) {
        FHook->ArrowDown(vk);
        if (timer)
            timer->start();
    } else {
        FHook->ArrowUp(vk);
        if (timer)
            timer->stop();
    }
}

void TMachineLink::refreshStepCaptions(int divisor) {
    auto* jx = find<QAbstractSlider>("TBarJampX");
    auto* jy = find<QAbstractSlider>("TBarJampY");
    const int x = EffectiveStep(jx ? jx->value() : 1, divisor);
    const int y = EffectiveStep(jy ? jy->value() : 1, divisor);
    const std::pair<const char*, std::pair<const char*, int>> captions[] = {
        {"ButtonMuveLEFT", {"Move_left_d", x}},
        {"ButtonMuveRIGHT", {"Move_right_d", x}},
        {"ButtonMuveUP", {"Move_up_d", y}},
        {"ButtonMuveDOWN", {"Move_down_d", y}}};
    for (const auto& [button, text] : captions)
        if (auto* b = find<QAbstractButton>(button))
            b->setText(format(LangText(QLatin1String(text.first)), text.second));
}

bool TMachineLink::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* w = qobject_cast<QWidget*>(watched);
    if (key->isAutoRepeat() || !w || !FMain || w->window() != FMain)
        return false;
    if (watched != (QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow()))
        return false; // act on the first delivery only
    if (type == QEvent::KeyPress)
        FormKeyDown(key->key());
    else
        FormKeyUp(key->key());
    return false;
}

void TMachineLink::FormKeyDown(int qtKey) {
    if (qtKey < Qt::Key_0 || qtKey > Qt::Key_9)
        return;
    const QString field = QStringLiteral("EditStepDivKey%1").arg(qtKey - Qt::Key_0);
    QString text;
    if (auto* spin = FMain->findChild<QSpinBox*>(field))
        text = QString::number(spin->value());
    else if (auto* edit = FMain->findChild<QLineEdit*>(field))
        text = edit->text();
    FDivisor = StepDivisor(text);
    refreshStepCaptions(FDivisor);
}

void TMachineLink::FormKeyUp(int qtKey) {
    if (qtKey < Qt::Key_0 || qtKey > Qt::Key_9)
        return;
    FDivisor = 1;
    refreshStepCaptions(FDivisor);
}

// ---- Laser test and lights ----------------------------------------------------------------------

void TMachineLink::laserWrite(int power) {
    TReportRecord& r = FSession.Records[QOR_CODE_LASER_SET];
    r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_LASER_SET;
    qor_put_i16(r.data(), QOR_LASER_POWER, static_cast<int16_t>(power));
    FSession.WriteHID(r);
}

void TMachineLink::laserClicked() {
    TReportRecord& r = FSession.Records[QOR_CODE_LASER_SET];
    auto* freq = find<QComboBox>("CBoxLazerLightFreq");
    qor_put_i32(r.data(), QOR_LASER_FREQUENCY, LaserFrequencyOf(freq ? freq->currentIndex() : 0));
    auto* box = find<QAbstractButton>("CheckBoxEnableLazer");
    if (!box || !box->isChecked()) {
        laserWrite(0);
        return;
    }
    auto* mode = find<QComboBox>("CBoxFlash");
    const int m = mode ? mode->currentIndex() : 0;
    auto* power = find<QAbstractSlider>("TrackBarLazerPower");
    if (m >= 1 && m <= 4)
        laserFlash(kCheckBoxFlashMs[m - 1]);
    else
        laserWrite(power ? power->value() : 0);
}

void TMachineLink::laserFlash(int ms) {
    auto* power = find<QAbstractSlider>("TrackBarLazerPower");
    laserWrite(power ? power->value() : 0);
    FFlash->setInterval(ms);
    FFlash->start();
}

void TMachineLink::TimerFlashLazerTimer() {
    StartPollCycle();
    FFlash->stop();
    laserWrite(0);
    if (auto* box = find<QAbstractButton>("CheckBoxEnableLazer"))
        box->setChecked(false);
}

void TMachineLink::lightsChanged() {
    auto* l1 = find<QAbstractSlider>("TBarLight1");
    auto* l2 = find<QAbstractSlider>("TBarLight2");
    if (QLabel* l = find<QLabel>("LLight1"))
        l->setText(QStringLiteral("%1%").arg(l1 ? l1->value() : 0));
    if (QLabel* l = find<QLabel>("LLight2"))
        l->setText(QStringLiteral("%1%").arg(l2 ? l2->value() : 0));
}

void TMachineLink::ApplyLaserLightState() {
    auto* port1 = find<QComboBox>("CBoxLed1Port");
    auto* port2 = find<QComboBox>("CBoxLed2Port");
    if (!port1)
        return; // no pin assignment page: every light row stays usable
    const bool light1 = port1->currentIndex() > 0;
    const bool light2 = port2 && port2->currentIndex() > 0;
    for (const char* name : {"CBoxEnableLight1", "TBarLight1", "LLight1"})
        if (QWidget* w = find<QWidget>(name))
            w->setEnabled(light1);
    if (QWidget* panel = find<QWidget>("spSkinPanel12"))
        panel->setFixedHeight(light2 ? 75 : (light1 ? 50 : 30));
}

// ---- Wiring -------------------------------------------------------------------------------------

void TMachineLink::connectControls() {
    struct TJog {
        const char* Button;
        const char* Timer;
        int Vk;
    };
    for (const TJog j :
         {TJog{"ButtonMuveLEFT", "TimerMuveLEFT", VK_LEFT}, TJog{"ButtonMuveUP", "TimerMuveUP", VK_UP},
          TJog{"ButtonMuveRIGHT", "TimerMuveRIGHT", VK_RIGHT},
          TJog{"ButtonMuveDOWN", "TimerMuveDOWN", VK_DOWN}}) {
        auto* b = find<QAbstractButton>(j.Button);
        QTimer* t = find<QTimer>(j.Timer);
        if (!b)
            continue;
        b->setFocusPolicy(Qt::StrongFocus);
        const int vk = j.Vk;
        connect(b, &QAbstractButton::pressed, this, [this, b, t, vk] {
            b->setFocus(Qt::MouseFocusReason);
            jogPress(vk, t, true);
        });
        connect(b, &QAbstractButton::released, this, [this, t, vk] { jogPress(vk, t, false); });
        if (t)
            connect(t, &QTimer::timeout, this, [this, vk] {
                if (FHook)
                    FHook->ArrowDown(vk);
            });
    }
    for (const char* name : {"TBarJampX", "TBarJampY"})
        if (auto* s = find<QAbstractSlider>(name))
            connect(s, &QAbstractSlider::valueChanged, this, &TMachineLink::RefreshJogCaptions);
    if (auto* b = find<QAbstractButton>("ButtonGotoXY0"))
        connect(b, &QAbstractButton::clicked, this, &TMachineLink::ButtonGotoXY0Click);
    for (const char* name : {"ButtonResetXY", "ButtonResetBias"})
        if (auto* b = find<QAbstractButton>(name))
            connect(b, &QAbstractButton::clicked, this, &TMachineLink::ButtonResetXYClick);
    if (auto* b = find<QAbstractButton>("ButtonResetMK"))
        connect(b, &QAbstractButton::clicked, this, &TMachineLink::ButtonResetMKClick);
    if (auto* b = find<QAbstractButton>("CheckBoxEnableLazer"))
        connect(b, &QAbstractButton::toggled, this, &TMachineLink::laserClicked);
    if (auto* c = find<QComboBox>("CBoxFlash"))
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            if (auto* box = find<QAbstractButton>("CheckBoxEnableLazer"))
                box->setChecked(false);
        });
    if (auto* s = find<QAbstractSlider>("TrackBarLazerPower"))
        connect(s, &QAbstractSlider::valueChanged, this, [this](int v) {
            auto* mode = find<QComboBox>("CBoxFlash");
            auto* box = find<QAbstractButton>("CheckBoxEnableLazer");
            if (mode && mode->currentIndex() == 0 && box && box->isChecked()) {
                auto* freq = find<QComboBox>("CBoxLazerLightFreq");
                qor_put_i32(FSession.Records[QOR_CODE_LASER_SET].data(), QOR_LASER_FREQUENCY,
                            LaserFrequencyOf(freq ? freq->currentIndex() : 0));
                laserWrite(v);
            }
            if (QLabel* l = find<QLabel>("LLazerPower"))
                l->setText(QStringLiteral("%1 %").arg(v));
        });
    if (auto* b = find<QAbstractButton>("ButtonFlashLazer"))
        connect(b, &QAbstractButton::clicked, this, [this] {
            auto* freq = find<QComboBox>("CBoxLazerLightFreq");
            qor_put_i32(FSession.Records[QOR_CODE_LASER_SET].data(), QOR_LASER_FREQUENCY,
                        LaserFrequencyOf(freq ? freq->currentIndex() : 0));
            auto* len = find<QComboBox>("CBoxFlashLazer");
            const int i = len ? len->currentIndex() : 0;
            laserFlash(kButtonFlashMs[i >= 0 && i < 5 ? i : 0]);
        });
    for (const char* name : {"TBarLight1", "TBarLight2"})
        if (auto* s = find<QAbstractSlider>(name))
            connect(s, &QAbstractSlider::valueChanged, this, &TMachineLink::lightsChanged);
    for (const char* name : {"CBoxEnableLight1", "CBoxEnableLight2"})
        if (auto* b = find<QAbstractButton>(name))
            connect(b, &QAbstractButton::toggled, this, &TMachineLink::lightsChanged);
    if (auto* pc = find<QTabWidget>("PageControlModesX"))
        connect(pc, &QTabWidget::currentChanged, this,
                [this] { FStoredXMode = GetMotorXParams(ReadXInputs().Modes).ModeID; });
    FStoredXMode = GetMotorXParams(ReadXInputs().Modes).ModeID;
    for (const char* name : {"CBoxLed1Port", "CBoxLed2Port"})
        if (auto* c = find<QComboBox>(name))
            connect(c, &QComboBox::currentIndexChanged, this, &TMachineLink::ApplyLaserLightState);
    lightsChanged();
}

} // namespace qor
