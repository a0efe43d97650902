/*
 * Ties the calibration page's buttons, threshold box and label to one TAutoBindSequencer per run.
 * start() gathers the job, builds a fresh sequencer, sets its callbacks and starts a timer that
 * feeds Poll() with the time since the run began. Progress and outcome come back through
 * progress() and finished(), which turn them into text for the label and the log. FWorst carries
 * the blamed marker from the end of one run to the next click on re-bind, and enable() derives the
 * buttons' state from it and from Running().
 */
#include "autobind/TAutoBindController.h"

#include "calibration/TCalibrationPage.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSpinBox>

namespace qor {

TAutoBindController::TAutoBindController(TCalibrationPage* page, TMarkerSet& markers, TCameraMachineMap& map,
                                         QObject* parent)
    : QObject(parent), FMarkers(markers), FMap(map) {
    // findChild gives null for a widget the page lacks, so each of these pointers is tested before
    // use and the controller also works with a partial page.
    FStart = page->findChild<QAbstractButton*>(QStringLiteral("ButtonAutoBind"));
    FStop = page->findChild<QAbstractButton*>(QStringLiteral("ButtonAutoBindStop"));
    FRebind = page->findChild<QAbstractButton*>(QStringLiteral("ButtonAutoBindRebind"));
    FThreshold = page->findChild<QSpinBox*>(QStringLiteral("SpinAutoBindThreshold"));
    FLabel = page->findChild<QLabel*>(QStringLiteral("LabelAutoBind"));
    if (FStart)
        connect(FStart, &QAbstractButton::clicked, this, &TAutoBindController::ButtonAutoBindClick);
    if (FStop)
        connect(FStop, &QAbstractButton::clicked, this, &TAutoBindController::ButtonAutoBindStopClick);
    if (FRebind)
        connect(FRebind, &QAbstractButton::clicked, this, &TAutoBindController::ButtonAutoBindRebindClick);
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FSequencer)
            FSequencer->Poll(FClock.elapsed());
    });
    enable();
}

TAutoBindController::~TAutoBindController() {
    // Cancelling puts the markers back and also calls finished() on this object; that needs the
    // members, which are destroyed only after this body.
    if (Running())
        FSequencer->Cancel();
}

QString TAutoBindController::Text() const {
    return FLabel ? FLabel->text() : QString();
}

int TAutoBindController::Threshold() const {
    return FThreshold ? FThreshold->value() : 25;
}

void TAutoBindController::SetThreshold(int um) {
    if (FThreshold)
        FThreshold->setValue(um);
}

void TAutoBindController::ButtonAutoBindClick() {
    start(false);
}

void TAutoBindController::ButtonAutoBindRebindClick() {
    start(true);
}

void TAutoBindController::ButtonAutoBindStopClick() {
    if (Running())
        FSequencer->Cancel();
}

void TAutoBindController::start(bool rebind) {
    if (Running())
        return;
    TAutoBindSetup setup;
    if (!Job || !Job(setup)) {
        say(LangFormat(QStringLiteral("AutoBind_failed_s"), {LangText(QStringLiteral("AutoBind_no_holes"))}));
        return;
    }
    setup.ThresholdUm = Threshold();
    // Re-binding keeps the markers the run did not blame: a bound left-bottom marker stays unless it
    // is the one.
    setup.RebindLeftBottom = rebind && FWorst == 0;
    // Kept so that finished() quotes the threshold the run was judged by, even if the spin box has
    // been changed since.
    FSetup = setup;
    FSequencer = std::make_unique<TAutoBindSequencer>(FMarkers, FMap, Machine);
    // Both callbacks are set before Start(), which can already report progress before it returns.
    FSequencer->Progress = [this](const TAutoBindProgress& p) { progress(p); };
    FSequencer->Finished = [this](TAutoBindState s) { finished(s); };
    // The clock starts here and Start() gets 0, so the elapsed times given to Poll() share their
    // origin with the sequencer's deadlines.
    FClock.start();
    const bool started = FSequencer->Start(setup, 0);
    // Cleared only now because the re-bind choice above reads it; the re-bind button then stays
    // disabled until a run ends over the threshold.
    FWorst = -1;
    if (!started) {
        finished(TAutoBindState::Failed);
        return;
    }
    FTimer.start();
    enable();
}

