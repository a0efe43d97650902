/*
 * Computes a hyperbolic acceleration curve with its mirrored deceleration, and sends the
 * acceleration half as rounded 16-bit values in chunks. Start must precede FillChunk, which
 * advances FIndex until FAccel + 1 values have gone out; Done then checks the controller's answer.
 */
#include "link/TuningUpload.h"

#include "link/SpeedRules.h"

#include <algorithm>

namespace qor {

TTuningCurve ComputeTuningCurve(int maxPeriod, int minPeriod, int accelSteps, int k) {
    TTuningCurve c;
    const double h = maxPeriod > minPeriod ? double(maxPeriod - minPeriod) : 1.0;
    c.Height = h;
    const int a = std::max(0, accelSteps);
    // Offset d: the first that brings the curve below 1 at step A.
    double d = 0, cc = 0;
    // Choosing cc this way makes the curve equal h at step 0 for each d tried. With k = 1, h = 10
    // and a = 20, the values at step a are 3.33, 2.44, 1.53 and 0.61, so d = 3. If none falls
    // below 1, d stays 1000.
    for (int i = 0; i <= 1000; ++i) {
        d = i;
        cc = 100.0 * k / (d + h);
        if (100.0 * k / (a + cc) - d < 1)
            break;
    }
    for (int j = 0; j <= a; ++j) {
        if (j == 0) {
            c.Accel.push_back({0, h});
            c.Decel.push_back({a, h});
            continue;
        }
        const double y = 100.0 * k / (cc + j) - d;
        if (y >= 0 && y <= h) {
            c.Accel.push_back({j, y});
            c.Decel.push_back({a - j, y});
        }
    }
    return c;
}

void TTuningUpload::Start(const TTuningCurve& curve, int accelSteps) {
    FAccel = std::max(0, accelSteps);
    FIndex = 0;
    FValues.clear();
    for (const TCurvePoint& p : curve.Accel)
        FValues.push_back(static_cast<int16_t>(RoundHalfEven(p.Y)));
}

bool TTuningUpload::FillChunk(TReportRecord& r) {
    if (FIndex > FAccel)
        return false;
    int n = 0;
    while (n < QOR_TUNING_CHUNK_VALUES && FIndex <= FAccel) {
        // A curve that ends below zero has fewer points than Accel + 1: the missing values are sent as 0.
        const int16_t v = FIndex < static_cast<int>(FValues.size()) ? FValues[size_t(FIndex)] : 0;
        qor_put_i16(r.data(), QOR_TUNING_VALUES + 2 * size_t(n), v);
        ++n;
        ++FIndex;
    }
    // The count is the running total, not this chunk's size. With FAccel = 40 the last chunk
    // carries 41, the smallest count that Done accepts.
    qor_put_u16(r.data(), QOR_TUNING_COUNT, static_cast<uint16_t>(FIndex));
    return true;
}

bool TTuningUpload::Done(const TReportRecord& answer) const {
    return qor_get_u16(answer.data(), QOR_TUNING_COUNT) > FAccel;
}

} // namespace qor
