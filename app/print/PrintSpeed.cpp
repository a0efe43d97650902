/*
 * Maps a slider position to a controller speed value, either along a logarithmic curve or by
 * linear scaling, and saturates the result so that extreme settings cannot wrap round.
 */
#include "print/PrintSpeed.h"

#include <algorithm>
#include <cmath>

namespace qor {

namespace {
int roundSaturated(double v, double lo, double hi) {
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(std::nearbyint(v), lo, hi));
}
} // namespace

int LogarithmicValue(int Min, int Max, int Position) {
    if (Max == Min)
        return Min;
    // Min 10, Max 1000, Position 505: d = 0.5, exponent 1 + 2 * 0.5 = 2, result 100.
    const double d = double(Max - Position) / double(Max - Min);
    const double e = Min > 0 ? std::log10(double(Min)) : 0.0;
    const double top = Max > 0 ? std::log10(double(Max)) : 0.0; // a slider never ends at or below 0
    return roundSaturated(std::pow(10.0, e + (top - e) * d), -2147483648.0, 2147483647.0);
}

int SpeedValue(int Position, int Min, int Max, int XDriveMode, double StepsPerMmX) {
    if (XDriveMode == kXDriveModeStepper)
        return std::clamp(LogarithmicValue(Min, Max, Position), 0, 65535);
    return roundSaturated(Position * 65535.0 * StepsPerMmX / 1000000.0, 0.0, 65535.0);
}

} // namespace qor
