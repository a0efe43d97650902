#pragma once
// Plane geometry of the rasteriser: points, boxes, affine maps and the shapes every graphics object is
// made of. A shape is exact where the format is exact (circles and capsules stay analytic); arcs are
// flattened into polygons within a tolerance that the caller gives in the shape's own units.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace rastra {

struct Pt {
    double x = 0.0;
    double y = 0.0;
};

inline Pt operator+(Pt a, Pt b) {
    return {a.x + b.x, a.y + b.y};
}
inline Pt operator-(Pt a, Pt b) {
    return {a.x - b.x, a.y - b.y};
}
inline Pt operator*(Pt a, double s) {
    return {a.x * s, a.y * s};
}
inline bool operator==(Pt a, Pt b) {
    return a.x == b.x && a.y == b.y;
}

// Axis-aligned bounding box; empty until something is added.
struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();

    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
    void add(Pt p);
    void add(const Box& b);
    void addCircle(Pt c, double r);
    Box shifted(Pt d) const;
};

// x' = a*x + b*y + tx,  y' = c*x + d*y + ty
struct Affine {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

    Pt apply(Pt p) const { return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty}; }
    Pt applyLinear(Pt v) const { return {a * v.x + b * v.y, c * v.x + d * v.y}; }
    // The map that applies this one first and then `next`.
    Affine then(const Affine& next) const;
    // True when the map keeps circles circles; `scale` receives the length factor.
    bool isSimilarity(double* scale) const;

    static Affine translation(Pt d);
    static Affine rotationDeg(double degrees);
    static Affine scaling(double sx, double sy);
};

enum class Kind : std::uint8_t {
    Circle,    // centre a, radius r
    Capsule,   // every point within r of the segment a-b (a stroke with a round aperture)
    Convex,    // convex polygon `pts`
    Polygon,   // closed contours in `pts`, contour k ends (exclusive) at ends[k]; non-zero or even-odd
    Composite, // kids applied in order from nothing: dark kids are added, clear kids are taken away
};

struct Shape {
    Kind kind = Kind::Circle;
    bool evenOdd = false;
    Pt a, b;
    double r = 0.0;
    std::vector<Pt> pts;
    std::vector<std::uint32_t> ends;
    std::vector<Shape> kids;
    std::vector<std::uint8_t> kidDark;

    static Shape circle(Pt c, double r);
    static Shape capsule(Pt a, Pt b, double r);
    static Shape convex(std::vector<Pt> pts);
    static Shape polygon(std::vector<Pt> pts, std::vector<std::uint32_t> ends, bool evenOdd = false);
    static Shape composite();
    void addKid(Shape s, bool dark);

    // Memory held, in units of 16 bytes (a point), kids included: the reader's resource limit.
    std::size_t weight() const;
    // Work of evaluating one row of the shape, in units of a circle's row (the renderer's time limit).
    std::size_t rowCost() const;
};

// Bounds of the area a shape can cover (clear kids of a composite are not counted).
Box bounds(const Shape& s);

// True when the shape can cover no area at all (zero radius, degenerate polygon, ...).
bool isVoid(const Shape& s);

// Maps a shape. Circles and capsules stay analytic under a similarity; under any other map they are
// first flattened with the tolerance `tol` (in the shape's units before the map).
void transform(Shape& s, const Affine& m, double tol);

// Number of chords that keep an arc of radius r and sweep |sweep| (radians) within tol of the arc.
int arcSegments(double r, double sweep, double tol);

// Appends the points of an arc around c from angle a0 (radians) over `sweep` (counter-clockwise positive),
// its radius going linearly from r0 to r1. The start point is appended only when includeStart is set.
void appendArc(std::vector<Pt>& out, Pt c, double r0, double r1, double a0, double sweep, double tol,
               bool includeStart);

// The area a round pen of radius r sweeps along an arc (centre c, radius r0 at angle a0 changing linearly
// to r1 over sweep radians, from start to end): the band between the offset arcs plus a disc at each end.
Shape roundArcStroke(Pt c, double r0, double r1, double a0, double sweep, double r, Pt start, Pt end,
                     double tol);

// Convex hull (counter-clockwise, no repeated point) of a small point set.
std::vector<Pt> convexHull(std::vector<Pt> pts);

// A circular interpolation: centre, radius at the start and at the end, start angle and signed sweep
// (radians, counter-clockwise positive).
struct ArcPath {
    Pt c;
    double r0 = 0, r1 = 0, a0 = 0, sweep = 0;
};

// The arc from p to q with centre offset ij. Multi-quadrant: the centre is p + ij and p == q is a full
// circle. Single-quadrant: ij is unsigned and the centre is the one of its four signs whose sweep
// stays within 90 degrees and whose radii agree best; p == q is no arc (sweep 0). False when the arc
// degenerates to a straight line.
bool resolveArc(Pt p, Pt q, Pt ij, bool cw, bool multiQuadrant, ArcPath& out);

// Outline of a circle or capsule as a polygon within tol (used when a map is not a similarity).
std::vector<Pt> circleOutline(Pt c, double r, double tol);
std::vector<Pt> capsuleOutline(Pt a, Pt b, double r, double tol);

} // namespace rastra
