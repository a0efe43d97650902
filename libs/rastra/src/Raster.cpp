/*
 * Collects shapes into an ordered list of objects and draws them into a picture of one bit per
 * pixel, then converts that picture to grey bytes or packed bits. Objects sit in groups, each
 * drawn once per offset of its group. A caller fills the Artwork, gets the extent from its box
 * through extentOf, and calls render, which checks the limits before it draws. Drawing goes row by
 * row: RowEval gives the covered pixels as sorted pairs of start and end, and fillSpan sets or
 * clears them. Large pictures are split into bands of rows on several threads.
 */
#include "Raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace rastra {

namespace {

// Checks nested shapes too, since one NaN or infinite coordinate would spoil the bounds and the
// sorting of crossings later on.
bool finiteShape(const Shape& s) {
    auto ok = [](Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    if (!ok(s.a) || !ok(s.b) || !std::isfinite(s.r))
        return false;
    for (Pt p : s.pts)
        if (!ok(p))
            return false;
    for (const auto& k : s.kids)
        if (!finiteShape(k))
            return false;
    return true;
}

// First pixel whose centre is at or right of x: ceil(x - 0.5), kept in a safe integer range.
inline int pixelAt(double x) {
    const double v = std::ceil(x - 0.5);
    // The clamp comes before the cast because converting a double outside the range of int is
    // undefined.
    if (v < -1073741824.0)
        return -1073741824;
    if (v > 1073741824.0)
        return 1073741824;
    return static_cast<int>(v);
}

// Appends the pixels whose centres lie in [x0, x1) as a half-open pair. From 1.2 to 3.5 gives 1,
// 3, so pixels 1 and 2; a range that holds no centre, such as 1.6 to 1.9, adds nothing.
inline void pushSpan(std::vector<int>& out, double x0, double x1) {
    const int a = pixelAt(x0);
    const int b = pixelAt(x1);
    if (a < b) {
        out.push_back(a);
        out.push_back(b);
    }
}

// Range of the row at height y inside a circle, as [lo, hi]; false when the row misses it.
inline bool circleRow(Pt c, double r, double y, double& lo, double& hi) {
    const double dy = y - c.y;
    const double d = r * r - dy * dy;
    // Written as a negated comparison so that NaN also counts as a miss; a row that just touches
    // the circle is a miss as well.
    if (!(d > 0))
        return false;
    const double h = std::sqrt(d);
    lo = c.x - h;
    hi = c.x + h;
    return true;
}

// Range of the row at height y inside a convex polygon (half-open in y: an edge covers y0 <= y < y1).
inline bool convexRow(const Pt* p, std::size_t n, double y, double& lo, double& hi) {
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Pt u = p[i];
        const Pt v = p[i + 1 == n ? 0 : i + 1];
        // Only edges whose ends lie on different sides of y go on, which also keeps horizontal
        // edges away from the division below.
        if ((u.y <= y) == (v.y <= y))
            continue;
        const double x = u.x + (y - u.y) * (v.x - u.x) / (v.y - u.y);
        if (!any) {
            lo = hi = x;
            any = true;
        } else {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    return any;
}

// Merges two sorted span lists into one, joining spans that overlap or touch: {1,4} and {4,6} give
// {1,6}. out is cleared first, so it must be neither a nor b.
void spanUnion(const std::vector<int>& a, const std::vector<int>& b, std::vector<int>& out) {
    out.clear();
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        int s, e;
        // Taking the span with the smaller start each time keeps the output sorted, so comparing
        // with the last end is enough to find an overlap.
        if (j >= b.size() || (i < a.size() && a[i] <= b[j])) {
            s = a[i];
            e = a[i + 1];
            i += 2;
        } else {
            s = b[j];
            e = b[j + 1];
            j += 2;
        }
        if (!out.empty() && s <= out.back())
            out.back() = std::max(out.back(), e);
        else {
            out.push_back(s);
            out.push_back(e);
        }
    }
}

// Removes the spans of b from those of a: {0,10} less {2,4, 6,8} gives {0,2, 4,6, 8,10}. Both
// lists must be sorted, and out must be a separate vector.
void spanSubtract(const std::vector<int>& a, const std::vector<int>& b, std::vector<int>& out) {
    out.clear();
    std::size_t j = 0;
    for (std::size_t i = 0; i < a.size(); i += 2) {
        int s = a[i];
        const int e = a[i + 1];
        while (j < b.size() && b[j + 1] <= s)
            j += 2;
        // j passes only cuts that end before this span, while k runs ahead inside it. One cut can
        // reach into the next span of a too, so j must not skip it here.
        std::size_t k = j;
        while (s < e && k < b.size() && b[k] < e) {
            if (b[k] > s) {
                out.push_back(s);
                out.push_back(b[k]);
            }
            s = std::max(s, b[k + 1]);
            k += 2;
        }
        if (s < e) {
            out.push_back(s);
            out.push_back(e);
        }
    }
}

// Row-by-row evaluation of one shape; rows must be asked in increasing order after init().
class RowEval {
public:
    // Prepares the evaluator for s moved by (tx, ty). It keeps a pointer to s, so the shape must
    // outlive the calls to row. Calling init again restarts the rows and reuses the buffers of the
    // previous shape.
    void init(const Shape& s, double tx, double ty) {
        s_ = &s;
        tx_ = tx;
        ty_ = ty;
        switch (s.kind) {
        case Kind::Circle:
            c_ = Pt{s.a.x + tx, s.a.y + ty};
            break;
        case Kind::Capsule: {
            c_ = Pt{s.a.x + tx, s.a.y + ty};
            c2_ = Pt{s.b.x + tx, s.b.y + ty};
            const double dx = c2_.x - c_.x, dy = c2_.y - c_.y;
            const double len = std::hypot(dx, dy);
            // The normal to the axis, of length r, gives the corners of the capsule's straight
            // part. From (0,0) to (4,0) with r 1 it is (0,1), and the corners are (0,1), (4,1),
            // (4,-1) and (0,-1).
            const Pt n{-dy / len * s.r, dx / len * s.r};
            q_[0] = c_ + n;
            q_[1] = c2_ + n;
            q_[2] = c2_ - n;
            q_[3] = c_ - n;
            break;
        }
        case Kind::Convex:
            pts_.resize(s.pts.size());
            for (std::size_t i = 0; i < s.pts.size(); ++i)
                pts_[i] = Pt{s.pts[i].x + tx, s.pts[i].y + ty};
            break;
        case Kind::Polygon:
            initEdges(s, tx, ty);
            break;
        case Kind::Composite:
            // The list only grows, so that evaluators keep their buffers from shape to shape; the
            // loops therefore count by the shape's kids, not by kids_.
            if (kids_.size() < s.kids.size())
                kids_.resize(s.kids.size());
            for (std::size_t i = 0; i < s.kids.size(); ++i)
                kids_[i].init(s.kids[i], tx, ty);
            break;
        }
    }

    void row(int j, std::vector<int>& out) {
        out.clear();
        // A row is sampled at the height of its pixel centres, in line with pixelAt across the
        // row.
        const double y = j + 0.5;
        double lo = 0, hi = 0;
        switch (s_->kind) {
        case Kind::Circle:
            if (circleRow(c_, s_->r, y, lo, hi))
                pushSpan(out, lo, hi);
            return;
        case Kind::Capsule: {
            bool any = false;
            double l = 0, h = 0;
            // A capsule is convex, so a row meets it in one range. The lowest and highest ends
            // found in the two discs and the straight part give that range without a union of
            // spans.
            auto merge = [&](bool hit) {
                if (!hit)
                    return;
                if (!any) {
                    lo = l;
                    hi = h;
                    any = true;
                } else {
                    lo = std::min(lo, l);
                    hi = std::max(hi, h);
                }
            };
            merge(circleRow(c_, s_->r, y, l, h));
            merge(circleRow(c2_, s_->r, y, l, h));
            merge(convexRow(q_, 4, y, l, h));
            if (any)
                pushSpan(out, lo, hi);
            return;
        }
        case Kind::Convex:
            if (!pts_.empty() && convexRow(pts_.data(), pts_.size(), y, lo, hi))
                pushSpan(out, lo, hi);
            return;
        case Kind::Polygon:
            polygonRow(y, out);
            return;
        case Kind::Composite:
            // Kids apply in order: a dark one adds its spans and a clear one cuts them from what
            // earlier kids have left, so their order changes the result.
            for (std::size_t i = 0; i < s_->kids.size(); ++i) {
                kids_[i].row(j, tmp_);
                if (s_->kidDark[i]) {
                    if (tmp_.empty())
                        continue;
                    spanUnion(out, tmp_, res_);
                } else {
                    if (tmp_.empty() || out.empty())
                        continue;
                    spanSubtract(out, tmp_, res_);
                }
                // Swapping hands the result to out and leaves the old buffer in res_ for the next
                // kid, which avoids copying and allocating.
                out.swap(res_);
            }
            return;
        }
    }

private:
    // An edge runs from yTop, the smaller y, to yBot, with xTop the x at yTop. dir is 1 when the
    // contour runs towards larger y and -1 when it runs back.
    struct Edge {
        double yTop, yBot, xTop, dxdy;
        int dir;
    };

    void initEdges(const Shape& s, double tx, double ty) {
        edges_.clear();
        active_.clear();
        next_ = 0;
        std::size_t start = 0;
        // Each entry of ends is the index just past the last point of a contour, and the next
        // contour starts there. An entry out of order or beyond the points ends the loop, keeping
        // the contours before it.
        for (std::uint32_t end : s.ends) {
            if (end > s.pts.size() || end < start)
                break;
            const std::size_t n = end - start;
            for (std::size_t i = 0; n >= 2 && i < n; ++i) {
                Pt u = s.pts[start + i];
                // The last point joins back to the first, so contours need not repeat their
                // starting point.
                Pt v = s.pts[start + (i + 1 == n ? 0 : i + 1)];
                u.x += tx;
                u.y += ty;
                v.x += tx;
                v.y += ty;
                // A horizontal edge crosses no row, and its slope would divide by zero.
                if (u.y == v.y)
                    continue;
                int dir = 1;
                if (u.y > v.y) {
                    std::swap(u, v);
                    dir = -1;
                }
                edges_.push_back(Edge{u.y, v.y, u.x, (v.x - u.x) / (v.y - u.y), dir});
            }
            start = end;
        }
        // The order by yTop lets polygonRow take up new edges with an index that only moves
        // forward.
        std::sort(edges_.begin(), edges_.end(), [](const Edge& p, const Edge& q) { return p.yTop < q.yTop; });
    }

    void polygonRow(double y, std::vector<int>& out) {
        // Edges enter once y reaches yTop and leave once it reaches yBot. This half-open rule
        // counts a vertex shared by two edges of a passing contour once, not twice. Since edges
        // that have left are not brought back, rows must come in increasing order.
        while (next_ < edges_.size() && edges_[next_].yTop <= y)
            active_.push_back(static_cast<std::uint32_t>(next_++));
        xs_.clear();
        std::size_t keep = 0;
        for (std::size_t i = 0; i < active_.size(); ++i) {
            const Edge& e = edges_[active_[i]];
            if (e.yBot <= y)
                continue;
            // Live edges are moved down in place while the list is read; keep never passes i, so
            // no unread entry is overwritten.
            active_[keep++] = active_[i];
            xs_.emplace_back(e.xTop + (y - e.yTop) * e.dxdy, e.dir);
        }
        active_.resize(keep);
        if (xs_.size() < 2)
            return;
        std::sort(xs_.begin(), xs_.end(),
                  [](const std::pair<double, int>& p, const std::pair<double, int>& q) {
                      return p.first < q.first;
                  });
        // Walks the crossings from left to right, keeping the winding count. For two nested
        // contours of the same direction it goes 1, 2, 1, 0: the non-zero rule gives one span
        // across both, the even-odd rule two spans with a gap between them.
        int wind = 0;
        double startX = 0;
        const bool eo = s_->evenOdd;
        for (const auto& [x, dir] : xs_) {
            const bool wasIn = eo ? (wind & 1) != 0 : wind != 0;
            wind += dir;
            const bool isIn = eo ? (wind & 1) != 0 : wind != 0;
            if (!wasIn && isIn) {
                startX = x;
            } else if (wasIn && !isIn) {
                const std::size_t before = out.size();
                pushSpan(out, startX, x);
                // Merge with the previous span when they touch.
                if (out.size() > before && before >= 2 && out[before] <= out[before - 1]) {
                    out[before - 1] = std::max(out[before - 1], out[before + 1]);
                    out.resize(before);
                }
            }
        }
    }

    const Shape* s_ = nullptr;
    double tx_ = 0, ty_ = 0;
    Pt c_, c2_;
    Pt q_[4];
    std::vector<Pt> pts_;
    std::vector<Edge> edges_;
    std::size_t next_ = 0;
    // Indices into edges_ of the edges that can cross the current row.
    std::vector<std::uint32_t> active_;
    std::vector<std::pair<double, int>> xs_;
    std::vector<RowEval> kids_;
    // For composites: tmp_ holds one kid's spans, and res_ the result before it is swapped into
    // the output.
    std::vector<int> tmp_, res_;
};

// Sets or clears pixels x0 to x1 - 1 of a row, with pixel 0 in the lowest bit. It needs 0 <= x0 <
// x1 and does no clipping itself. For 3 to 6 both ends fall in word 0 and the mask is 0x38, bits 3
// to 5.
inline void fillSpan(std::uint64_t* row, int x0, int x1, bool on) {
    const int w0 = x0 >> 6;
    const int w1 = (x1 - 1) >> 6;
    const std::uint64_t m0 = ~std::uint64_t{0} << (x0 & 63);
    // Working from the last pixel, x1 - 1, keeps the shift within 0 to 63: x1 = 64 shifts by 0,
    // and word 1 is not touched.
    const std::uint64_t m1 = ~std::uint64_t{0} >> (63 - ((x1 - 1) & 63));
    if (w0 == w1) {
        const std::uint64_t m = m0 & m1;
        row[w0] = on ? (row[w0] | m) : (row[w0] & ~m);
        return;
    }
    row[w0] = on ? (row[w0] | m0) : (row[w0] & ~m0);
    for (int w = w0 + 1; w < w1; ++w)
        row[w] = on ? ~std::uint64_t{0} : 0;
    row[w1] = on ? (row[w1] | m1) : (row[w1] & ~m1);
}

} // namespace

// Appends a shape to the drawing order. False means a coordinate or radius is not finite and
// nothing was added; a void shape is dropped but reported as success.
bool Artwork::add(Shape s, bool dark) {
    if (!finiteShape(s))
        return false;
    if (isVoid(s))
        return true;
    Object o;
    o.box = bounds(s);
    o.dark = dark;
    // Box, weight and costs are all read before the shape is moved into the object below.
    const std::size_t w = s.weight();
    weight_ += w;
    o.rowCost = static_cast<std::uint32_t>(std::min<std::size_t>(s.rowCost(), 0xFFFFFFFFu));
    o.setupCost = static_cast<std::uint32_t>(std::min<std::size_t>(w, 0xFFFFFFFFu));
    o.shape = std::move(s);
    // Objects outside a repeat share one open group with the single offset (0,0), so a long run of
    // them needs only one group.
    if (groups_.empty() || !groups_.back().open) {
        Group g;
        g.first = g.last = static_cast<std::uint32_t>(objects_.size());
        g.offsets.push_back(Pt{0, 0});
        groups_.push_back(std::move(g));
    }
    objects_.push_back(std::move(o));
    groups_.back().last = static_cast<std::uint32_t>(objects_.size());
    return true;
}

// Ends the running group and starts one for the objects to be repeated. Its offset (0,0) stands
// until endRepeat gives the real ones.
void Artwork::beginRepeat() {
    if (!groups_.empty())
        groups_.back().open = false;
    Group g;
    g.first = g.last = static_cast<std::uint32_t>(objects_.size());
    g.offsets.push_back(Pt{0, 0});
    groups_.push_back(std::move(g));
}

void Artwork::endRepeat(std::vector<Pt> offsets) {
    if (groups_.empty())
        return;
    Group& g = groups_.back();
    // The list replaces the provisional offset, so it must include (0,0) if the original place is
    // to be drawn; an empty list draws nothing. Closing the group makes the next add start a new
    // one.
    g.offsets = std::move(offsets);
    g.open = false;
    weight_ += g.offsets.size();
}

std::uint64_t Artwork::instances() const {
    std::uint64_t n = 0;
    // A group of 3 objects with 4 offsets counts as 12 instances.
    for (const auto& g : groups_)
        n += static_cast<std::uint64_t>(g.last - g.first) * g.offsets.size();
    return n;
}

// Clear objects put down no ink on a normal picture and are left out; on a negative one every
// object counts. Each group's box is built once and then shifted, so the cost is objects plus
// offsets, not their product.
Box Artwork::inkBox() const {
    Box all;
    for (const auto& g : groups_) {
        Box gb;
        for (std::uint32_t i = g.first; i < g.last; ++i)
            if (negative || objects_[i].dark)
                gb.add(objects_[i].box);
        if (gb.empty())
            continue;
        for (Pt o : g.offsets)
            all.add(gb.shifted(o));
    }
    return all;
}

std::uint64_t Raster::countInk() const {
    std::uint64_t n = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint64_t* bitsOfRow = row(y);
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t v = bitsOfRow[w];
            const std::int64_t base = static_cast<std::int64_t>(w) * 64;
            // Bits past the width can be set, since a negative picture starts with whole words of
            // ones. At width 70 the second word keeps its 6 low bits, mask 0x3F.
            if (base + 64 > width)
                v &= (width - base) >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (width - base)) - 1);
            n += static_cast<std::uint64_t>(std::popcount(v));
        }
    }
    return n;
}

