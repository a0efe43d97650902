#pragma once
// Three bound markers on a right triangle, image and camera points alike: what a print needs besides
// the transform's results, for tests that set those results themselves.
#include "calibration/MarkerTypes.h"

namespace qortest {

inline void BindMarkers(qor::TMarkerSet& m) {
    m.LB = {{0, 0}, {0, 0}, true};
    m.RB = {{1000, 0}, {1000, 0}, true};
    m.LT = {{0, 1000}, {0, 1000}, true};
}

} // namespace qortest
