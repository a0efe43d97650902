/*
 * Provides plane geometry for drawing: boxes, affine maps, shapes built from circles, capsules,
 * outlines and nested dark or clear kids, and arcs turned into points. resolveArc turns an arc's
 * end points and centre offset into centre, radii, start angle and sweep, the values that
 * appendArc and roundArcStroke take. Curves become points through appendArc, which gets its
 * segment count from arcSegments and a tolerance. transform keeps circles and capsules exact where
 * the map allows it and otherwise replaces them by such outlines. The functions share no mutable
 * state.
 */
#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace rastra {

namespace {
constexpr double kPi = std::numbers::pi;
// Caps one arc at 65536 segments, which bounds the points made for a huge radius or a tiny
// tolerance.
constexpr int kMaxArcSegments = 1 << 16;
} // namespace

void Box::add(Pt p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
}

void Box::add(const Box& o) {
    if (o.empty())
        return;
    x0 = std::min(x0, o.x0);
    y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1);
    y1 = std::max(y1, o.y1);
}

void Box::addCircle(Pt c, double r) {
    add(Pt{c.x - r, c.y - r});
    add(Pt{c.x + r, c.y + r});
}

Box Box::shifted(Pt d) const {
    if (empty())
        return *this;
    return Box{x0 + d.x, y0 + d.y, x1 + d.x, y1 + d.y};
}

// The result applies this map first and n second. Order matters: scaling by 2, then moving by 5
// gives tx = 5; the reverse gives tx = 10.
Affine Affine::then(const Affine& n) const {
    Affine r;
    r.a = n.a * a + n.b * c;
    r.b = n.a * b + n.b * d;
    r.c = n.c * a + n.d * c;
    r.d = n.c * b + n.d * d;
    r.tx = n.a * tx + n.b * ty + n.tx;
    r.ty = n.c * tx + n.d * ty + n.ty;
    return r;
}

// True when the matrix columns are equally long and perpendicular, so circles stay circles.
// Mirroring passes, since the determinant's sign is not tested. scale is written only on success.
bool Affine::isSimilarity(double* scale) const {
    const double l1 = std::hypot(a, c);
    const double l2 = std::hypot(b, d);
    const double dot = a * b + c * d;
    const double tol = 1e-9 * std::max(l1, l2);
    // The dot product grows with the square of the length, hence the second length factor.
    if (std::fabs(l1 - l2) > tol || std::fabs(dot) > tol * std::max(l1, l2))
        return false;
    if (scale)
        *scale = l1;
    return true;
}

Affine Affine::translation(Pt v) {
    return Affine{1, 0, 0, 1, v.x, v.y};
}

Affine Affine::rotationDeg(double deg) {
    // Exact values for the right angles so that rotated rectangles keep exact corners.
    double c = 0, s = 0;
    // fmod keeps the sign, so -90 stays -90 here and becomes 270 on the next line, which reaches
    // an exact branch.
    const double m = std::fmod(deg, 360.0);
    const double k = m < 0 ? m + 360.0 : m;
    if (k == 0) {
        c = 1;
    } else if (k == 90) {
        s = 1;
    } else if (k == 180) {
        c = -1;
    } else if (k == 270) {
        s = -1;
    } else {
        const double rad = deg * kPi / 180.0;
        c = std::cos(rad);
        s = std::sin(rad);
    }
    return Affine{c, -s, s, c, 0, 0};
}

Affine Affine::scaling(double sx, double sy) {
    return Affine{sx, 0, 0, sy, 0, 0};
}

Shape Shape::circle(Pt c, double r) {
    Shape s;
    s.kind = Kind::Circle;
    s.a = c;
    s.r = r;
    return s;
}

Shape Shape::capsule(Pt a, Pt b, double r) {
    if (a == b)
        return circle(a, r);
    Shape s;
    s.kind = Kind::Capsule;
    s.a = a;
    s.b = b;
    s.r = r;
    return s;
}

// Points are taken as given; convexity is the caller's duty.
Shape Shape::convex(std::vector<Pt> pts) {
    Shape s;
    s.kind = Kind::Convex;
    s.pts = std::move(pts);
    return s;
}

Shape Shape::polygon(std::vector<Pt> pts, std::vector<std::uint32_t> ends, bool evenOdd) {
    Shape s;
    s.kind = Kind::Polygon;
    s.pts = std::move(pts);
    s.ends = std::move(ends);
    s.evenOdd = evenOdd;
    return s;
}

Shape Shape::composite() {
    Shape s;
    s.kind = Kind::Composite;
    return s;
}

// kids and kidDark must grow together, because bounds and isVoid read both with one index.
void Shape::addKid(Shape s, bool dark) {
    kids.push_back(std::move(s));
    kidDark.push_back(dark ? 1 : 0);
}

std::size_t Shape::weight() const {
    std::size_t w = 10 + pts.size() + ends.size() / 4;
    for (const auto& k : kids)
        w += k.weight();
    return w;
}