// Turns a box into whole pixel columns c0 to c1 and rows r0 to r1, ends excluded, widened by
// margin on each side. out is written only on kOk.
int extentOf(const Box& box, int margin, const Limits& limits, Extent& out) {
    if (box.empty())
        return kNoImage;
    // Far beyond any board (2^40 pixels is some 11 000 km at 2400 DPI): the offsets could not hold it.
    constexpr double kFar = 1099511627776.0;
    // The test comes before the casts to 64-bit integers, and its negated form turns NaN away too.
    if (!(std::fabs(box.x0) < kFar && std::fabs(box.x1) < kFar && std::fabs(box.y0) < kFar &&
          std::fabs(box.y1) < kFar))
        return kMemoryLimit;
    // The rounding is that of pixelAt, so the extent matches the spans drawn later: 0.2 to 3.7
    // without margin gives columns 0 to 4, four pixels.
    std::int64_t c0 = static_cast<std::int64_t>(std::ceil(box.x0 - 0.5)) - margin;
    std::int64_t c1 = static_cast<std::int64_t>(std::ceil(box.x1 - 0.5)) + margin;
    std::int64_t r0 = static_cast<std::int64_t>(std::ceil(box.y0 - 0.5)) - margin;
    std::int64_t r1 = static_cast<std::int64_t>(std::ceil(box.y1 - 0.5)) + margin;
    // A box that holds no pixel centre, such as 1.6 to 1.9, rounds to 2 at both ends and still
    // gets one pixel.
    if (c1 <= c0)
        c1 = c0 + 1;
    if (r1 <= r0)
        r1 = r0 + 1;
    const std::int64_t w = c1 - c0, h = r1 - r0;
    // The sides are tested before the area, so that huge ones end here and are not multiplied.
    if (w > limits.maxSide || h > limits.maxSide)
        return kMemoryLimit;
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > limits.maxPixels)
        return kMemoryLimit;
    // The reported offsets are 32-bit.
    if (c0 < -2147483647LL || c0 > 2147483647LL || r0 < -2147483647LL || r0 > 2147483647LL)
        return kMemoryLimit;
    out = Extent{c0, r0, c1, r1};
    return kOk;
}

