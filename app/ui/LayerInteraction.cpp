/*
 * Turns a pointer position into a grip and a drag into a new rectangle, without keeping state.
 * LayerGripAt works in screen pixels, DraggedLayerRect in canvas pixels, so the caller converts
 * the movement between the two.
 */
#include "ui/LayerInteraction.h"

#include <QLineF>

TLayerGrip LayerGripAt(const QRectF& screenRect, QPointF position, double radius) {
    const struct {
        QPointF Corner;
        TLayerGrip Grip;
    } corners[] = {{screenRect.topLeft(), lgTopLeft},
                   {screenRect.topRight(), lgTopRight},
                   {screenRect.bottomLeft(), lgBottomLeft},
                   {screenRect.bottomRight(), lgBottomRight}};
    // Corners go before the body, so they can be caught from slightly outside; on a tiny layer
    // where several match, the first in the table wins.
    for (const auto& c : corners)
        if (qAbs(position.x() - c.Corner.x()) <= radius && qAbs(position.y() - c.Corner.y()) <= radius)
            return c.Grip;
    return screenRect.contains(position) ? lgBody : lgNone;
}

QRect DraggedLayerRect(const QRect& start, TLayerGrip grip, QPoint canvasDelta) {
    // Edges as exclusive coordinates, so that a width is simply right - left.
    int left = start.x();
    int top = start.y();
    int right = start.x() + start.width();
    int bottom = start.y() + start.height();
    switch (grip) {
    case lgBody:
        return start.translated(canvasDelta);
    case lgTopLeft:
        // The moving edge stops one pixel short of the fixed one. Start (10, 20) sized 30 x 40
        // dragged by (50, 5): left is min(60, 39) = 39 and top is 25, giving 1 x 35 at (39, 25).
        left = qMin(left + canvasDelta.x(), right - 1);
        top = qMin(top + canvasDelta.y(), bottom - 1);
        break;
    case lgTopRight:
        right = qMax(right + canvasDelta.x(), left + 1);
        top = qMin(top + canvasDelta.y(), bottom - 1);
        break;
    case lgBottomLeft:
        left = qMin(left + canvasDelta.x(), right - 1);
        bottom = qMax(bottom + canvasDelta.y(), top + 1);
        break;
    case lgBottomRight:
        right = qMax(right + canvasDelta.x(), left + 1);
        bottom = qMax(bottom + canvasDelta.y(), top + 1);
        break;
    case lgNone:
        return start;
    }
    return QRect(left, top, right - left, bottom - top);
}
