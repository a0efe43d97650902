#pragma once
// The tracker monitor and the link speed test in the main window: "Старт трекера" on both tracker
// pages, the chart "Монитор" on the bridge tracker page, the setting records routed through the
// monitor while it runs, the maximum speed in SSPanel3, the rates in SSPanel2 (TimerSeppedTest) and
// the speed test of the page "Транспорт". The hub hands it its controls from the pages that hold
// them; it hooks itself into the machine link.
//
// Wiring (hub), after the machine link and the pages exist:
//   FTracker = new TTrackerController(controls, FLink, this);
//   FTracker->ConnectEvents(FEvents);   // "Старт трекера" works only on line
// and `delete FTracker` before the link and the emulated controller go.
#include "tracker/TSpeedTest.h"
#include "tracker/TTrackerBinding.h"

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QLabel;
class QStatusBar;
class QTimer;
class QWidget;

namespace qor {

// The tracker's controls, from the pages and the status bar that hold them; any may be null.
struct TTrackerControls {
    QAbstractButton* StartTrack = nullptr;  // CheckBoxStartTrack (axis X page)
    QAbstractButton* StartTrack2 = nullptr; // CheckBoxStartTrack2 (axis X page)
    QWidget* ChartPage = nullptr;           // TabSheet9: the chart goes above its closing spacer
    QAbstractButton* SpeedTest = nullptr;   // CBSpeedTest (transport page)
    QLabel* SpeedTestInfo = nullptr;        // LabelSpeedTestInfo (transport page)
    QTimer* RateTimer = nullptr;            // TimerSeppedTest
    QLabel* MaxSpeed = nullptr;             // SSPanel3
    QStatusBar* StatusBar = nullptr;        // the rates panel SSPanel2 is added there
};

class TMachineLink;
class TProgramEvents;
class TTrackerChart;

class TTrackerController : public QObject {
    Q_OBJECT
public:
    TTrackerController(const TTrackerControls& controls, TMachineLink* link, QObject* parent = nullptr);
    ~TTrackerController() override; // frees a running monitor and unhooks the link

    TTrackerBinding& Binding() { return FBinding; }
    TTrackerChart* Chart() const { return FChart; }
    // The two tracker boxes are usable only while the controller is on line (they keep their check).
    void ConnectEvents(TProgramEvents* events);

    void CheckBoxStartTrackClick();
    void CheckBoxStartTrack2Click();
    void CBSpeedTestClick();
    void TimerSeppedTestTimer();
    // Poll tick while the tracker runs: the chart and the maximum speed.
    void TrackerTick();

private:
    bool route(const uint8_t* record);
    void placeChart();
    void onlineChanged(bool online);

    TTrackerControls FC;
    QLabel* FRates = nullptr; // SSPanel2
    QPointer<TMachineLink> FLink;
    TTrackerBinding FBinding;
    TSpeedTest FSpeedTest;
    TTrackerChart* FChart = nullptr;
    QAbstractButton* FStartTrack = nullptr;
    QAbstractButton* FStartTrack2 = nullptr;
    QAbstractButton* FSpeedTestBox = nullptr;
};

} // namespace qor
