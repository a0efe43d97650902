#include "camera/CoordTransform.h"

#include <QSize>
#include <cmath>
#include <tuple>
#include <utility>

namespace qor {

int32_t RoundEven(double v) {
    return int32_t(std::nearbyint(v)); // the default rounding mode rounds halves to even
}

bool TCameraMachineMap::PinScaleAxes(const TViewOrientation& shown) {
    if (!ScaleAxesPending)
        return false;
    ScaleAxes = shown;
    ScaleAxesPending = false;
    return true;
}

QPointF TCameraMachineMap::PixelsToSteps(QPointF pixels, const TViewOrientation& shown) const {
    if (ScaleX == 0 || ScaleY == 0)
        return {};
    const QPointF d = (ScaleAxesPending ? shown : ScaleAxes).DeltaToShown(pixels);
    return {ScaleX * d.x(), d.y() * ScaleY};
}

void TCameraMachineMap::MapPixelToMachine(const TViewOrientation& shown) {
    if (ScaleX == 0 || ScaleY == 0) {
        ResultMachine = RefMachine;
        return;
    }
    const QPointF steps = PixelsToSteps(QPointF(TargetPixel - RefPixel), shown);
    ResultMachine = QPoint(RoundEven(steps.x()), RoundEven(steps.y())) + RefMachine;
}

void TCameraMachineMap::ComputeScales() {
    const int dcx = CameraB.x() - CameraA.x(), dcy = CameraB.y() - CameraA.y();
    ScaleX = dcx != 0 ? double(MachineB.x() - MachineA.x()) / dcx : 0.0;
    ScaleY = dcy != 0 ? double(MachineB.y() - MachineA.y()) / dcy : 0.0;
}

QPoint TViewOrientation::ToCamera(QPoint shown, QSize shownSize) const {
    // Whole pixels stay whole: the turns and mirrors only swap and negate.
    return ToCamera(QPointF(shown), shownSize).toPoint();
}

QPointF TViewOrientation::ToCamera(QPointF shown, QSize shownSize) const {
    // The panel mirrors the camera's frame, then turns it clockwise (screen axes, y down: a quarter
    // turn takes pixel (x, y) of a W x H frame to (H - 1 - y, x)). Undo the turn, then the mirrors.
    const double sw = shownSize.width(), sh = shownSize.height();
    double x = shown.x(), y = shown.y();
    switch (Rotation) {
    case 1:
        std::tie(x, y) = std::pair(y, sw - 1 - x);
        break;
    case 2:
        x = sw - 1 - x;
        y = sh - 1 - y;
        break;
    case 3:
        std::tie(x, y) = std::pair(sh - 1 - y, x);
        break;
    default:
        break;
    }
    const bool turned = Rotation == 1 || Rotation == 3;
    const double w = turned ? sh : sw, h = turned ? sw : sh; // the camera's own frame
    if (MirrorH)
        x = w - 1 - x;
    if (MirrorV)
        y = h - 1 - y;
    return {x, y};
}

QPointF TViewOrientation::DeltaToShown(QPointF camera) const {
    // The panel's order: the mirrors on the camera's frame, then the clockwise turn, which takes a
    // shift (dx, dy) to (-dy, dx).
    double x = camera.x(), y = camera.y();
    if (MirrorH)
        x = -x;
    if (MirrorV)
        y = -y;
    switch (Rotation) {
    case 1:
        return {-y, x};
    case 2:
        return {-x, -y};
    case 3:
        return {y, -x};
    default:
        return {x, y};
    }
}

QPointF CentringMove(const TCameraMachineMap& map, QSize frame, QPointF shown, const TViewOrientation& view) {
    const QPointF c = FrameCentre(frame.width(), frame.height());
    return map.PixelsToSteps(view.ToCamera(c, frame) - view.ToCamera(shown, frame), view);
}

QPoint HoleCentringTarget(TCameraMachineMap& map, QSize frame, QPointF hole, QPoint carriage,
                          const TViewOrientation& view) {
    const QPoint c = FrameCentre(frame.width(), frame.height());
    const int dx = RoundEven(hole.x()) - c.x(), dy = RoundEven(hole.y()) - c.y();
    map.TargetPixel = view.ToCamera(QPoint(c.x() - dx, c.y() - dy), frame);
    map.RefPixel = view.ToCamera(c, frame);
    map.RefMachine = carriage;
    map.MapPixelToMachine(view);
    return map.ResultMachine;
}

} // namespace qor
