/*
 * Connects the print page's controls to the print session and the profile list. Slider moves go to
 * the labels, the session and the selected profile; a start collects sliders, machine settings,
 * image and markers and hands them to the session. The session answers through callbacks built
 * here, which switch the page between its idle and printing states and start and stop the timer.
 * While that timer runs, its ticks ask the session for the figures shown as progress, and input
 * reports are passed straight on to the session.
 */
#include "print/TPrintController.h"

#include "link/SettingReports.h"
#include "link/SpeedRules.h"
#include "print/JobTimeEstimate.h"
#include "print/TPrintPage.h"
#include "shell/ErrorText.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"
#include "shell/Messenger.h"
#include "shell/ProgramEvents.h"
#include "ui_TPrintPage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

namespace qor {

// FSession has to stay declared after FHooks and FAverage: makeHost() copies hooks while the
// session is being constructed, and the session is given a pointer to the shared average or to
// FAverage.
TPrintController::TPrintController(TPrintPage* page, IMessenger* messenger, TProgramEvents* events,
                                   TMarkerSet* markers, std::function<QImage()> printImage,
                                   std::function<bool(const uint8_t*)> write, TPrintHooks hooks,
                                   QTimer* progressTimer, QObject* parent)
    : QObject(parent), FPage(page), FMessenger(messenger), FEvents(events), FMarkers(markers),
      FPrintImage(std::move(printImage)), FWrite(std::move(write)), FHooks(std::move(hooks)),
      FSession(makeHost(), makeEvents(), FHooks.SpeedAverage ? FHooks.SpeedAverage : &FAverage) {
    Ui::TPrintPage* ui = page->Form();
    FPower = ui->TrackBarPrintLaserPower;
    FSpeed = ui->TrackBarPrintSpeed;
    FPowerLabel = ui->LabelPrintLaserPower;
    FSpeedLabel = ui->LabelPrintSpeed;
    FProfileList = ui->CmbProfileListPrint;
    FProgress = ui->ProgressBarPrintProgress;
    FFifo = ui->ProgressBarFIFOBuffer;
    FFifoPosY = ui->ProgressBarFIFOPosY;
    FElapsed = ui->spSkinLabel36;
    FTimeLeft = ui->spSkinLabel75;
    FExpected = ui->LabelPrintExpectedTime;
    FPrintButton = ui->ButtonPrintSart;
    FTimer = progressTimer;
    // A timer handed in keeps its own interval and parent; one made here belongs to the controller
    // and goes with it.
    if (!FTimer) {
        FTimer = new QTimer(this);
        FTimer->setObjectName(QStringLiteral("TimerPrintInfoUpdate"));
        FTimer->setInterval(100);
    }
    connect(FTimer, &QTimer::timeout, this, &TPrintController::TimerPrintInfoUpdateTimer);
    connect(ui->ButtonPrintSart, &QAbstractButton::clicked, this, &TPrintController::ButtonPrintSartClick);
    connect(ui->ButtonPrintStop, &QAbstractButton::clicked, this, &TPrintController::ButtonPrintStopClick);
    connect(ui->BtnAddProfilePrint, &QAbstractButton::clicked, this,
            &TPrintController::BtnAddProfilePrintClick);
    connect(ui->BtnDeleteProfilePrint, &QAbstractButton::clicked, this,
            &TPrintController::BtnDeleteProfilePrintClick);
    connect(FProfileList, &QComboBox::currentIndexChanged, this,
            &TPrintController::CmbProfileListPrintChange);
    connect(FPower, &QSlider::valueChanged, this, &TPrintController::TrackBarPrintLaserPowerChange);
    connect(FSpeed, &QSlider::valueChanged, this, &TPrintController::TrackBarPrintSpeedChange);
    if (FEvents)
        connect(FEvents, &TProgramEvents::OnlineChanged, this, &TPrintController::onOnlineChanged);
    // The two value labels carry numbers, not captions: after a language switch has translated the
    // window (queued, so it runs after that), they are written again in the new language.
    connect(
        &TLangDictionary::Instance(), &TLangDictionary::LanguageChanged, this,
        [this] {
            TrackBarPrintLaserPowerChange();
            TrackBarPrintSpeedChange();
        },
        Qt::QueuedConnection);
    // The sliders signal changes only, so both handlers run once by hand to bring the labels and
    // the session in line with the initial positions. The control pointers must be set by then.
    TrackBarPrintLaserPowerChange();
    TrackBarPrintSpeedChange();
}

TPrintController::~TPrintController() = default;

// FEvents is a QPointer and turns null when the events object is destroyed; the controller then
// counts as off line.
bool TPrintController::online() const {
    return FEvents && FEvents->Online();
}

// Asked anew on each call, so a machine setting changed on another page counts from the next start
// or slider move without any notification.
TPrintMachineParams TPrintController::params() const {
    return FHooks.MachineParams ? FHooks.MachineParams() : TPrintMachineParams{};
}

int TPrintController::speedValue() const {
    if (!FSpeed)
        return 0;
    const TPrintMachineParams p = params();
    // The order here is minimum, maximum, position, unlike SpeedValue in PrintSpeed.h, which takes
    // the position first.
    return SpeedValue(FSpeed->minimum(), FSpeed->maximum(), FSpeed->value(), p.StepsPerMmX,
                      p.XDriveMode == XModeStepper);
}

// Write and IsOnline look up their targets when called. NowMs, Record and Position are copied as
// they are, so a hook left empty reaches the session empty.
TPrintSession::THost TPrintController::makeHost() {
    TPrintSession::THost h;
    h.Write = [this](const uint8_t* r) { return FWrite ? FWrite(r) : false; };
    h.IsOnline = [this] { return online(); };
    h.NowMs = FHooks.NowMs;
    h.Record = FHooks.Record;
    h.Position = FHooks.Position;
    // With the controller as context object, Qt drops a pending step when the controller is
    // destroyed, so the step cannot run on a session that is gone.
    h.Delay = FHooks.Delay ? FHooks.Delay : [this](int ms, std::function<void()> step) {
        QTimer::singleShot(ms, this, std::move(step));
    };
    return h;
}

// Without a messenger, lines and notices go to the log, while requests to open the window or
// enable its closing are dropped.
TPrintSession::TEvents TPrintController::makeEvents() {
    TPrintSession::TEvents e;
    e.Started = [this] { onStarted(); };
    e.Ended = [this](int status) { onEnded(status); };
    e.ShowWindow = [this] {
        if (FMessenger)
            FMessenger->OpenMessageWindow();
    };
    e.Line = [this](const TError& message) {
        const QString line = ErrorText(message);
        if (FMessenger)
            FMessenger->PrintLine(line);
        else
            LogInfo(line);
    };
    e.CloseEnabled = [this](bool enabled) {
        if (FMessenger)
            FMessenger->CloseEnabled(enabled);
    };
    e.Notice = [this](const TError& notice) {
        const QString text = ErrorText(notice);
        if (FMessenger)
            FMessenger->Notice(text);
        else
            LogInfo(text);
    };
    return e;
}

void TPrintController::showMessage(const QString& text) {
    if (FMessenger)
        FMessenger->ShowMessage(text, false);
    else
        LogInfo(text);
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
    // Stands in when no marker set was given, so the session receives a valid, empty one.
    static const TMarkerSet kEmpty;
    const QImage image = FPrintImage ? FPrintImage() : QImage();
    // A null image, a lost link or a print already running is not filtered here; Start() is called
    // in each case.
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

void TPrintController::onOnlineChanged(bool online, bool unplugged) {
    // Going on line, or losing the link while no print runs, changes nothing. The Printing() test
    // keeps an end status away from an idle session.
    if (!online && FEvents && FEvents->Printing())
        OnOffline(unplugged ? QOR_PRINT_USB_DISCONNECTED : QOR_PRINT_GENERAL_ERROR);
}

void TPrintController::onStarted() {
    // "Печать" too: a second start is refused anyway, and nothing may come between a running print
    // and "Стоп". The other subsystems switch their own controls on PrintStarted.
    FPrintButton->setEnabled(false);
    FTimer->start();
    if (FProgress) {
        // With minimum and maximum both 0 a QProgressBar shows its busy animation, so an empty row
        // table still gives a maximum of 1.
        FProgress->setMaximum(std::max(1, FSession.RowTable().empty() ? 1 : int(FSession.RowTable().size())));
        FProgress->setValue(0);
    }
    if (FFifo)
        FFifo->setValue(0);
    if (FElapsed)
        FElapsed->setText(QStringLiteral("00:00:00"));
    if (FTimeLeft)
        FTimeLeft->setText(LangText(QStringLiteral("Calculation__")));
    // Raised last, so listeners find the button disabled and the display already reset.
    if (FEvents)
        FEvents->RaisePrintStarted();
}

void TPrintController::onEnded(int status) {
    FPrintButton->setEnabled(true);
    // Once the timer is stopped, no later tick can replace the final values written below.
    FTimer->stop();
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
    if (FElapsed)
        FElapsed->setText(FSession.LastElapsed());
    // Comes after the page has settled, so a listener that reads the page or starts another print
    // meets the idle state.
    if (FEvents)
        FEvents->RaisePrintEnded(status);
}

void TPrintController::TimerPrintInfoUpdateTimer() {
    const TPrintInfo info = FSession.Tick();
    if (FHooks.ShowAverageSpeed)
        FHooks.ShowAverageSpeed(info.AvgSpeed);
    if (FProgress) {
        // The maximum is set first because the clamp below reads it back. A ProgressMax of 0 with
        // Progress 7 gives a bar of 1 with value 1.
        FProgress->setMaximum(std::max(1, info.ProgressMax));
        FProgress->setValue(std::clamp(info.Progress, 0, FProgress->maximum()));
    }
    // QProgressBar ignores a value outside its range, so without the clamp an overfull buffer
    // would leave the old level standing instead of showing a full bar.
    if (FFifo)
        FFifo->setValue(std::clamp(info.FifoBuffer, 0, FFifo->maximum()));
    if (FFifoPosY)
        FFifoPosY->setValue(std::clamp(info.FifoPosY, 0, FFifoPosY->maximum()));
    if (FHooks.UpdatePositionLabels)
        FHooks.UpdatePositionLabels();
    // Outside a print the two time labels are left alone, which preserves the outcome onEnded()
    // wrote.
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
    // Moving the slider edits the selected profile at once; the settings file sees the change when
    // SavePrintProfiles() is called.
    FSession.SetLaserPower(power);
    FProfiles.SetSelectedPower(power);
}

void TPrintController::TrackBarPrintSpeedChange() {
    if (!FSpeed)
        return;
    const TPrintMachineParams p = params();
    // With an unknown resolution the label keeps its text, but the session, the profile and the
    // expected time are still updated.
    if (FSpeedLabel && p.StepsPerMmX != 0) {
        if (p.XDriveMode == XModeStepper) {
            // The slider's logarithmic value is a step period here, shown to the operator as a
            // frequency.
            const int v = LogSliderValue(FSpeed->minimum(), FSpeed->maximum(), FSpeed->value());
            FSpeedLabel->setText(QString::asprintf("%.2f kHz", PeriodToKHz(v)));
        } else {
            FSpeedLabel->setText(LangFormat(QStringLiteral("Speed_d_mm_s"), {FSpeed->value()}));
        }
    }
    FSession.SetSpeedValue(speedValue());
    FSession.SetStepsPerMmX(p.StepsPerMmX);
    // The profile stores the raw slider position, not the derived speed value, so that
    // LoadProfileSettings() can put it back with setValue().
    FProfiles.SetSelectedSpeed(FSpeed->value());
    UpdateExpectedTime();
}

void TPrintController::UpdateExpectedTime() {
    if (!FExpected)
        return;
    const TPrintMachineParams p = params();
    const QImage image = FPrintImage ? FPrintImage() : QImage();
    const bool stepper = p.XDriveMode == XModeStepper;
    // A stepper estimate goes ahead without a known X resolution, the other drives' does not. The
    // label is emptied so that no time from an earlier image or setting remains.
    if (image.isNull() || (!stepper && p.StepsPerMmX == 0)) {
        FExpected->clear();
        return;
    }
    TMotionSettings motion;
    motion.StepsPerMmX = p.StepsPerMmX;
    motion.StepperX = stepper;
    // Without a marker set the image is estimated at its natural scale.
    const double scale = FMarkers ? FMarkers->ScaleImage : 1.0;
    FExpected->setText(ExpectedTimeText(EstimateJobTime(image, scale, speedValue(), motion).TotalMs));
}

// ---- Profiles

void TPrintController::refillCombo() {
    if (!FProfileList)
        return;
    // Clearing and filling the box would fire currentIndexChanged, and its handler would select
    // and load profiles halfway through. The price is that a refill does not move the sliders; a
    // caller that wants the profile applied must do so itself.
    const QSignalBlocker block(FProfileList);
    FProfileList->clear();
    for (const TPrintProfile& p : FProfiles.Items())
        FProfileList->addItem(p.Name);
    FProfileList->setCurrentIndex(FProfiles.Selected());
}

void TPrintController::LoadPrintProfiles(const TIniFile& ini) {
    FProfiles.Load(ini);
    refillCombo();
    // The refill was silent, so the selected profile is applied explicitly. With no selection the
    // sliders stay where they are.
    if (FProfiles.Selected() >= 0)
        LoadProfileSettings(FProfiles.Selected());
}

void TPrintController::SavePrintProfiles(TIniFile& ini) const {
    FProfiles.Save(ini);
}

// The profile at index should already be the selected one, because the two handlers at the end
// write the slider values into the selected profile. That write-back also stores clamped values:
// on a slider ending at 100, a stored power of 150 becomes 100 in the profile too.
void TPrintController::LoadProfileSettings(int index) {
    if (index < 0 || index >= FProfiles.Count() || !FPower || !FSpeed)
        return;
    const TPrintProfile p = FProfiles.Items()[size_t(index)];
    {
        // Blocking both sliders keeps the handlers from running during setValue(), so each runs
        // once, after both positions are in place.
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
    // Selecting comes before loading, or the write-back would overwrite the profile being left
    // with the values of the new one.
    FProfiles.Select(index);
    if (FProfiles.Selected() >= 0)
        LoadProfileSettings(index);
}

void TPrintController::BtnAddProfilePrintClick() {
    QString name;
    // A cancelled dialog, or no messenger to ask with, leaves the list untouched.
    if (!FMessenger || !FMessenger->AskProfileName(LangText(QStringLiteral("Adding_print_profile")), name))
        return;
    // A new profile takes the present slider positions; 50 and 6000 apply when a slider is
    // missing.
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
    // Without a messenger nobody can confirm, so nothing is deleted.
    if (!FMessenger || !FMessenger->ShowMessage(question, true))
        return;
    // The question was built from p beforehand; p must not be used after the removal. The sliders
    // keep the deleted profile's values.
    FProfiles.Remove(FProfiles.Selected());
    refillCombo();
}

} // namespace qor
