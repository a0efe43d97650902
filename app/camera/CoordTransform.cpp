#include "camera/CoordTransform.h"

#include <QSize>
#include <cmath>
#include <tuple>
#include <utility>

namespace qor {

int32_t RoundEven(double v) {
    return int32_t(std::nearbyint(v)); // the default rounding mode rounds halves to even
}

void TCameraMachineMap::MapPixelToMachine() {
    if (ScaleX == 0 || ScaleY == 0) {
        ResultMachine = RefMachine;
        return;
    }
    ResultMachine.setX(RoundEven(ScaleX * (TargetPixel.x() - RefPixel.x())) + RefMachine.x());
    ResultMachine.setY(RoundEven((TargetPixel.y() - RefPixel.y()) * ScaleY) + RefMachine.y());
}

void TCameraMachineMap::ComputeScales() {
    const int dcx = CameraB.x() - CameraA.x(), dcy = CameraB.y() - CameraA.y();
    ScaleX = dcx != 0 ? double(MachineB.x() - MachineA.x()) / dcx : 0.0;
    ScaleY = dcy != 0 ? double(MachineB.y() - MachineA.y()) / dcy : 0.0;
}

QPoint TViewOrientation::ToCamera(QPoint shown, QSize shownSize) const {
    const QPoint c = FrameCentre(shownSize.width(), shownSize.height());
    int x = shown.x() - c.x(), y = shown.y() - c.y();
    // Undo the rotation (screen axes, y down: a clockwise quarter turn takes (x, y) to (-y, x)), then
    // the mirrors.
    switch (Rotation) {
    case 1:
        std::tie(x, y) = std::pair(y, -x);
        break;
    case 2:
        x = -x;
        y = -y;
        break;
    case 3:
        std::tie(x, y) = std::pair(-y, x);
        break;
    default:
        break;
    }
    if (MirrorH)
        x = -x;
    if (MirrorV)
        y = -y;
    return QPoint(c.x() + x, c.y() + y);
}

QPoint HoleCentringTarget(TCameraMachineMap& map, QSize frame, QPointF hole, QPoint carriage,
                          const TViewOrientation& view) {
    const QPoint c = FrameCentre(frame.width(), frame.height());
    const int dx = RoundEven(hole.x()) - c.x(), dy = RoundEven(hole.y()) - c.y();
    map.TargetPixel = view.ToCamera(QPoint(c.x() - dx, c.y() - dy), frame);
    map.RefPixel = view.ToCamera(c, frame);
    map.RefMachine = carriage;
    map.MapPixelToMachine();
    return map.ResultMachine;
}

} // namespace qor
