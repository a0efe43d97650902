#include "autobind/MarkerChoice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qor {

namespace {

double Distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// No other hole reaches into the disc of `radius` around hole k.
bool Alone(const std::vector<TArtHole>& holes, size_t k, double radius) {
    for (size_t j = 0; j < holes.size(); ++j) {
        if (j != k && Distance(holes[j].Bit, holes[k].Bit) < radius + holes[j].Diameter / 2)
            return false;
    }
    return true;
}

bool SameSize(const TArtHole& a, const TArtHole& b) {
    return std::abs(a.Diameter - b.Diameter) <= 0.35 * b.Diameter;
}

// No hole of about the same size lies where the arc search for a marker at `k` seen from `from` could
// meet it first: as far from `from` (within the field) and within the arc's angle, for the marker's
// place and its three mirror images (the artwork's axes may run either way on the machine).
bool AloneOnArc(const std::vector<TArtHole>& holes, size_t k, QPointF from, double radius, double angleDeg) {
    const QPointF v0 = holes[k].Bit - from;
    const double L = std::hypot(v0.x(), v0.y());
    if (L <= 0)
        return false;
    const double halfWidth = L * std::tan(angleDeg * std::numbers::pi / 180) + radius;
    for (const QPointF v : {v0, QPointF(v0.x(), -v0.y()), QPointF(-v0.x(), v0.y()), -v0}) {
        const QPointF u = v / L;
        for (size_t j = 0; j < holes.size(); ++j) {
            if (j == k || !SameSize(holes[j], holes[k]))
                continue;
            const QPointF w = holes[j].Bit - from;
            const double along = w.x() * u.x() + w.y() * u.y();
            const double across = w.x() * u.y() - w.y() * u.x();
            if (std::abs(along - L) < radius && std::abs(across) < halfWidth)
                return false;
        }
    }
    return true;
}

// No hole of about the same size near the mirror image of hole k across the line from `a` to `b`
// (where the other handedness would look for it).
bool AloneInMirror(const std::vector<TArtHole>& holes, size_t k, QPointF a, QPointF b, double radius) {
    const QPointF d = b - a;
    const double L2 = d.x() * d.x() + d.y() * d.y();
    if (L2 <= 0)
        return false;
    const QPointF w = holes[k].Bit - a;
    const QPointF foot = a + d * ((w.x() * d.x() + w.y() * d.y()) / L2);
    const QPointF image = 2 * foot - holes[k].Bit;
    for (size_t j = 0; j < holes.size(); ++j) {
        if (j != k && SameSize(holes[j], holes[k]) && Distance(holes[j].Bit, image) < 1.5 * radius)
            return false;
    }
    return true;
}

int Nearest(const std::vector<int>& candidates, const std::vector<TArtHole>& holes, QPointF corner,
            const std::vector<int>& taken) {
    int best = -1;
    double bestD = std::numeric_limits<double>::max();
    for (int k : candidates) {
        if (std::find(taken.begin(), taken.end(), k) != taken.end())
            continue;
        const double d = Distance(holes[size_t(k)].Bit, corner);
        if (d < bestD) {
            bestD = d;
            best = k;
        }
    }
    return best;
}

} // namespace

TMarkerChoice ChooseMarkerHoles(const std::vector<TArtHole>& holes, const TMarkerChoiceParams& p) {
    TMarkerChoice c;
    const double W = p.Image.width(), H = p.Image.height();
    std::vector<int> usable;
    for (size_t k = 0; k < holes.size(); ++k) {
        const TArtHole& h = holes[k];
        if (h.Diameter < p.MinDiameter || h.Diameter > p.MaxDiameter)
            continue;
        if (h.Bit.x() < 0 || h.Bit.y() < 0 || h.Bit.x() > W - 1 || h.Bit.y() > H - 1)
            continue;
        if (Alone(holes, k, p.FieldRadius))
            usable.push_back(int(k));
    }
    std::vector<int> taken;
    QPointF lb = p.LeftBottom;
    if (!p.HaveLeftBottom) {
        c.LB = Nearest(usable, holes, {0, 0}, taken);
        if (c.LB < 0)
            return c;
        taken.push_back(c.LB);
        lb = holes[size_t(c.LB)].Bit;
    }
    // Far apart: each of the other two at least a quarter of the picture's side away along its axis.
    std::vector<int> right, top, arc;
    for (int k : usable) {
        const QPointF d = holes[size_t(k)].Bit - lb;
        if (d.x() >= W / 4 && std::abs(d.y()) < d.x())
            right.push_back(k);
        if (d.y() >= H / 4 && std::abs(d.x()) < d.y())
            top.push_back(k);
    }
    for (int k : right) {
        if (AloneOnArc(holes, size_t(k), lb, p.FieldRadius, p.RightAngleDeg))
            arc.push_back(k);
    }
    c.RB = Nearest(arc.empty() ? right : arc, holes, {W - 1, 0}, taken);
    if (c.RB < 0)
        return c;
    taken.push_back(c.RB);
    std::vector<int> mirrorFree;
    for (int k : top) {
        if (AloneInMirror(holes, size_t(k), lb, holes[size_t(c.RB)].Bit, p.FieldRadius))
            mirrorFree.push_back(k);
    }
    c.LT = Nearest(mirrorFree.empty() ? top : mirrorFree, holes, {0, H - 1}, taken);
    if (c.LT >= 0)
        taken.push_back(c.LT);
    if (!c.Ok(p.HaveLeftBottom))
        return c;
    // Check holes: the one nearest the right-top corner, then each the farthest from all chosen.
    std::vector<QPointF> chosen{lb, holes[size_t(c.RB)].Bit, holes[size_t(c.LT)].Bit};
    const int want = std::clamp(p.Checks, 0, 4);
    if (want > 0) {
        const int first = Nearest(usable, holes, {W - 1, H - 1}, taken);
        if (first >= 0) {
            c.Checks.push_back(first);
            taken.push_back(first);
            chosen.push_back(holes[size_t(first)].Bit);
        }
    }
    while (int(c.Checks.size()) < want) {
        int best = -1;
        double bestD = 0;
        for (int k : usable) {
            if (std::find(taken.begin(), taken.end(), k) != taken.end())
                continue;
            double d = std::numeric_limits<double>::max();
            for (QPointF q : chosen)
                d = std::min(d, Distance(holes[size_t(k)].Bit, q));
            if (d > bestD) {
                bestD = d;
                best = k;
            }
        }
        if (best < 0)
            break;
        c.Checks.push_back(best);
        taken.push_back(best);
        chosen.push_back(holes[size_t(best)].Bit);
    }
    return c;
}

} // namespace qor
