#pragma once
// The arithmetic of the automatic registration: where a hole of the artwork should be on the machine
// (from the artwork's scale with one marker bound, with rotation and scale with two, the marker
// transform's exact map with three), the marker pair to bind for a hole measured between whole steps,
// and the registration error on the check holes.
#include "autobind/AffineMap.h"
#include "calibration/MarkerTypes.h"

#include <QPointF>
#include <vector>

namespace qor {

// The two scales that tie the artwork to the machine.
struct TArtworkScale {
    double ArtPxPerMm = 2400 / 25.4; // calibration image pixels per millimetre (its DPI / 25.4)
    double StepsPerMmX = 28.3;       // machine steps per millimetre
    double StepsPerMmY = 28.3;
    bool Valid() const;
    double UmPerStepX() const { return 1000 / StepsPerMmX; }
    double UmPerStepY() const { return 1000 / StepsPerMmY; }
    QPointF ToMm(QPointF steps) const { return {steps.x() / StepsPerMmX, steps.y() / StepsPerMmY}; }
    QPointF ToSteps(QPointF mm) const { return {mm.x() * StepsPerMmX, mm.y() * StepsPerMmY}; }
    // Length of a machine shift in micrometres.
    double Micrometres(QPointF steps) const;
};

// Artwork pixels to machine steps before anything is bound: the artwork's x and y axes (y upwards)
// point along the machine directions `xDir` and `yDir` (any length, in steps), at the artwork's scale.
// False when a direction is zero.
bool NominalMap(const TArtworkScale& s, QPointF xDir, QPointF yDir, TAffineMap& out);

// A marker pair as bound: artwork point and camera position.
struct TPointPair {
    QPointF Bit;
    QPointF Cam;
};

// With one marker: the nominal map moved onto it.
QPointF PredictFromOne(const TPointPair& lb, const TAffineMap& nominal, QPointF bit);
// With two markers: the rotation and scale they show (measured in millimetres, so unequal step sizes do
// not skew it), with the nominal map's handedness, or the opposite one when `flipped`.
QPointF PredictFromTwo(const TPointPair& lb, const TPointPair& rb, const TAffineMap& nominal,
                       const TArtworkScale& s, bool flipped, QPointF bit);
// With three: the exact map through the pairs (the marker transform's); false for collinear points.
bool MapFromMarkers(const TMarkerSet& m, TAffineMap& out);

// The whole-number marker pair closest to a hole at artwork point `holeBit` measured at the real camera
// position `cam`: a camera position next to it and the artwork point that lies there under `linear`
// (artwork pixels to steps), chosen so that both roundings together err least.
void BestMarkerPair(QPointF holeBit, QPointF cam, const TAffineMap& linear, TPositionMarker& bitOut,
                    TPositionMarker& camOut);

struct TRegistrationError {
    double MaxUm = 0;
    double RmsUm = 0;
    int Worst = -1; // index of the check with the largest error
    std::vector<double> Um;
};
// Measured camera positions of check holes against the map's prediction.
TRegistrationError CheckErrors(const TAffineMap& bitToCam, const std::vector<TPointPair>& checks,
                               const TArtworkScale& s);
// The marker (0 LB, 1 RB, 2 LT) that agrees least with a least-squares map through the markers and the
// checks; -1 when there are too few checks to tell.
int WorstMarker(const TPointPair markers[3], const std::vector<TPointPair>& checks, const TArtworkScale& s);

} // namespace qor
