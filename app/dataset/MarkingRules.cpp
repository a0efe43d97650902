#include "dataset/MarkingRules.h"

#include <cmath>

namespace qor {

namespace {
double distance(double ax, double ay, double bx, double by) {
    return std::hypot(ax - bx, ay - by);
}
} // namespace

int CircleHitAt(const QList<TImageDataPoint>& points, QPointF at) {
    for (int i = 0; i < points.size(); ++i)
        if (distance(points[i].CenterX, points[i].CenterY, at.x(), at.y()) < points[i].Radius + 5)
            return i;
    return -1;
}

TImageDataPoint CircleOnDiameter(QPointF from, QPointF to) {
    TImageDataPoint p;
    p.CenterX = (from.x() + to.x()) / 2;
    p.CenterY = (from.y() + to.y()) / 2;
    p.Radius = distance(from.x(), from.y(), to.x(), to.y()) / 2;
    return p;
}

bool CircleLargeEnough(const TImageDataPoint& drawn) {
    return drawn.Radius > 1.5;
}

QList<int> CirclesOverlapping(const QList<TImageDataPoint>& points, const TImageDataPoint& drawn) {
    QList<int> hits;
    for (int i = int(points.size()) - 1; i >= 0; --i)
        if (distance(points[i].CenterX, points[i].CenterY, drawn.CenterX, drawn.CenterY) <
            points[i].Radius + drawn.Radius)
            hits << i;
    return hits;
}

} // namespace qor
