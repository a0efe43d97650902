#pragma once
// Acceleration tables of the stepper axes: the curve drawn on the tuning charts and its upload to the
// controller, chunk by chunk, Y first and then X (codes 33 and 39). UI-free.
#include "link/ReportRecords.h"

#include <functional>
#include <vector>

namespace qor {

struct TCurvePoint {
    int X;
    double Y;
};

struct TTuningCurve {
    double Height = 1;              // vertical range 0..Height
    std::vector<TCurvePoint> Accel; // acceleration series
    std::vector<TCurvePoint> Decel; // mirrored deceleration series
};

// The curve for the longest and shortest step period values, acceleration steps A and shape k.
TTuningCurve ComputeTuningCurve(int maxPeriod, int minPeriod, int accelSteps, int k);

// One axis's upload. Each chunk carries up to 25 values of the acceleration series from the running
// index on; the answer of the same code asks for the next chunk until every value up to index Accel
// has been sent.
class TTuningUpload {
public:
    void Start(const TTuningCurve& curve, int accelSteps);
    // Fills the next chunk into the record (code set by the caller). False when nothing is left.
    bool FillChunk(TReportRecord& r);
    // The controller's answer: true when the axis is done (its count is beyond the last index).
    bool Done(const TReportRecord& answer) const;
    int Index() const { return FIndex; }

private:
    std::vector<int16_t> FValues;
    int FAccel = 0;
    int FIndex = 0;
};

} // namespace qor
