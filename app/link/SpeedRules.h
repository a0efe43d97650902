#pragma once
// How slider positions become controller values, shared by the poll cycle, the tuning tables and the
// print session: the speed value rule, the logarithmic slider rule, and the average of measured X
// speeds. UI-free.
#include <array>
#include <cstdint>

namespace qor {

// Rounds to the nearest integer, ties to even.
int64_t RoundHalfEven(double v);

// Logarithmic value of a slider (Min, Max, Position): the left end gives Max, the right end Min
// (or 1 when Min <= 0), logarithmically in between; Max == Min gives Min.
int LogSliderValue(int min, int max, int position);

// Speed value of a speed slider: in stepper mode its logarithmic value, otherwise
// round(position x 65535 x stepsPerMmX / 1 000 000) (0 while the resolution is unset). Saturated into
// 0..65535: the reports carry it in 16 bits, and a wrapped value would drive at a wrong speed.
int SpeedValue(int min, int max, int position, double stepsPerMmX, bool stepperMode);

// Frequency shown for a step period value: 1000 / value / 2 kHz, 0 when the value is not positive.
double PeriodToKHz(int value);

// Ring of the last 10 measured X speeds in mm/s. Samples are step periods in microseconds.
class TXSpeedAverage {
public:
    static constexpr int Size = 10;
    // Adds a sample (0 counts as 1); the caller skips samples while stepsPerMm is 0.
    void UpdateSpeed(uint16_t periodUs, double stepsPerMm);
    // Running sum / count, or 0 while empty or not above 2 mm/s.
    double GetAverageSpeed() const;

private:
    std::array<int64_t, Size> FRing{};
    double FSum = 0;
    int FCount = 0;
    int FIndex = 0;
};

} // namespace qor
