/*
 * Builds flash outlines and the areas an aperture sweeps, all in millimetres. The flash builders
 * know nothing of the aperture transformation; the stroke functions take it from the StrokeFrame
 * and place the result at the path's end points. An arc that turns through no angle becomes a line
 * stroke, and an arc drawn with a non-round aperture becomes a chain of them. A zero-length stroke
 * of an aperture smaller than a pixel becomes a pixel square.
 */
#include "ApertureShapes.h"
#include "Text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>

namespace rastra {

namespace {
constexpr double kPi = std::numbers::pi;

// A line narrower than one output pixel, a zero-size one included, is drawn one pixel wide so that it
// does not break up between pixel centres (its width stays within one pixel).
double lineWidth(double w, const StrokeFrame& f) {
    return w < f.onePixelMm ? f.onePixelMm : w;
}

} // namespace

Shape rectShape(double cx, double cy, double w, double h) {
    return Shape::convex({Pt{cx - w / 2, cy - h / 2}, Pt{cx + w / 2, cy - h / 2}, Pt{cx + w / 2, cy + h / 2},
                          Pt{cx - w / 2, cy + h / 2}});
}

// The radius is half the shorter side and the end centres lie on the longer axis: 3 by 1 gives
// centres at x = -1 and x = 1 with radius 0.5, so the total length is 3 again.
Shape obroundShape(double w, double h) {
    if (w > h)
        return Shape::capsule(Pt{-(w - h) / 2, 0}, Pt{(w - h) / 2, 0}, h / 2);
    if (h > w)
        return Shape::capsule(Pt{0, -(h - w) / 2}, Pt{0, (h - w) / 2}, w / 2);
    return Shape::circle(Pt{0, 0}, w / 2);
}

std::vector<Pt> regularPolygon(Pt c, double diameter, int n, double rotDeg) {
    std::vector<Pt> v;
    v.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double a = (rotDeg + 360.0 * k / n) * kPi / 180.0;
        v.push_back(Pt{c.x + diameter / 2 * std::cos(a), c.y + diameter / 2 * std::sin(a)});
    }
    return v;
}

bool belowOnePixel(const Aperture& ap, const StrokeFrame& f) {
    // For R and O the longer side decides, so a long thin aperture is not shrunk to a dot.
    double size = 0;
    switch (ap.type) {
    case 'C':
    case 'P':
        size = ap.d[0];
        break;
    case 'R':
    case 'O':
        size = std::max(ap.d[0], ap.d[1]);
        break;
    default:
        return false;
    }
    return size * f.scale < f.onePixelMm;
}

Shape pixelDot(Pt p, const StrokeFrame& f) {
    const Pt px = f.toPixels.apply(p);
    // Offset in pixels from p to the centre of its pixel: (10.2, 7.9) gives (0.3, -0.4). pixelX
    // and pixelY then turn it back into millimetres.
    const Pt toCentre{std::floor(px.x) + 0.5 - px.x, std::floor(px.y) + 0.5 - px.y};
    const Pt c = p + f.pixelX * toCentre.x + f.pixelY * toCentre.y;
    const Pt hx = f.pixelX * 0.5, hy = f.pixelY * 0.5;
    return Shape::convex({c - hx - hy, c + hx - hy, c + hx + hy, c - hx + hy});
}

Shape strokeLine(const Aperture& ap, Pt p, Pt q, const StrokeFrame& f) {
    // A thinner round end could fall between pixel centres and leave nothing.
    if (p == q && belowOnePixel(ap, f))
        return pixelDot(p, f);
    const Affine& m = f.linear;
    switch (ap.type) {
    case 'C':
        return Shape::capsule(p, q, lineWidth(ap.d[0] * f.scale, f) / 2);
    case 'R':
    case 'P': {
        std::vector<Pt> v;
        if (ap.type == 'R') {
            // The minimum applies to the scaled side, but m scales the corners again below, so the
            // scale is divided out here.
            const double w = lineWidth(ap.d[0] * f.scale, f) / f.scale;
            const double h = lineWidth(ap.d[1] * f.scale, f) / f.scale;
            v = {Pt{-w / 2, -h / 2}, Pt{w / 2, -h / 2}, Pt{w / 2, h / 2}, Pt{-w / 2, h / 2}};
        } else {
            v = regularPolygon(Pt{0, 0}, lineWidth(ap.d[0] * f.scale, f) / f.scale, static_cast<int>(ap.d[1]),
                               ap.d[2]);
        }
        std::vector<Pt> all;
        for (Pt k : v) {
            const Pt t = m.applyLinear(k);
            all.push_back(p + t);
            all.push_back(q + t);
        }
        // The area swept by a convex shape is the hull of its corners at both ends.
        return Shape::convex(convexHull(std::move(all)));
    }
    case 'O': {
        const double w = ap.d[0], h = ap.d[1];
        // The radius goes straight into the result and so carries the scale itself; the end
        // centres get theirs from m.
        const double r = lineWidth(std::min(w, h) * f.scale, f) / 2;
        const Pt k1 = m.applyLinear(w > h ? Pt{-(w - h) / 2, 0} : Pt{0, -(h - w) / 2});
        const Pt k2 = m.applyLinear(w > h ? Pt{(w - h) / 2, 0} : Pt{0, (h - w) / 2});
        if (k1 == k2)
            return Shape::capsule(p, q, r);
        // The sweep of an obround is its outline at both ends, the round-ended tracks of its two
        // end centres, and the parallelogram between those tracks.
        Shape s = Shape::composite();
        s.addKid(Shape::capsule(p + k1, p + k2, r), true);
        s.addKid(Shape::capsule(q + k1, q + k2, r), true);
        s.addKid(Shape::capsule(p + k1, q + k1, r), true);
        s.addKid(Shape::capsule(p + k2, q + k2, r), true);
        s.addKid(Shape::convex({p + k1, p + k2, q + k2, q + k1}), true);
        return s;
    }
    default:
        return Shape::convex({}); // macros and blocks cannot stroke: no image
    }
}

Shape strokeArc(const Aperture& ap, const ArcPath& a, Pt p, Pt q, const StrokeFrame& f) {
    if (a.sweep == 0)
        return strokeLine(ap, p, q, f);
    if (ap.type == 'C') {
        const double r = lineWidth(ap.d[0] * f.scale, f) / 2;
        if (!(r > 0))
            return Shape::convex({});
        return roundArcStroke(a.c, a.r0, a.r1, a.a0, a.sweep, r, p, q, f.tolMm);
    }
    std::vector<Pt> path;
    appendArc(path, a.c, a.r0, a.r1, a.a0, a.sweep, f.tolMm, true);
    // The computed ends may differ from p and q by rounding; the exact points keep the stroke
    // joined to its neighbours.
    path.front() = p;
    path.back() = q;
    Shape s = Shape::composite();
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        s.addKid(strokeLine(ap, path[i], path[i + 1], f), true);
    return s;
}

} // namespace rastra