// Sets up a new evaluator on each call, so rows may be asked in any order here, at the price of a
// full init for every row.
void shapeRowSpans(const Shape& s, double tx, double ty, int j, std::vector<int>& out) {
    RowEval ev;
    ev.init(s, tx, ty);
    ev.row(j, out);
}

// Rows each object instance covers times its row cost, plus its setup: an upper bound of the drawing time,
// checked before anything is drawn so that a hostile file cannot keep the renderer busy for hours.
namespace {

// Runs rows(y0, y1) over bands of a picture's rows: threads pay off from a few megapixels on. An
// exception in a band is thrown again once every band has ended.
template <class Rows>
void forRowBands(std::int64_t width, std::int64_t height, Rows rows) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    // One band per 4 Mi pixels plus one, but no more than the hardware threads, 16 or the rows. 20
    // Mi pixels on 8 threads make 6 bands.
    const int bands = static_cast<int>(
        std::min<std::uint64_t>({hw, 16, pixels / (4u << 20) + 1, static_cast<std::uint64_t>(height)}));
    if (bands <= 1) {
        rows(0, static_cast<int>(height));
        return;
    }
    // An exception that leaves a thread's function ends the program, so each band stores its own.
    // Every band has its own slot, and no lock is needed.
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(bands));
    const auto band = [&](int i) {
        try {
            // Neighbouring bands compute their common border by the same formula, so no row is
            // missed or done twice: 10 rows in 3 bands give 0-3, 3-6 and 6-10.
            rows(static_cast<int>(height * i / bands), static_cast<int>(height * (i + 1) / bands));
        } catch (...) {
            failed[static_cast<std::size_t>(i)] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    // With the room reserved, the vector does not reallocate while threads start. If a start
    // fails, workers.size() still tells which bands are running.
    workers.reserve(static_cast<std::size_t>(bands - 1));
    try {
        for (int i = 1; i < bands; ++i)
            workers.emplace_back(band, i);
    } catch (const std::system_error&) {
        // No more threads: the bands not started run here.
        for (int i = static_cast<int>(workers.size()) + 1; i < bands; ++i)
            band(i);
    }
    // The calling thread draws band 0 itself, then joins the others before any rethrow, because
    // they use locals of this function.
    band(0);
    for (auto& w : workers)
        w.join();
    // If several bands failed, the exception of the lowest one is passed on and the rest are
    // dropped.
    for (const auto& e : failed)
        if (e)
            std::rethrow_exception(e);
}

template <class Rows>
void forRowBands(const Raster& r, Rows rows) {
    forRowBands(r.width, r.height, rows);
}

} // namespace

