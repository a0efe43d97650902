#pragma once
// Whether a marker set can place a print image on the machine: the session refuses a print whose rows
// would not land where the artwork lies (no transform, markers unbound or on one line, a zero or
// broken scale, every row on one machine row), so nothing reaches the controller. UI-free.
#include "calibration/MarkerTypes.h"

namespace qor {

// The dictionary id of the reason a print of width x height pixels cannot be placed, or nullptr when
// it can.
const char* PrintPlacementFault(const TMarkerSet& markers, int width, int height);

} // namespace qor
