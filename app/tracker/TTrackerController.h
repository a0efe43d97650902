#pragma once
// The tracker monitor and the link speed test in the main window: "Старт трекера" on both tracker
// pages, the chart "Монитор" on the bridge tracker page, the setting records routed through the
// monitor while it runs, the maximum speed in SSPanel3, the rates in SSPanel2 (TimerSeppedTest) and
// the speed test of the page "Транспорт". It finds its controls by object name under the main
// window and hooks itself into the machine link.
//
// Wiring (hub), after the machine link and the pages exist:
//   FTracker = new TTrackerController(this, FLink, this);
//   FTracker->ConnectEvents(FEvents);   // "Старт трекера" works only on line
// and `delete FTracker` before the link and the emulated controller go.
#include "tracker/TSpeedTest.h"
#include "tracker/TTrackerBinding.h"

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QLabel;
class QTimer;
class QWidget;

namespace qor {

class TMachineLink;
class TProgramEvents;
class TTrackerChart;

class TTrackerController : public QObject {
    Q_OBJECT
public:
    TTrackerController(QWidget* mainWindow, TMachineLink* link, QObject* parent = nullptr);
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
    template <class T>
    T* find(const char* name) const;
    bool route(const uint8_t* record);
    void placeChart();
    QLabel* rates();
    void onlineChanged(bool online);

    QWidget* FMain;
    QPointer<TMachineLink> FLink;
    TTrackerBinding FBinding;
    TSpeedTest FSpeedTest;
    TTrackerChart* FChart = nullptr;
    QAbstractButton* FStartTrack = nullptr;
    QAbstractButton* FStartTrack2 = nullptr;
    QAbstractButton* FSpeedTestBox = nullptr;
};

} // namespace qor