// Stops at the first sum above the limit. Rows are clipped to the extent, but the setup cost
// counts for every instance, even one that lies wholly outside.
static bool workWithin(const Artwork& art, const Extent& ext, std::uint64_t limit) {
    const double top = static_cast<double>(ext.r0), bottom = static_cast<double>(ext.r1);
    std::uint64_t work = 0;
    const auto& objs = art.objects();
    for (const auto& g : art.groups()) {
        for (Pt off : g.offsets) {
            for (std::uint32_t i = g.first; i < g.last; ++i) {
                const Object& o = objs[i];
                const double y0 = std::max(top, o.box.y0 + off.y), y1 = std::min(bottom, o.box.y1 + off.y);
                // The extra 1 covers rows touched in part: 0.2 to 2.8 gives 3.6, cut to 3 rows,
                // which is the number of centres inside.
                const double rows = y1 > y0 ? y1 - y0 + 1 : 0;
                work += o.setupCost + static_cast<std::uint64_t>(rows) * o.rowCost;
                if (work > limit)
                    return false;
            }
        }
    }
    return true;
}

// Draws the artwork into out, with ext as the picture's bounds. admit runs after the limits are
// checked and before out changes: it can stop the drawing with its own code, or supply the memory
// to draw into, which must hold H rows of out.words 64-bit words.
int render(const Artwork& art, const Extent& ext, const Limits& limits, Raster& out, const Admit& admit) {
    // The instance count is checked first because it bounds the loops of workWithin.
    if (art.instances() > limits.maxInstances)
        return kMemoryLimit;
    const std::int64_t W = ext.c1 - ext.c0, H = ext.r1 - ext.r0;
    if (W <= 0 || H <= 0 || W > limits.maxSide || H > limits.maxSide ||
        static_cast<std::uint64_t>(W) * static_cast<std::uint64_t>(H) > limits.maxPixels)
        return kMemoryLimit;
    if (!workWithin(art, ext, limits.maxWork))
        return kMemoryLimit;
    std::uint64_t* canvas = nullptr;
    if (admit) {
        const int code = admit(static_cast<int>(W), static_cast<int>(H), canvas);
        if (code != kOk)
            return code;
    }
    out = Raster{};
    out.width = static_cast<int>(W);
    out.height = static_cast<int>(H);
    out.offsetX = static_cast<int>(-ext.c0);
    out.offsetY = static_cast<int>(-ext.r0);
    // Rows start on a whole word, so bands on different threads never write to the same word.
    out.words = static_cast<std::size_t>((W + 63) / 64);
    // A negative picture starts as all ink, and its dark objects then take ink away.
    const std::uint64_t blank = art.negative ? ~std::uint64_t{0} : 0;
    if (canvas) {
        out.canvas = canvas;
        std::fill(canvas, canvas + out.words * static_cast<std::size_t>(H), blank);
    } else {
        try {
            out.bits.assign(out.words * static_cast<std::size_t>(H), blank);
        } catch (const std::bad_alloc&) {
            return kMemoryLimit;
        }
    }
    // Moves the artwork so that column c0 and row r0 of the extent become 0.
    const double bx = -static_cast<double>(ext.c0), by = -static_cast<double>(ext.r0);
    const auto& objs = art.objects();
    // Every fill touches one row, so bands of rows drawn apart, each with the objects in their order,
    // give the picture of one pass.
    forRowBands(W, H, [&](int band0, int band1) {
        // Each band has its own evaluator and span list, so the threads share only the artwork,
        // which they read, and the raster, where their rows differ.
        RowEval ev;
        std::vector<int> spans;
        spans.reserve(64);
        for (const auto& g : art.groups()) {
            for (Pt off : g.offsets) {
                const double tx = off.x + bx, ty = off.y + by;
                for (std::uint32_t i = g.first; i < g.last; ++i) {
                    const Object& o = objs[i];
                    const double bx0 = o.box.x0 + tx, bx1 = o.box.x1 + tx;
                    if (bx1 < 0 || bx0 > static_cast<double>(W))
                        continue;
                    // Rows are cut to the band as well as to the object's box. An object crossing
                    // a border is drawn in part by each band, with its own init.
                    const int j0 = std::max(band0, pixelAt(o.box.y0 + ty));
                    const int j1 = std::min(band1, pixelAt(o.box.y1 + ty));
                    if (j0 >= j1)
                        continue;
                    // Dark sets ink on a normal picture and clears it on a negative one; clear
                    // objects do the opposite.
                    const bool on = o.dark != art.negative;
                    ev.init(o.shape, tx, ty);
                    for (int j = j0; j < j1; ++j) {
                        ev.row(j, spans);
                        std::uint64_t* row = out.row(j);
                        for (std::size_t k = 0; k < spans.size(); k += 2) {
                            // Spans can start left of the picture or run past its right edge, and
                            // fillSpan relies on this clipping.
                            const int x0 = std::max(0, spans[k]);
                            const int x1 = std::min(static_cast<int>(W), spans[k + 1]);
                            if (x0 < x1)
                                fillSpan(row, x0, x1, on);
                        }
                    }
                }
            }
        }
    });
    return kOk;
}

