#include "autobind/AutoBindPlan.h"

#include <algorithm>
#include <cmath>

namespace qor {

bool PlanAutoBind(const std::vector<TArtHole>& holes, QSize image, const TArtworkScale& s, int checks,
                  const TCameraMachineMap& map, QSize frame, const TViewOrientation& view,
                  const QPointF* leftBottom, TAutoBindPlan& out) {
    if (!s.Valid() || frame.isEmpty())
        return false;
    const QPointF c = FrameCentre(frame.width(), frame.height());
    // The machine directions of the shown frame's right and up (the program's own camera map).
    const QPointF right = CentringMove(map, frame, c + QPointF(1, 0), view);
    const QPointF up = CentringMove(map, frame, c + QPointF(0, -1), view);
    const double rightMm = std::hypot(right.x() / s.StepsPerMmX, right.y() / s.StepsPerMmY);
    const double upMm = std::hypot(up.x() / s.StepsPerMmX, up.y() / s.StepsPerMmY);
    if (!(rightMm > 0) || !(upMm > 0))
        return false;
    out.PixelMm = (rightMm + upMm) / 2;
    // Boards lie roughly along the machine's axes: the artwork's x along X, its y along Y. The view,
    // taken to show the board as it lies, suggests the sign of x (when its right runs along X) and the
    // handedness (mirrors change it, turns do not); the run tries the other ways where these fail.
    const double sx = std::abs(right.x()) >= std::abs(right.y()) && right.x() < 0 ? -1 : 1;
    const double hand = right.x() * up.y() - right.y() * up.x() < 0 ? -1 : 1;
    if (!NominalMap(s, {sx, 0}, {0, sx * hand}, out.Nominal))
        return false;
    const double fieldMm = std::hypot(frame.width(), frame.height()) / 2 * out.PixelMm;
    const double side = std::min(frame.width(), frame.height());
    TMarkerChoiceParams p;
    p.Image = QSizeF(image);
    p.FieldRadius = fieldMm * s.ArtPxPerMm;
    // Holes the detector can take: at least 10 pixels in radius, and well inside the frame.
    p.MinDiameter = 2 * 10 * out.PixelMm * s.ArtPxPerMm;
    p.MaxDiameter = 2 * 0.3 * side * out.PixelMm * s.ArtPxPerMm;
    p.RightAngleDeg = kAutoBindArcDeg;
    p.Checks = checks;
    p.HaveLeftBottom = leftBottom != nullptr;
    if (leftBottom)
        p.LeftBottom = *leftBottom;
    out.Choice = ChooseMarkerHoles(holes, p);
    return out.Choice.Ok(p.HaveLeftBottom);
}

} // namespace qor
