#include "tracker/TTrackerController.h"

#include "link/TMachineLink.h"
#include "shell/LangDictionary.h"
#include "shell/ProgramEvents.h"
#include "tracker/TTrackerChart.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

namespace qor {

template <class T>
T* TTrackerController::find(const char* name) const {
    return FMain ? FMain->findChild<T*>(QLatin1String(name)) : nullptr;
}

TTrackerController::TTrackerController(QWidget* mainWindow, TMachineLink* link, QObject* parent)
    : QObject(parent), FMain(mainWindow), FLink(link) {
    FStartTrack = find<QAbstractButton>("CheckBoxStartTrack");
    FStartTrack2 = find<QAbstractButton>("CheckBoxStartTrack2");
    FSpeedTestBox = find<QAbstractButton>("CBSpeedTest");
    placeChart();
    rates();

    if (FLink) {
        FLink->TrackerWrite = [this](const uint8_t* record) { return route(record); };
        FLink->OnTrackerTick = [this] { TrackerTick(); };
        FLink->SetReportHandler(QOR_CODE_SPEED_TEST, [this](const uint8_t*) {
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
    if (QTimer* t = find<QTimer>("TimerSeppedTest"))
        connect(t, &QTimer::timeout, this, &TTrackerController::TimerSeppedTestTimer);
    connect(&TLangDictionary::Instance(), &TLangDictionary::LanguageChanged, this, [this] {
        if (FChart)
            FChart->Retranslate();
    });
}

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
    QWidget* page = find<QWidget>("TabSheet9");
    auto* layout = page ? qobject_cast<QBoxLayout*>(page->layout()) : nullptr;
    FChart = new TTrackerChart(page);
    if (layout)
        layout->insertWidget(qMax(0, layout->count() - 1), FChart, 1);
}

QLabel* TTrackerController::rates() {
    if (auto* l = find<QLabel>("SSPanel2"))
        return l;
    auto* window = qobject_cast<QMainWindow*>(FMain);
    if (!window)
        return nullptr;
    auto* l = new QLabel(window->statusBar());
    l->setObjectName(QStringLiteral("SSPanel2"));
    window->statusBar()->addWidget(l, 1);
    return l;
}

bool TTrackerController::route(const uint8_t* record) {
    if (FBinding.Write(record))
        return true;
    // No monitor runs (the box was checked in stepper mode, or the mode changed since): the record
    // goes through the main link rather than being lost.
    if (!FLink)
        return false;
    TReportRecord r;
    std::copy(record, record + r.size(), r.begin());
    return FLink->WriteHID(r);
}

void TTrackerController::CheckBoxStartTrackClick() {
    if (!FStartTrack || !FLink)
        return;
    FBinding.StartTrackClick(FStartTrack->isChecked(), FLink->StoredXMode(), FLink->StepsPerMmX());
}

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
    FBinding.RateTick(FLink->Session().F_FPS_COUNTER);
    if (QLabel* l = rates())
        l->setText(FBinding.RatesText());
    if (auto* info = find<QLabel>("LabelSpeedTestInfo"))
        info->setText(
            TTrackerBinding::SpeedTestText(FSpeedTestBox && FSpeedTestBox->isChecked(), FBinding.F_FPS));
}

void TTrackerController::TrackerTick() {
    FBinding.CopySeries();
    if (FChart)
        FChart->SetSeries(FBinding.Series(1), FBinding.Series(2), FBinding.Series(3), FBinding.Series(4));
    if (auto* l = find<QLabel>("SSPanel3"))
        l->setText(TTrackerBinding::MaxSpeedText(FBinding.MaxSpeed()));
}

} // namespace qor