// Entry v holds eight grey bytes for eight pixels, bit 0 of v in the lowest byte. With ink value
// 0, entry 1 is 0xFFFFFFFFFFFFFF00; on a little-endian machine the lowest byte comes first in
// memory, so pixel 0 does too.
std::array<std::uint64_t, 256> greyLookup(unsigned char inkValue) {
    const auto paperValue = static_cast<unsigned char>(255 - inkValue);
    std::array<std::uint64_t, 256> lut{};
    for (int v = 0; v < 256; ++v) {
        std::uint64_t o = 0;
        for (int b = 0; b < 8; ++b)
            o |= static_cast<std::uint64_t>(((v >> b) & 1) ? inkValue : paperValue) << (8 * b);
        lut[static_cast<std::size_t>(v)] = o;
    }
    return lut;
}

// Writes one byte per pixel. stride is the signed distance in bytes between rows, so a negative
// one with dest at the last row in memory stores the picture bottom up.
void expandToGrey(const Raster& r, unsigned char* dest, std::ptrdiff_t stride, unsigned char inkValue) {
    const auto paperValue = static_cast<unsigned char>(255 - inkValue);
    const std::array<std::uint64_t, 256> lut = greyLookup(inkValue);
    const std::size_t whole = static_cast<std::size_t>(r.width) / 8;
    forRowBands(r, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint64_t* src = r.row(y);
            unsigned char* out = dest + static_cast<std::ptrdiff_t>(y) * stride;
            for (std::size_t k = 0; k < whole; ++k) {
                // k counts groups of eight pixels: k = 10 is byte 2 of word 1, pixels 80 to 87.
                const auto byte = static_cast<unsigned char>(src[k >> 3] >> (8 * (k & 7)));
                std::memcpy(out + 8 * k, &lut[byte], 8);
            }
            // The last width % 8 pixels go one by one, since copying eight bytes would write past
            // the end of the row.
            for (int x = static_cast<int>(8 * whole); x < r.width; ++x)
                out[x] = r.ink(x, y) ? inkValue : paperValue;
        }
    });
}