// A relative estimate in integers: a composite of 8 circles costs 1 + 64 / 8 + 8 = 17.
std::size_t Shape::rowCost() const {
    switch (kind) {
    case Kind::Circle:
        return 1;
    case Kind::Capsule:
        return 3;
    case Kind::Convex:
        return 1 + pts.size() / 4;
    case Kind::Polygon:
        return 4; // active edges only; the edge table is paid once
    case Kind::Composite: {
        // Each kid merges its spans into the running list, which grows with the kids before it.
        std::size_t c = 1 + kids.size() * kids.size() / 8;
        for (const auto& k : kids)
            c += k.rowCost();
        return c;
    }
    }
    return 1;
}

Box bounds(const Shape& s) {
    Box b;
    switch (s.kind) {
    case Kind::Circle:
        b.addCircle(s.a, s.r);
        break;
    case Kind::Capsule:
        b.addCircle(s.a, s.r);
        b.addCircle(s.b, s.r);
        break;
    case Kind::Convex:
    case Kind::Polygon:
        for (Pt p : s.pts)
            b.add(p);
        break;
    case Kind::Composite:
        // Clear kids are left out, as they add no dark area.
        for (std::size_t i = 0; i < s.kids.size(); ++i)
            if (s.kidDark[i])
                b.add(bounds(s.kids[i]));
        break;
    }
    return b;
}

bool isVoid(const Shape& s) {
    switch (s.kind) {
    case Kind::Circle:
    case Kind::Capsule:
        // Written as a negation so that a NaN radius counts as void too.
        return !(s.r > 0);
    case Kind::Convex:
    case Kind::Polygon: {
        if (s.pts.size() < 3)
            return true;
        const Box b = bounds(s);
        return !(b.x1 > b.x0 && b.y1 > b.y0);
    }
    case Kind::Composite:
        for (std::size_t i = 0; i < s.kids.size(); ++i)
            if (s.kidDark[i] && !isVoid(s.kids[i]))
                return false;
        return true;
    }
    return true;
}

// A chord of angle step strays from its arc by r * (1 - cos(step / 2)); setting that to tol gives
// the step. With r = 10 and tol = 0.1 the step is about 0.283, so a full circle takes 23 segments.
int arcSegments(double r, double sweep, double tol) {
    const double a = std::fabs(sweep);
    if (!(a > 0) || !(r > 0))
        return 1;
    double step = 0;
    if (tol >= r)
        step = kPi / 2;
    else
        step = 2.0 * std::acos(1.0 - tol / r);
    // Reached when tol is 0 or so small that 1 - tol / r rounds to 1; dividing by step would fail.
    if (!(step > 0))
        return kMaxArcSegments;
    const double n = std::ceil(a / step);
    if (!(n < kMaxArcSegments))
        return kMaxArcSegments;
    return std::max(1, static_cast<int>(n));
}

// The radius runs linearly from r0 to r1, so ends at slightly different distances from the centre
// are both met. Pass includeStart as false when out already ends with the start point.
void appendArc(std::vector<Pt>& out, Pt c, double r0, double r1, double a0, double sweep, double tol,
               bool includeStart) {
    const int n = arcSegments(std::max(r0, r1), sweep, tol);
    for (int i = includeStart ? 0 : 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double ang = a0 + sweep * t;
        const double r = r0 + (r1 - r0) * t;
        out.push_back(Pt{c.x + r * std::cos(ang), c.y + r * std::sin(ang)});
    }
}

// Monotone chain: sort by x then y, build the lower chain, then the upper one back to the start.
// The <= 0 test drops collinear points, so points on one line leave just their two extremes.
std::vector<Pt> convexHull(std::vector<Pt> p) {
    std::sort(p.begin(), p.end(), [](Pt u, Pt v) { return u.x < v.x || (u.x == v.x && u.y < v.y); });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3)
        return p;
    auto cross = [](Pt o, Pt u, Pt v) { return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x); };
    std::vector<Pt> h(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    // t keeps the return pass from popping the finished lower chain.
    for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0)
            --k;
        h[k++] = p[i - 1];
    }
    // The last point repeats the first.
    h.resize(k - 1);
    return h;
}

std::vector<Pt> circleOutline(Pt c, double r, double tol) {
    std::vector<Pt> out;
    appendArc(out, c, r, r, 0, 2 * kPi, tol, true);
    out.pop_back(); // the end repeats the start
    return out;
}

// Two half circles; the straight sides are the joins between them. For a = (0,0), b = (10,0), r =
// 1 the first runs from (10,-1) to (10,1), the second from (0,1) to (0,-1).
std::vector<Pt> capsuleOutline(Pt a, Pt b, double r, double tol) {
    const double ang = std::atan2(b.y - a.y, b.x - a.x);
    std::vector<Pt> out;
    appendArc(out, b, r, r, ang - kPi / 2, kPi, tol, true);
    appendArc(out, a, r, r, ang + kPi / 2, kPi, tol, true);
    return out;
}

