/*
 * Turns step periods into whole mm/s and keeps a running sum beside the ring, so the average needs
 * no loop.
 */
#include "print/SpeedAverage.h"

#include <cmath>
#include <limits>

namespace qor {

void TSpeedAverage::UpdateSpeed(int NewSpeed, double StepsPerMmX) {
    if (NewSpeed == 0)
        NewSpeed = 1;
    const double mmPerS = std::fabs(1000000.0 / NewSpeed / StepsPerMmX);
    const double r = std::nearbyint(mmPerS); // ties to even
    const int speed = (std::isfinite(r) && r < double(std::numeric_limits<int>::max())) ? int(r) : 0;
    // Slots not yet used hold 0, so the subtraction is also right before the ring is full.
    FSum -= FRing[size_t(FIndex)];
    FRing[size_t(FIndex)] = speed;
    FSum += speed;
    if (FCount < 10)
        ++FCount;
    FIndex = (FIndex + 1) % 10;
}

double TSpeedAverage::GetAverageSpeed() const {
    if (FCount <= 0)
        return 0;
    const double avg = FSum / FCount;
    return avg > 2.0 ? avg : 0;
}

} // namespace qor
