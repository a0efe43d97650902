#pragma once
// Markers of a picture of w x h pixels lying on the table turned by `degrees`, at one step per pixel:
// the generation benchmarks warp a whole board with them.
#include "calibration/MarkerTypes.h"

#include <cmath>

namespace bench {

inline qor::TAix TurnedMarkers(int w, int h, double degrees) {
    const double a = degrees * M_PI / 180.0;
    auto cam = [&](int x, int y, qor::TPos& p) {
        p.X = static_cast<int32_t>(std::lround(1000 + x * std::cos(a) - y * std::sin(a)));
        p.Y = static_cast<int32_t>(std::lround(1000 + x * std::sin(a) + y * std::cos(a)));
    };
    qor::TAix aix{};
    aix.A.LB = {0, 0};
    aix.A.RB = {w - 1, 0};
    aix.A.LT = {0, h - 1};
    cam(0, 0, aix.B.LB);
    cam(w - 1, 0, aix.B.RB);
    cam(0, h - 1, aix.B.LT);
    return aix;
}

} // namespace bench
