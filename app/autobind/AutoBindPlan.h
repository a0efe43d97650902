#pragma once
// The plan of an automatic registration before anything moves: how the artwork first seems to lie on
// the machine (its x along the machine's X, with the sign and handedness the camera view suggests), the
// size of a frame pixel on the board, and the marker and check holes the camera can tell apart.
#include "autobind/AffineMap.h"
#include "autobind/ArtworkHoles.h"
#include "autobind/MarkerChoice.h"
#include "autobind/Registration.h"
#include "camera/CoordTransform.h"

#include <QSize>
#include <vector>

namespace qor {

struct TAutoBindPlan {
    TAffineMap Nominal; // artwork pixels to steps, before any marker
    double PixelMm = 0; // a shown frame pixel on the board
    TMarkerChoice Choice;
};

// Rotation the right-bottom marker is looked for within (degrees each way).
inline constexpr double kAutoBindArcDeg = 4;

// False when the map has no scale or no marker set can be chosen. `leftBottom` is the artwork point
// of a left-bottom marker bound already (nullptr: none).
bool PlanAutoBind(const std::vector<TArtHole>& holes, QSize image, const TArtworkScale& scale, int checks,
                  const TCameraMachineMap& map, QSize frame, const TViewOrientation& view,
                  const QPointF* leftBottom, TAutoBindPlan& out);

} // namespace qor
