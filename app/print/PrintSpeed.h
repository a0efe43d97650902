#pragma once
// How slider positions become controller speed values. The X drive in mode 3 (stepper) takes a
// logarithmic period value; the other drive modes take the position scaled by the X steps per
// millimetre. Shared with the axis settings and tuning pages.
#include <cstdint>

namespace qor {

constexpr int kXDriveModeStepper = 3;

// Slider with minimum Min, maximum Max at position P: Max at the left end, Min (or 1 when Min <= 0) at
// the right end, logarithmically in between. Rounded to nearest, ties to even.
int LogarithmicValue(int Min, int Max, int Position);

// Speed value of a slider: the logarithmic value in stepper mode, else
// round(Position x 65535 x StepsPerMmX / 1 000 000); saturated into 0..65535.
int SpeedValue(int Position, int Min, int Max, int XDriveMode, double StepsPerMmX);

} // namespace qor
