#pragma once
// Average X speed in mm/s over the last ten speed samples (step periods in microseconds reported by
// the controller). The ring is never cleared: the average spans prints and the poll cycle, which both
// feed it.
#include <array>

namespace qor {

class TSpeedAverage {
public:
    // NewSpeed: step period in microseconds (0 counts as 1); StepsPerMmX: X steps per millimetre.
    void UpdateSpeed(int NewSpeed, double StepsPerMmX);
    // Running sum / count when that is above 2.0 mm/s, else 0.
    double GetAverageSpeed() const;

private:
    std::array<int, 10> FRing{};
    double FSum = 0;
    int FCount = 0;
    int FIndex = 0;
};

} // namespace qor
