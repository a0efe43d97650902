#include "print/TPrintController.h"

#include "link/SettingReports.h"
#include "link/SpeedRules.h"
#include "print/JobTimeEstimate.h"
#include "shell/Dialogs.h"
#include "shell/ErrorText.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

namespace qor {

namespace {
const char* const kJogButtons[] = {"ButtonMuveUP", "ButtonMuveDOWN", "ButtonMuveLEFT", "ButtonMuveRIGHT"};
const char* const kMachinePanels[] = {"SPCoordinates", "SPAxesControl", "SPLaserControl"};
constexpr int kNoticeMs = 5000; // how long a notice stays in the status bar

template <typename T>
T* child(QWidget* root, const char* name) {
    return root ? root->findChild<T*>(QLatin1String(name)) : nullptr;
}
} // namespace

TPrintController::TPrintController(QWidget* mainWindow, TForm3* form3, TMarkerSet* markers,
                                   std::function<QImage()> printImage,
                                   std::function<bool(const uint8_t*)> write,
                                   std::function<void(bool)> setIsPrinting, TPrintHooks hooks)
    : QObject(mainWindow), FMain(mainWindow), FForm3(form3), FMarkers(markers),
      FPrintImage(std::move(printImage)), FWrite(std::move(write)), FSetIsPrinting(std::move(setIsPrinting)),
      FHooks(std::move(hooks)),
      FSession(makeHost(), makeEvents(), FHooks.SpeedAverage ? FHooks.SpeedAverage : &FAverage) {
    QWidget* w = mainWindow;
    FPower = child<QSlider>(w, "TrackBarPrintLaserPower");
    FSpeed = child<QSlider>(w, "TrackBarPrintSpeed");
    FPowerLabel = child<QLabel>(w, "LabelPrintLaserPower");
    FSpeedLabel = child<QLabel>(w, "LabelPrintSpeed");
    FProfileList = child<QComboBox>(w, "CmbProfileListPrint");
    FProgress = child<QProgressBar>(w, "ProgressBarPrintProgress");
    FFifo = child<QProgressBar>(w, "ProgressBarFIFOBuffer");
    FFifoPosY = child<QProgressBar>(w, "ProgressBarFIFOPosY");
    FElapsed = child<QLabel>(w, "spSkinLabel36");
    FTimeLeft = child<QLabel>(w, "spSkinLabel75");
    FExpected = child<QLabel>(w, "LabelPrintExpectedTime");
    FTimer = w ? w->findChild<QTimer*>(QStringLiteral("TimerPrintInfoUpdate")) : nullptr;
    if (!FTimer) {
        FTimer = new QTimer(this);
        FTimer->setObjectName(QStringLiteral("TimerPrintInfoUpdate"));
        FTimer->setInterval(100);
    }
    connect(FTimer, &QTimer::timeout, this, &TPrintController::TimerPrintInfoUpdateTimer);
    if (auto* b = child<QAbstractButton>(w, "ButtonPrintSart"))
        connect(b, &QAbstractButton::clicked, this, &TPrintController::ButtonPrintSartClick);
    if (auto* b = child<QAbstractButton>(w, "ButtonPrintStop"))
        connect(b, &QAbstractButton::clicked, this, &TPrintController::ButtonPrintStopClick);
    if (auto* b = child<QAbstractButton>(w, "BtnAddProfilePrint"))
        connect(b, &QAbstractButton::clicked, this, &TPrintController::BtnAddProfilePrintClick);
    if (auto* b = child<QAbstractButton>(w, "BtnDeleteProfilePrint"))
        connect(b, &QAbstractButton::clicked, this, &TPrintController::BtnDeleteProfilePrintClick);
    if (FProfileList)
        connect(FProfileList, &QComboBox::currentIndexChanged, this,
                &TPrintController::CmbProfileListPrintChange);
    if (FPower)
        connect(FPower, &QSlider::valueChanged, this, &TPrintController::TrackBarPrintLaserPowerChange);
    if (FSpeed)
        connect(FSpeed, &QSlider::valueChanged, this, &TPrintController::TrackBarPrintSpeedChange);
    // The two value labels carry numbers, not captions: after a language switch has translated the
    // window (queued, so it runs after that), they are written again in the new language.
    connect(
        &TLangDictionary::Instance(), &TLangDictionary::LanguageChanged, this,
        [this] {
            TrackBarPrintLaserPowerChange();
            TrackBarPrintSpeedChange();
        },
        Qt::QueuedConnection);
    TrackBarPrintLaserPowerChange();
    TrackBarPrintSpeedChange();
}

TPrintController::~TPrintController() = default;

void TPrintController::SetMessageWindow(TForm3* form3) {
    FForm3 = form3;
}

bool TPrintController::online() const {
    return FHooks.IsOnline && FHooks.IsOnline();
}

TPrintMachineParams TPrintController::params() const {
    return FHooks.MachineParams ? FHooks.MachineParams() : TPrintMachineParams{};
}

int TPrintController::speedValue() const {
    if (!FSpeed)
        return 0;
    const TPrintMachineParams p = params();
    return SpeedValue(FSpeed->minimum(), FSpeed->maximum(), FSpeed->value(), p.StepsPerMmX,
                      p.XDriveMode == XModeStepper);
}

TPrintSession::THost TPrintController::makeHost() {
    TPrintSession::THost h;
    h.Write = [this](const uint8_t* r) { return FWrite ? FWrite(r) : false; };
    h.IsOnline = [this] { return online(); };
    h.NowMs = FHooks.NowMs;
    h.Record = FHooks.Record;
    h.Position = FHooks.Position;
    h.Delay = FHooks.Delay ? FHooks.Delay : [this](int ms, std::function<void()> step) {
        QTimer::singleShot(ms, this, std::move(step));
    };
    return h;
}

TPrintSession::TEvents TPrintController::makeEvents() {
    TPrintSession::TEvents e;
    e.Started = [this] { onStarted(); };
    e.Ended = [this](int status) { onEnded(status); };
    e.ShowWindow = [this] {
        if (FForm3)
            FForm3->ShowWindow();
    };
    e.Line = [this](const TError& message) {
        const QString line = ErrorText(message);
        if (FForm3)
            FForm3->PrintText(line);
        else
            LogInfo(line);
    };
    e.CloseEnabled = [this](bool enabled) {
        if (FForm3)
            FForm3->CloseEnabled(enabled);
    };
    e.Notice = [this](const TError& notice) {
        const QString text = ErrorText(notice);
        LogInfo(text);
        if (auto* bar = FMain ? FMain->findChild<QStatusBar*>() : nullptr)
            bar->showMessage(text, kNoticeMs);
    };
    return e;
}

void TPrintController::setEnabled(const char* name, bool enabled) {
    if (auto* w = child<QWidget>(FMain, name))
        w->setEnabled(enabled);
}

void TPrintController::showMessage(const QString& text) {
    LogInfo(text);
    if (FHooks.ShowMessage)
        FHooks.ShowMessage(text, false);
}

// ---- Print

void TPrintController::ButtonPrintSartClick() {
    const TPrintMachineParams p = params();
    TPrintStartParams sp;
    sp.LaserPower = FPower ? FPower->value() : 0;
    sp.SpeedValue = speedValue();
    sp.RunUp = p.XDriveMode == XModeStepper ? p.AccelX : p.IdentX;
    sp.MaxPowerTR = p.MaxPowerTR;
    sp.KP = p.KP;
    sp.KI = p.KI;
    sp.StepsPerMmX = p.StepsPerMmX;
    static const TMarkerSet kEmpty;
    const QImage image = FPrintImage ? FPrintImage() : QImage();
    FSession.Start(image, FMarkers ? *FMarkers : kEmpty, sp);
}

void TPrintController::ButtonPrintStopClick() {
    FSession.Stop();
}

void TPrintController::OnReport(const uint8_t* record64) {
    FSession.OnReport(record64);
}

void TPrintController::OnOffline(int status) {
    FSession.End(status);
}

void TPrintController::onStarted() {
    // Camera: the bridge only pauses its frames; local video is switched off and restored later.
    auto* video = child<QAbstractButton>(FMain, "CBVideoStartStop");
    auto* bridge = child<QAbstractButton>(FMain, "CBUsePythonBridge");
    if (bridge && bridge->isChecked() && video && video->isChecked()) {
        if (FHooks.PauseBridge)
            FHooks.PauseBridge();
    } else {
        FCameraStateBeforePrint = video && video->isChecked();
        if (video)
            video->setChecked(false);
    }
    // "Печать" too: a second start is refused anyway, and nothing may come between a running print
    // and "Стоп".
    for (const char* n : {"CBVideoStartStop", "ButtonResetXY", "ButtonGotoXY0", "ButtonGeneratePrintImage",
                          "ButtonPrintSart"})
        setEnabled(n, false);
    for (const char* n : kJogButtons)
        setEnabled(n, false);
    for (const char* n : kMachinePanels)
        setEnabled(n, false);
    if (FSetIsPrinting)
        FSetIsPrinting(true);
    if (FHooks.PollCycle)
        FHooks.PollCycle(false);
    else if (auto* t = FMain ? FMain->findChild<QTimer*>(QStringLiteral("TimUdateDataHID")) : nullptr)
        t->stop();
    FTimer->start();
    if (FProgress) {
        FProgress->setMaximum(std::max(1, FSession.RowTable().empty() ? 1 : int(FSession.RowTable().size())));
        FProgress->setValue(0);
    }
    if (FFifo)
        FFifo->setValue(0);
    if (FElapsed)
        FElapsed->setText(QStringLiteral("00:00:00"));
    if (FTimeLeft)
        FTimeLeft->setText(LangText(QStringLiteral("Calculation__")));
}

void TPrintController::onEnded(int /*status*/) {
    auto* video = child<QAbstractButton>(FMain, "CBVideoStartStop");
    auto* bridge = child<QAbstractButton>(FMain, "CBUsePythonBridge");
    if (bridge && bridge->isChecked() && video && video->isChecked()) {
        if (FHooks.ResumeBridge)
            FHooks.ResumeBridge();
    } else if (video) {
        video->setChecked(FCameraStateBeforePrint);
    }
    setEnabled("CBVideoStartStop", true);
    for (const char* n : {"ButtonResetXY", "ButtonGotoXY0", "ButtonGeneratePrintImage", "ButtonPrintSart"})
        setEnabled(n, true);
    const bool on = online();
    if (on) {
        for (const char* n : kJogButtons)
            setEnabled(n, true);
        for (const char* n : kMachinePanels)
            setEnabled(n, true);
    }
    FTimer->stop();
    if (FHooks.PollCycle)
        FHooks.PollCycle(true);
    else if (auto* t = FMain ? FMain->findChild<QTimer*>(QStringLiteral("TimUdateDataHID")) : nullptr;
             t && on)
        t->start();
    // The bar and the time left keep the outcome (a short print ends between two ticks); the next
    // start sets them back.
    if (FProgress)
        FProgress->setValue(std::clamp(FSession.FinalProgress(), 0, FProgress->maximum()));
    if (FTimeLeft)
        FTimeLeft->setText(FSession.FinalTimeLeft());
    if (FFifo)
        FFifo->setValue(0);
    if (FFifoPosY)
        FFifoPosY->setValue(0);
    if (FSetIsPrinting)
        FSetIsPrinting(false);
    if (FElapsed)
        FElapsed->setText(FSession.LastElapsed());
}

void TPrintController::TimerPrintInfoUpdateTimer() {
    const TPrintInfo info = FSession.Tick();
    if (auto* panel = child<QLabel>(FMain, "SSPanel3"))
        panel->setText(info.AvgSpeed);
    if (FProgress) {
        FProgress->setMaximum(std::max(1, info.ProgressMax));
        FProgress->setValue(std::clamp(info.Progress, 0, FProgress->maximum()));
    }
    if (FFifo)
        FFifo->setValue(std::clamp(info.FifoBuffer, 0, FFifo->maximum()));
    if (FFifoPosY)
        FFifoPosY->setValue(std::clamp(info.FifoPosY, 0, FFifoPosY->maximum()));
    if (FHooks.UpdatePositionLabels)
        FHooks.UpdatePositionLabels();
    if (info.Printing) {
        if (FElapsed)
            FElapsed->setText(info.Elapsed);
        if (FTimeLeft)
            FTimeLeft->setText(info.TimeLeft);
    }
}

// ---- Sliders

void TPrintController::TrackBarPrintLaserPowerChange() {
    if (!FPower)
        return;
    const int power = FPower->value();
    if (FPowerLabel)
        FPowerLabel->setText(QString::asprintf("%d %%", power));
    FSession.SetLaserPower(power);
    FProfiles.SetSelectedPower(power);
}

void TPrintController::TrackBarPrintSpeedChange() {
    if (!FSpeed)
        return;
    const TPrintMachineParams p = params();
    if (FSpeedLabel && p.StepsPerMmX != 0) {
        if (p.XDriveMode == XModeStepper) {
            const int v = LogSliderValue(FSpeed->minimum(), FSpeed->maximum(), FSpeed->value());
            FSpeedLabel->setText(QString::asprintf("%.2f kHz", PeriodToKHz(v)));
        } else {
            FSpeedLabel->setText(LangFormat(QStringLiteral("Speed_d_mm_s"), {FSpeed->value()}));
        }
    }
    FSession.SetSpeedValue(speedValue());
    FSession.SetStepsPerMmX(p.StepsPerMmX);
    FProfiles.SetSelectedSpeed(FSpeed->value());
    UpdateExpectedTime();
}

void TPrintController::UpdateExpectedTime() {
    if (!FExpected)
        return;
    const TPrintMachineParams p = params();
    const QImage image = FPrintImage ? FPrintImage() : QImage();
    const bool stepper = p.XDriveMode == XModeStepper;
    if (image.isNull() || (!stepper && p.StepsPerMmX == 0)) {
        FExpected->clear();
        return;
    }
    TMotionSettings motion;
    motion.StepsPerMmX = p.StepsPerMmX;
    motion.StepperX = stepper;
    const double scale = FMarkers ? FMarkers->ScaleImage : 1.0;
    FExpected->setText(ExpectedTimeText(EstimateJobTime(image, scale, speedValue(), motion).TotalMs));
}

// ---- Profiles

void TPrintController::refillCombo() {
    if (!FProfileList)
        return;
    const QSignalBlocker block(FProfileList);
    FProfileList->clear();
    for (const TPrintProfile& p : FProfiles.Items())
        FProfileList->addItem(p.Name);
    FProfileList->setCurrentIndex(FProfiles.Selected());
}

void TPrintController::LoadPrintProfiles(const TIniFile& ini) {
    FProfiles.Load(ini);
    refillCombo();
    if (FProfiles.Selected() >= 0)
        LoadProfileSettings(FProfiles.Selected());
}

void TPrintController::SavePrintProfiles(TIniFile& ini) const {
    FProfiles.Save(ini);
}

void TPrintController::LoadProfileSettings(int index) {
    if (index < 0 || index >= FProfiles.Count() || !FPower || !FSpeed)
        return;
    const TPrintProfile p = FProfiles.Items()[size_t(index)];
    {
        const QSignalBlocker b1(FPower);
        const QSignalBlocker b2(FSpeed);
        FPower->setValue(p.LaserPower); // the slider clamps into its range
        FSpeed->setValue(p.PrintSpeed);
    }
    // Both handlers run whether or not the values changed (labels and write-back).
    TrackBarPrintLaserPowerChange();
    TrackBarPrintSpeedChange();
}

void TPrintController::CmbProfileListPrintChange(int index) {
    FProfiles.Select(index);
    if (FProfiles.Selected() >= 0)
        LoadProfileSettings(index);
}

void TPrintController::BtnAddProfilePrintClick() {
    QString name;
    if (!FHooks.AskProfileName ||
        !FHooks.AskProfileName(LangText(QStringLiteral("Adding_print_profile")), name))
        return;
    switch (FProfiles.Add(name, FPower ? FPower->value() : 50, FSpeed ? FSpeed->value() : 6000)) {
    case TPrintProfileList::arEmpty:
        return;
    case TPrintProfileList::arDuplicate:
        showMessage(LangText(QStringLiteral("Profile_already_exists")));
        return;
    case TPrintProfileList::arInvalidName:
        // The settings file could not carry it: "=", "[", "]", a leading ";", control characters or
        // blanks at the ends.
        showMessage(LangText(QStringLiteral("Invalid_profile_name")) + QStringLiteral(": \"") +
                    name.trimmed() + QStringLiteral("\"  ( = [ ] ; )"));
        return;
    case TPrintProfileList::arAdded:
        refillCombo();
        return;
    }
}

void TPrintController::BtnDeleteProfilePrintClick() {
    const TPrintProfile* p = FProfiles.SelectedProfile();
    if (!p) {
        showMessage(LangText(QStringLiteral("Select_profile_to_delete")));
        return;
    }
    const QString question =
        LangText(QStringLiteral("Confirm_profile_deletion")) + p->Name + QStringLiteral("\"?");
    if (!FHooks.ShowMessage || !FHooks.ShowMessage(question, true))
        return;
    FProfiles.Remove(FProfiles.Selected());
    refillCombo();
}

// ---- Calibration file

QString TPrintController::LoadCalibrationFile(const QString& fileName) {
    if (!FMarkers)
        return QStringLiteral("no marker set");
    if (const TResult<void> r = FMarkers->LoadFromIniFileAIX(fileName); !r)
        return ErrorText(r.Error());
    return {};
}

} // namespace qor