namespace {

// Entry b: the bit byte b (pixel 0 in bit 0, ink 1) with pixel 0 in bit 7 and ink as inkBit.
std::array<unsigned char, 256> monoLookup(bool inkBit) {
    // The bit order is reversed: byte 0x01, pixel 0 inked, becomes 0x80, or 0x7F when ink is the 0
    // bit.
    std::array<unsigned char, 256> lut{};
    for (int v = 0; v < 256; ++v) {
        unsigned o = 0;
        for (int b = 0; b < 8; ++b)
            o |= static_cast<unsigned>((v >> b) & 1) << (7 - b);
        lut[static_cast<std::size_t>(v)] = static_cast<unsigned char>(inkBit ? o : ~o);
    }
    return lut;
}

// The last byte of a packed row keeps the bits of the width: the rest is 0, whatever the raster holds.
unsigned char lastByteMask(int width) {
    // At width 10, 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps the two leftmost pixels. A
    // multiple of 8 keeps the whole byte.
    return static_cast<unsigned char>(width % 8 ? 0xFF00u >> (width % 8) : 0xFFu);
}

} // namespace

// Rewrites the raster's own memory as packed rows, each still r.words * 8 bytes from the next.
// Afterwards the bits no longer have the layout that countInk and expandToGrey read, so this must
// be the last step on a raster.
void packToMonoInPlace(Raster& r, bool inkBit) {
    const std::array<unsigned char, 256> lut = monoLookup(inkBit);
    const std::size_t bytes = (static_cast<std::size_t>(r.width) + 7) / 8;
    const unsigned char last = lastByteMask(r.width);
    forRowBands(r, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint64_t* words = r.row(y);
            // Word k holds pixels 64k.. from its low bit; its eight bytes become their packed bytes.
            for (std::size_t k = 0; k < r.words; ++k) {
                // The word is copied before its bytes are replaced, so source and result can share
                // the memory.
                const std::uint64_t v = words[k];
                unsigned char out[8];
                for (int b = 0; b < 8; ++b)
                    out[b] = lut[static_cast<unsigned char>(v >> (8 * b))];
                std::memcpy(&words[k], out, 8);
            }
            // Only the last byte that holds pixels is masked; bytes after it, up to the end of the
            // word, keep their converted padding.
            reinterpret_cast<unsigned char*>(words)[bytes - 1] &= last;
        }
    });
}

// Gives the same packed bytes in the caller's memory and leaves the raster as it was. It writes
// just the bytes that hold pixels, so any padding between rows of dest stays untouched.
void packToMono(const Raster& r, unsigned char* dest, std::ptrdiff_t stride, bool inkBit) {
    const std::array<unsigned char, 256> lut = monoLookup(inkBit);
    const std::size_t bytes = (static_cast<std::size_t>(r.width) + 7) / 8;
    const unsigned char last = lastByteMask(r.width);
    forRowBands(r, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint64_t* src = r.row(y);
            unsigned char* out = dest + static_cast<std::ptrdiff_t>(y) * stride;
            for (std::size_t k = 0; k < bytes; ++k)
                out[k] = lut[static_cast<unsigned char>(src[k >> 3] >> (8 * (k & 7)))];
            out[bytes - 1] &= last;
        }
    });
}

} // namespace rastra