QString TAutoBindController::targetName(int target) const {
    static const char* const kPanels[3] = {"spSkinPanelLB", "spSkinPanelRB", "spSkinPanelLT"};
    // Targets 0 to 2 are markers; check holes start at 3 and are shown counting from 1, so target
    // 4 becomes "2".
    return target < 3 ? LangText(QString::fromLatin1(kPanels[target])) : QString::number(target - 2);
}

void TAutoBindController::progress(const TAutoBindProgress& p) {
    switch (p.Step) {
    case TAutoBindStep::Training:
        say(LangFormat(QStringLiteral("AutoBind_training_d"), {p.Look + 1}));
        break;
    case TAutoBindStep::Looking:
        say(LangFormat(QStringLiteral("AutoBind_looking_s_d"), {targetName(p.Target), p.Look + 1}));
        break;
    case TAutoBindStep::Centring:
        say(LangFormat(QStringLiteral("AutoBind_centring_s_d"), {targetName(p.Target), p.Look + 1}));
        break;
    case TAutoBindStep::Bound:
        say(LangFormat(QStringLiteral("AutoBind_bound_s"), {targetName(p.Target)}));
        break;
    case TAutoBindStep::Checking:
        say(LangFormat(QStringLiteral("AutoBind_checking_d_d"), {p.Target - 2, p.Checks}));
        break;
    case TAutoBindStep::Checked:
        break;
    }
}

void TAutoBindController::finished(TAutoBindState state) {
    FTimer.stop();
    const TAutoBindSequencer& s = *FSequencer;
    if (state == TAutoBindState::Done) {
        // The say() for the result replaces this text on the label, so afterwards the trained
        // scales can be read only in the log.
        if (s.SelfTrained())
            say(LangFormat(QStringLiteral("AutoBind_trained_f_f"), {FMap.ScaleX, FMap.ScaleY}));
        QString text = LangFormat(QStringLiteral("AutoBind_done_f_f_d"),
                                  {s.Error().MaxUm, s.Error().RmsUm, int(s.CheckPoints().size())});
        FWorst = s.WorstMarker();
        if (FWorst >= 0)
            text += QLatin1Char('\n') + LangFormat(QStringLiteral("AutoBind_over_threshold_f_s"),
                                                   {FSetup.ThresholdUm, targetName(FWorst)});
        say(text);
    } else if (state == TAutoBindState::Cancelled) {
        say(LangText(QStringLiteral("AutoBind_cancelled")));
    } else {
        // Indexed by the number of the TAutoBindFailure value, so the order must follow the enum:
        // NoHoles is 4 and picks AutoBind_no_holes. A value added to the enum needs an entry at
        // the same place, or the lookup goes wrong.
        static const char* const kWhy[] = {
            "AutoBind_not_found", "AutoBind_offline",      "AutoBind_no_frame",
            "AutoBind_no_scale",  "AutoBind_no_holes",     "AutoBind_no_hole_under_camera",
            "AutoBind_not_found", "AutoBind_outside",      "AutoBind_timeout",
            "AutoBind_training",  "AutoBind_not_verified",
        };
        const int why = int(s.Failure());
        say(LangFormat(QStringLiteral("AutoBind_failed_s"), {LangText(QString::fromLatin1(kWhy[why]))}));
        if (s.Failure() == TAutoBindFailure::NoHoleUnderCamera && ShowFirstHole)
            ShowFirstHole(s.FirstHole());
    }
    enable();
    emit Finished(int(state));
}

void TAutoBindController::say(const QString& text) {
    if (FLabel)
        FLabel->setText(text);
    LogInfo(text);
}

void TAutoBindController::enable() {
    // The sequencer leaves the Running state before it calls finished(), so the call from there
    // turns Start on and Stop off.
    const bool running = Running();
    if (FStart)
        FStart->setEnabled(!running);
    if (FStop)
        FStop->setEnabled(running);
    if (FRebind)
        FRebind->setEnabled(!running && FWorst >= 0);
}

} // namespace qor
