#pragma once
// Which artwork holes the automatic registration binds and checks: three markers far apart near the
// left-bottom, right-bottom and left-top corners, each alone within the camera's field (so the hole the
// camera finds there can only be that one), and a few check holes spread over the rest of the board.
#include "autobind/ArtworkHoles.h"

#include <QSizeF>
#include <vector>

namespace qor {

struct TMarkerChoiceParams {
    QSizeF Image;           // calibration image, pixels
    double FieldRadius = 0; // no other hole may lie within this distance of a marker (pixels)
    double MinDiameter = 0; // holes the camera can centre on (pixels)
    double MaxDiameter = 1e9;
    double RightAngleDeg = 5;    // the right-bottom marker is looked for on an arc of this half-angle
    int Checks = 2;              // check holes wanted (as many as there are, up to this)
    bool HaveLeftBottom = false; // the left-bottom marker is bound already, at LeftBottom
    QPointF LeftBottom;
};

struct TMarkerChoice {
    int LB = -1, RB = -1, LT = -1; // hole indices; LB stays -1 when it is bound already
    std::vector<int> Checks;
    bool Ok(bool haveLeftBottom) const { return (haveLeftBottom || LB >= 0) && RB >= 0 && LT >= 0; }
};

TMarkerChoice ChooseMarkerHoles(const std::vector<TArtHole>& holes, const TMarkerChoiceParams& p);

} // namespace qor
