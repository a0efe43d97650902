#pragma once
// Rules of moving and resizing a layer with the mouse, kept apart from the widget: which grip of the
// layer lies under the pointer, and the layer's rectangle after a drag.
#include <QPoint>
#include <QRect>
#include <QRectF>

enum TLayerGrip { lgNone, lgBody, lgTopLeft, lgTopRight, lgBottomLeft, lgBottomRight };

// Grip of a layer shown at screenRect under the screen position: a corner within radius pixels,
// else the body when inside, else none.
TLayerGrip LayerGripAt(const QRectF& screenRect, QPointF position, double radius);

// The layer's canvas rectangle after dragging grip by canvasDelta from the start rectangle: the body
// moves the layer, a corner resizes it with the opposite corner fixed, never below 1 x 1.
QRect DraggedLayerRect(const QRect& start, TLayerGrip grip, QPoint canvasDelta);
