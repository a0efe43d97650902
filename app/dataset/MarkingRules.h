#pragma once
// How right-button gestures on a frozen frame edit its circles: a press near a circle removes it; a
// drag draws a circle on the press and release points as ends of a diameter, which replaces every
// circle it overlaps once it is larger than 1.5 pixels.
#include "dataset/DatasetLabels.h"

#include <QList>
#include <QPointF>

namespace qor {

// Index of the first circle whose centre is closer to `at` than its radius + 5 pixels; -1 for none.
int CircleHitAt(const QList<TImageDataPoint>& points, QPointF at);
// The circle with `from` and `to` as the ends of a diameter (class 0).
TImageDataPoint CircleOnDiameter(QPointF from, QPointF to);
// Whether a drawn circle is kept.
bool CircleLargeEnough(const TImageDataPoint& drawn);
// Indices of the circles `drawn` overlaps (centres closer than the sum of the radii), last first.
QList<int> CirclesOverlapping(const QList<TImageDataPoint>& points, const TImageDataPoint& drawn);

} // namespace qor
