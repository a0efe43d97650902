/*
 * Turns slider positions into controller values and averages measured speeds. The slider rules
 * round through RoundHalfEven, which saturates instead of overflowing, and SpeedValue picks the
 * logarithmic or the linear rule before clamping to 16 bits. TXSpeedAverage keeps its own ring, so
 * an average covers at most the ten newest samples.
 */
#include "link/SpeedRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qor {

int64_t RoundHalfEven(double v) {
    if (!std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v); // default rounding mode: to nearest, ties to even
    // As a double the int64 maximum becomes 2^63, which int64 cannot hold, so equality must
    // saturate too: the cast below would be undefined.
    if (r >= static_cast<double>(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

int LogSliderValue(int min, int max, int position) {
    if (max == min)
        return min;
    // For a 20..5000 slider, position 20 gives d = 1 and the value 5000; position 5000 gives d = 0
    // and 20.
    const double d = static_cast<double>(max - position) / static_cast<double>(max - min);
    const double e = min > 0 ? std::log10(static_cast<double>(min)) : 0.0;
    const double top = max > 0 ? std::log10(static_cast<double>(max)) : 0.0;
    return static_cast<int>(RoundHalfEven(std::pow(10.0, e + (top - e) * d)));
}

int SpeedValue(int min, int max, int position, double stepsPerMmX, bool stepperMode) {
    const int64_t v = stepperMode ? LogSliderValue(min, max, position)
                                  : RoundHalfEven(position * 65535.0 * stepsPerMmX / 1000000.0);
    return static_cast<int>(std::clamp<int64_t>(v, 0, 65535));
}

double PeriodToKHz(int value) {
    return value > 0 ? 1000.0 / value / 2.0 : 0.0;
}

void TXSpeedAverage::UpdateSpeed(uint16_t periodUs, double stepsPerMm) {
    const double period = periodUs == 0 ? 1.0 : periodUs;
    const int64_t speed = RoundHalfEven(std::fabs(1000000.0 / period / stepsPerMm));
    // Unfilled slots hold 0, so taking out the replaced slot is also right before the ring is
    // full.
    FSum -= static_cast<double>(FRing[static_cast<size_t>(FIndex)]);
    FRing[static_cast<size_t>(FIndex)] = speed;
    FSum += static_cast<double>(speed);
    if (FCount < Size)
        ++FCount;
    FIndex = (FIndex + 1) % Size;
}

double TXSpeedAverage::GetAverageSpeed() const {
    if (FCount == 0)
        return 0;
    const double avg = FSum / FCount;
    return avg > 2.0 ? avg : 0;
}

} // namespace qor