void transform(Shape& s, const Affine& m, double tol) {
    double k = 1;
    const bool sim = m.isSimilarity(&k);
    switch (s.kind) {
    case Kind::Circle:
        if (sim) {
            s.a = m.apply(s.a);
            s.r *= k;
            return;
        }
        // The outline is made before mapping, so tol is in the units before m. An affine map keeps
        // it convex.
        s.pts = circleOutline(s.a, s.r, tol);
        s.kind = Kind::Convex;
        break;
    case Kind::Capsule:
        if (sim) {
            s.a = m.apply(s.a);
            s.b = m.apply(s.b);
            s.r *= k;
            return;
        }
        s.pts = capsuleOutline(s.a, s.b, s.r, tol);
        s.kind = Kind::Convex;
        break;
    case Kind::Convex:
    case Kind::Polygon:
        break;
    case Kind::Composite:
        for (auto& kid : s.kids)
            transform(kid, m, tol);
        return;
    }
    for (Pt& p : s.pts)
        p = m.apply(p);
}

// Joins the outer edge and the reversed inner edge into one contour, then adds a round cap at each
// exact end point.
Shape roundArcStroke(Pt c, double r0, double r1, double a0, double sweep, double r, Pt start, Pt end,
                     double tol) {
    std::vector<Pt> outer, inner;
    appendArc(outer, c, r0 + r, r1 + r, a0, sweep, tol, true);
    const int n = static_cast<int>(outer.size()) - 1;
    for (int i = n; i >= 0; --i) {
        const double t = static_cast<double>(i) / n;
        // A stroke wider than the arc's radius would go negative; the inner edge collapses to the
        // centre instead.
        const double rr = std::max(0.0, r0 + (r1 - r0) * t - r);
        const double ang = a0 + sweep * t;
        inner.push_back(Pt{c.x + rr * std::cos(ang), c.y + rr * std::sin(ang)});
    }
    outer.insert(outer.end(), inner.begin(), inner.end());
    // Taken before outer is moved from.
    const auto cnt = static_cast<std::uint32_t>(outer.size());
    Shape s = Shape::composite();
    s.addKid(Shape::polygon(std::move(outer), {cnt}), true);
    s.addKid(Shape::circle(start, r), true);
    s.addKid(Shape::circle(end, r), true);
    return s;
}

// p is the start, q the end, ij the centre's offset from p. On false, out may be partly written.
bool resolveArc(Pt p, Pt q, Pt ij, bool cw, bool multiQuadrant, ArcPath& out) {
    Pt& c = out.c;
    double &r0 = out.r0, &r1 = out.r1, &a0 = out.a0, &sweep = out.sweep;
    auto sweepOf = [&](Pt cc, bool full) {
        const double s0 = std::atan2(p.y - cc.y, p.x - cc.x);
        const double s1 = std::atan2(q.y - cc.y, q.x - cc.x);
        if (full)
            return cw ? -2 * kPi : 2 * kPi;
        // Brings the difference into the wanted direction: from 170 to -170 degrees is 20
        // counterclockwise and -340 clockwise.
        double d = s1 - s0;
        if (cw) {
            while (d >= 0)
                d -= 2 * kPi;
            while (d < -2 * kPi)
                d += 2 * kPi;
        } else {
            while (d <= 0)
                d += 2 * kPi;
            while (d > 2 * kPi)
                d -= 2 * kPi;
        }
        return d;
    };
    if (multiQuadrant) {
        c = p + ij;
        r0 = std::hypot(p.x - c.x, p.y - c.y);
        r1 = std::hypot(q.x - c.x, q.y - c.y);
        if (!(r0 > 0) && !(r1 > 0))
            return false;
        sweep = sweepOf(c, p == q);
    } else {
        if (p == q) {
            c = p;
            r0 = r1 = 0;
            a0 = 0;
            sweep = 0;
            return true;
        }
        double best = std::numeric_limits<double>::infinity();
        bool found = false;
        // Signs of ij are ignored here, so all four centres are tried and the one with best
        // matching radii wins. From (10,0) to (0,10) counterclockwise with ij = (10,0), centre
        // (0,0) costs 0.
        for (int k = 0; k < 4; ++k) {
            const Pt cc{p.x + ((k & 1) ? -std::fabs(ij.x) : std::fabs(ij.x)),
                        p.y + ((k & 2) ? -std::fabs(ij.y) : std::fabs(ij.y))};
            const double s = sweepOf(cc, false);
            const double ra = std::hypot(p.x - cc.x, p.y - cc.y), rb = std::hypot(q.x - cc.x, q.y - cc.y);
            double cost = std::fabs(ra - rb);
            // Sweeps beyond a quarter turn win only if no candidate stays within one.
            if (std::fabs(s) > kPi / 2 + 1e-6)
                cost += 1e300;
            if (cost < best) {
                best = cost;
                c = cc;
                sweep = s;
                r0 = ra;
                r1 = rb;
                found = true;
            }
        }
        if (!found || (!(r0 > 0) && !(r1 > 0)))
            return false;
    }
    a0 = std::atan2(p.y - c.y, p.x - c.x);
    return true;
}

} // namespace rastra
