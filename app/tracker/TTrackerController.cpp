/*
 * Joins the tracker's controls, the monitor binding and the speed test to the machine link. Box
 * clicks start or stop the monitor through FBinding; the link hands setting records to route and
 * calls TrackerTick to refresh the chart and maximum speed, while the rate timer refreshes the
 * rate texts. The speed test uses the link's record, both for the click and for the answers. The
 * hooks set in the link capture this object, so the destructor has to take them out again.
 */
#include "tracker/TTrackerController.h"

#include "link/TMachineLink.h"
#include "shell/LangDictionary.h"
#include "shell/ProgramEvents.h"
#include "tracker/TTrackerChart.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace qor {

TTrackerController::TTrackerController(const TTrackerControls& controls, TMachineLink* link, QObject* parent)
    : QObject(parent), FC(controls), FLink(link) {
    FStartTrack = FC.StartTrack;
    FStartTrack2 = FC.StartTrack2;
    FSpeedTestBox = FC.SpeedTest;
    placeChart();
    if (FC.StatusBar) {
        FRates = new QLabel(FC.StatusBar);
        FRates->setObjectName(QStringLiteral("SSPanel2"));
        FC.StatusBar->addWidget(FRates, 1);
    }

    if (FLink) {
        FLink->TrackerWrite = [this](const uint8_t* record) { return route(record); };
        FLink->OnTrackerTick = [this] { TrackerTick(); };
        FLink->SetReportHandler(QOR_CODE_SPEED_TEST, [this](const uint8_t*) {
            // FLink is a QPointer and turns null when the link is destroyed, so the callbacks test
            // it at each call rather than relying on the test made when they were set.
            if (FLink)
                FSpeedTest.OnAnswer(FSpeedTestBox && FSpeedTestBox->isChecked(),
                                    FLink->Record(QOR_CODE_SPEED_TEST));
        });
        FSpeedTest.WriteHID = [this](TReportRecord& r) { return FLink && FLink->WriteHID(r); };
        FSpeedTest.PollCycle = [this](bool run) {
            if (!FLink)
                return;
            if (run)
                FLink->StartPollCycle();
            else
                FLink->StopPollCycle();
        };
    }
    if (FStartTrack)
        connect(FStartTrack, &QAbstractButton::toggled, this, &TTrackerController::CheckBoxStartTrackClick);
    if (FStartTrack2)
        connect(FStartTrack2, &QAbstractButton::toggled, this, &TTrackerController::CheckBoxStartTrack2Click);
    if (FSpeedTestBox)
        connect(FSpeedTestBox, &QAbstractButton::toggled, this, &TTrackerController::CBSpeedTestClick);
    if (FC.RateTimer)
        connect(FC.RateTimer, &QTimer::timeout, this, &TTrackerController::TimerSeppedTestTimer);
    connect(&TLangDictionary::Instance(), &TLangDictionary::LanguageChanged, this, [this] {
        if (FChart)
            FChart->Retranslate();
    });
}

// Frees the monitor first, then clears the three hooks that capture this object; a call through
// one of them later would reach a destroyed controller. If the link is already gone, there is
// nothing to unhook.
TTrackerController::~TTrackerController() {
    FBinding.Stop();
    if (FLink) {
        FLink->TrackerWrite = nullptr;
        FLink->OnTrackerTick = nullptr;
        FLink->SetReportHandler(QOR_CODE_SPEED_TEST, nullptr);
    }
}

void TTrackerController::ConnectEvents(TProgramEvents* events) {
    if (!events)
        return;
    // Applies the present state at once; the signal only brings later changes.
    onlineChanged(events->Online());
    connect(events, &TProgramEvents::OnlineChanged, this, &TTrackerController::onlineChanged);
}

void TTrackerController::onlineChanged(bool online) {
    for (QAbstractButton* box : {FStartTrack, FStartTrack2})
        if (box)
            box->setEnabled(online);
}

void TTrackerController::placeChart() {
    // On the bridge tracker page, above the page's closing spacer.
    QWidget* page = FC.ChartPage;
    // Without a page, or with a layout that is not a box layout, this is null and the chart is
    // created but not inserted.
    auto* layout = page ? qobject_cast<QBoxLayout*>(page->layout()) : nullptr;
    FChart = new TTrackerChart(page);
    // With four items in the layout the chart goes in at index 3, before the last one; an empty
    // layout gives index 0.
    if (layout)
        layout->insertWidget(qMax(0, layout->count() - 1), FChart, 1);
}

// Offers the record to the monitor first and returns true when it is taken. A record the monitor
// does not take falls through to the main link, and the result is then that of the link's write.
bool TTrackerController::route(const uint8_t* record) {
    if (FBinding.Write(record))
        return true;
    // No monitor runs (the box was checked in stepper mode, or the mode changed since): the record
    // goes through the main link rather than being lost.
    if (!FLink)
        return false;
    // WriteHID takes a modifiable record, so the const input is copied; it must hold at least
    // r.size() bytes.
    TReportRecord r;
    std::copy(record, record + r.size(), r.begin());
    return FLink->WriteHID(r);
}

void TTrackerController::CheckBoxStartTrackClick() {
    if (!FStartTrack || !FLink)
        return;
    FBinding.StartTrackClick(FStartTrack->isChecked(), FLink->StoredXMode(), FLink->StepsPerMmX());
}

// Starts nothing itself: setChecked makes the first box emit toggled if its state changes, and
// that runs CheckBoxStartTrackClick.
void TTrackerController::CheckBoxStartTrack2Click() {
    if (FStartTrack && FStartTrack2)
        FStartTrack->setChecked(FStartTrack2->isChecked());
}

void TTrackerController::CBSpeedTestClick() {
    if (FLink && FSpeedTestBox)
        FSpeedTest.CBSpeedTestClick(FSpeedTestBox->isChecked(), FLink->Record(QOR_CODE_SPEED_TEST));
}

void TTrackerController::TimerSeppedTestTimer() {
    if (!FLink)
        return;
    // Moves the link's counter into F_FPS and zeroes it, so it must run once per tick and before
    // both texts below, which read F_FPS.
    FBinding.RateTick(FLink->Session().F_FPS_COUNTER);
    if (FRates)
        FRates->setText(FBinding.RatesText());
    if (QLabel* info = FC.SpeedTestInfo)
        info->setText(
            TTrackerBinding::SpeedTestText(FSpeedTestBox && FSpeedTestBox->isChecked(), FBinding.F_FPS));
}

void TTrackerController::TrackerTick() {
    // The result can be ignored: on failure the series are either empty or still the previous
    // copy, and both can be drawn.
    FBinding.CopySeries();
    if (FChart)
        FChart->SetSeries(FBinding.Series(1), FBinding.Series(2), FBinding.Series(3), FBinding.Series(4));
    if (FC.MaxSpeed)
        FC.MaxSpeed->setText(TTrackerBinding::MaxSpeedText(FBinding.MaxSpeed()));
}

} // namespace qor
