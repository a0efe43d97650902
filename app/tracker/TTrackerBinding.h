#pragma once
// The main window's side of the tracker monitor: creating and freeing it with "Старт трекера",
// handing it the setting records while it runs, copying its four series for the chart, and the
// report rates of the one-second tick. No widgets: the controller reads the controls and shows the
// results.
#include "vigil/Vigil.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace qor {

class TTrackerBinding {
public:
    TTrackerBinding();
    ~TTrackerBinding(); // frees a running monitor
    TTrackerBinding(const TTrackerBinding&) = delete;
    TTrackerBinding& operator=(const TTrackerBinding&) = delete;

    bool Running() const { return FMonitor != nullptr; }

    // CheckBoxStartTrackClick: checked with a bridge-driven X starts the monitor with the steps per
    // millimetre of X; unchecked stops a running monitor (in any X mode, so none is left behind).
    // Checking in stepper mode starts nothing.
    void StartTrackClick(bool checked, int storedXMode, double stepsPerMmX);
    void Stop();

    // DLLWriteHID: true when the monitor took the record, false when none runs.
    bool Write(const uint8_t* record);

    // Copies the monitor's four series (1: speed backwards, 2: speed forwards, 3: power backwards,
    // 4: power forwards). False when nothing was copied: without a monitor the series are then
    // empty; while a copy is already running the previous copy is kept. Stop empties them too.
    bool CopySeries();
    const std::vector<VigilPoint>& Series(int number) const { return FSeries[size_t(number - 1)]; }
    // The largest speed of the last copy, 0 when both speed series are empty.
    double MaxSpeed() const;

    // Rate tick: F_FPS := the counter, counter := 0. Returns the new F_FPS.
    int RateTick(int& fpsCounter);
    int F_FPS = 0;
    // "Global FPS: <twice the monitor's answer rate>, Local FPS: <F_FPS>".
    QString RatesText() const;

    // Status texts.
    static QString MaxSpeedText(double maxSpeed);
    static QString SpeedTestText(bool running, int fps);

private:
    void clearSeries();

    TDataModule3* FMonitor = nullptr;
    std::array<std::vector<VigilPoint>, 4> FBuffers;
    std::array<std::vector<VigilPoint>, 4> FSeries;
};

} // namespace qor
