// Geometry and scanline core: exact pixel-centre sampling, span arithmetic, arcs, maps, the extent and
// its limits, and the bitmap writer.
#include "Raster.h"
#include "Bmp.h"
#include "ImageCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

using namespace rastra;

namespace {

// Spans of pixel row j with the shape moved by (tx, ty), as a flat list of start and end columns.
// The end is exclusive: {0, 5} means pixels 0 to 4.
std::vector<int> row(const Shape& s, int j, double tx = 0, double ty = 0) {
    std::vector<int> out;
    shapeRowSpans(s, tx, ty, j, out);
    return out;
}

// Brute force: pixel centres inside the shape, for comparison with the span evaluation.
bool insideCircle(double x, double y, Pt c, double r) {
    // The strict comparison puts a centre lying exactly on the circle outside.
    return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) < r * r;
}

} // namespace

TEST(RasterSpans, CircleIsSampledAtPixelCentres) {
    const Pt c{10.3, 7.8};
    const double r = 5.2;
    const Shape s = Shape::circle(c, r);
    // The circle reaches from y = 2.6 to 13.0 and from x = 5.1 to 15.5, so the scanned window has
    // empty rows above and below it and empty columns on both sides.
    for (int j = 0; j < 16; ++j) {
        std::vector<int> expect;
        for (int i = 0; i < 20; ++i) {
            if (!insideCircle(i + 0.5, j + 0.5, c, r))
                continue;
            // A pixel that starts where the last span ends extends that span: 6 gives {6, 7}, then
            // 7 turns it into {6, 8}. Without the merge the list could not equal the spans of the
            // shape.
            if (!expect.empty() && expect.back() == i)
                expect.back() = i + 1;
            else
                expect.insert(expect.end(), {i, i + 1});
        }
        EXPECT_EQ(row(s, j), expect) << "row " << j;
    }
}

TEST(RasterSpans, HalfOpenRuleOnSharedEdges) {
    // Two squares sharing the edge x = 5 and a horizontal edge at a pixel centre: every pixel once.
    const Shape a = Shape::convex({{0, 0}, {5, 0}, {5, 10}, {0, 10}});
    const Shape b = Shape::convex({{5, 0}, {10, 0}, {10, 10}, {5, 10}});
    EXPECT_EQ(row(a, 3), (std::vector<int>{0, 5}));
    EXPECT_EQ(row(b, 3), (std::vector<int>{5, 10}));
    const Shape c = Shape::convex({{0, 0.5}, {4, 0.5}, {4, 2.5}, {0, 2.5}});
    EXPECT_EQ(row(c, 0), (std::vector<int>{0, 4})); // centre row 0.5 is on the top edge: inside
    EXPECT_EQ(row(c, 1), (std::vector<int>{0, 4}));
    EXPECT_TRUE(row(c, 2).empty()); // centre row 2.5 is on the bottom edge: outside
}

TEST(RasterSpans, CapsuleAndTranslation) {
    const Shape s = Shape::capsule({2, 5}, {12, 5}, 3);
    // Row 4 is sampled at y = 4.5, half a pixel off the axis, where the round ends reach sqrt(9 -
    // 0.25) = 2.96 beyond 2 and 12. That is -0.96 to 14.96, which holds the centres -0.5 to 14.5.
    // Negative columns are kept, as spans are not clipped to a picture.
    EXPECT_EQ(row(s, 4), (std::vector<int>{-1, 15}));
    EXPECT_EQ(row(s, 4, 10, 0), (std::vector<int>{9, 25}));
    EXPECT_EQ(row(s, 14, 0, 10), (std::vector<int>{-1, 15}));
    // The centre at y = 8.5 is 3.5 from the axis, beyond the radius of 3.
    EXPECT_TRUE(row(s, 8).empty());
}

TEST(RasterSpans, PolygonFillRules) {
    // Outer square counter-clockwise, inner square given twice the same way round.
    std::vector<Pt> pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {7, 3}, {7, 7}, {3, 7}};
    // {4, 8} are the end indices of the two contours in the point list. Both run the same way
    // round, so the inner square has winding number 2: filled under the nonzero rule, a hole under
    // even-odd.
    const Shape nonzero = Shape::polygon(pts, {4, 8}, false);
    const Shape evenodd = Shape::polygon(pts, {4, 8}, true);
    EXPECT_EQ(row(nonzero, 5), (std::vector<int>{0, 10}));
    EXPECT_EQ(row(evenodd, 5), (std::vector<int>{0, 3, 7, 10}));
    // The inner square the other way round is a hole under both rules.
    std::vector<Pt> hole = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {3, 7}, {7, 7}, {7, 3}};
    EXPECT_EQ(row(Shape::polygon(hole, {4, 8}), 5), (std::vector<int>{0, 3, 7, 10}));
}

TEST(RasterSpans, CompositeAddsAndRemovesInOrder) {
    Shape s = Shape::composite();
    s.addKid(Shape::convex({{0, 0}, {20, 0}, {20, 2}, {0, 2}}), true);
    s.addKid(Shape::convex({{5, 0}, {8, 0}, {8, 2}, {5, 2}}), false);
    s.addKid(Shape::convex({{6, 0}, {7, 0}, {7, 2}, {6, 2}}), true);
    s.addKid(Shape::convex({{30, 0}, {32, 0}, {32, 2}, {30, 2}}), true);
    // The removal splits 0 to 20 into 0 to 5 and 8 to 20, the third kid puts 6 to 7 back into the
    // gap, and the last one stands apart. Applying the removal last would lose 6 to 7.
    EXPECT_EQ(row(s, 1), (std::vector<int>{0, 5, 6, 7, 8, 20, 30, 32}));
    EXPECT_TRUE(isVoid(Shape::composite()));
}

TEST(Geometry, ArcsHullsAndMaps) {
    // A chord may stray 0.05 from a radius of 100, which allows an angle of about 0.0632 per
    // segment. The full turn needs 99.3 of them, rounded up to 100.
    EXPECT_EQ(arcSegments(100, 2 * std::numbers::pi, 0.05), 100);
    EXPECT_EQ(arcSegments(0, 1, 0.05), 1);
    // The cap of 65536 segments keeps a huge radius with a tiny tolerance from asking for an
    // unbounded number of points.
    EXPECT_LE(arcSegments(1e12, 2 * std::numbers::pi, 1e-9), 1 << 16);
    std::vector<Pt> arc;
    appendArc(arc, {0, 0}, 10, 10, 0, std::numbers::pi / 2, 0.01, true);
    EXPECT_NEAR(arc.front().x, 10, 1e-12);
    EXPECT_NEAR(arc.back().y, 10, 1e-12);
    for (Pt p : arc)
        EXPECT_NEAR(std::hypot(p.x, p.y), 10, 1e-9);

    // (1, 1) lies inside and (1, 0) on an edge between two corners. Both are dropped, which leaves
    // the four corners.
    const auto hull = convexHull({{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 0}});
    EXPECT_EQ(hull.size(), 4u);

    double k = 0;
    // A mirroring scale still counts as a similarity, and its factor is reported as positive.
    EXPECT_TRUE(Affine::rotationDeg(30).then(Affine::scaling(2, -2)).isSimilarity(&k));
    EXPECT_DOUBLE_EQ(k, 2);
    EXPECT_FALSE(Affine::scaling(1, 2).isSimilarity(nullptr));
    const Pt q = Affine::rotationDeg(90).apply({1, 0});
    // Compared exactly on purpose: a plain floating-point cosine of 90 degrees is about 6e-17, not
    // 0.
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 1);

    Shape c = Shape::circle({1, 1}, 1);
    // Unequal scaling turns a circle into an ellipse, which is kept as a convex polygon. The
    // bounds may therefore fall short by a little, in line with the tolerance of 0.01.
    transform(c, Affine::scaling(2, 1), 0.01);
    EXPECT_EQ(c.kind, Kind::Convex);
    const Box b = bounds(c);
    EXPECT_NEAR(b.x1 - b.x0, 4, 0.03);
    EXPECT_NEAR(b.y1 - b.y0, 2, 0.02);
}

TEST(RasterRender, ExtentLimitsAndGroups) {
    Limits limits;
    Extent e;
    EXPECT_EQ(extentOf(Box{}, 0, limits, e), kNoImage);
    EXPECT_EQ(extentOf(Box{0, 0, 2e6, 10}, 0, limits, e), kMemoryLimit);
    EXPECT_EQ(extentOf(Box{0, 0, 40000, 40000}, 0, limits, e), kMemoryLimit);
    // The box is just 10 wide, but its coordinates do not fit a 32-bit pixel index.
    EXPECT_EQ(extentOf(Box{1e13, 0, 1e13 + 10, 10}, 0, limits, e), kMemoryLimit);
    // The extent goes by pixel centres and then adds the border of 2. The first centre right of
    // -3.2 is -2.5, in column -3, which gives -5; plain rounding down would give -6. Likewise 1.7
    // starts at row 2, which gives 0.
    ASSERT_EQ(extentOf(Box{-3.2, 1.7, 5.0, 4.0}, 2, limits, e), kOk);
    EXPECT_EQ(e.c0, -5);
    EXPECT_EQ(e.c1, 7);
    EXPECT_EQ(e.r0, 0);
    EXPECT_EQ(e.r1, 6);

    Artwork art;
    art.beginRepeat();
    ASSERT_TRUE(art.add(Shape::convex({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), true));
    art.endRepeat({{0, 0}, {4, 0}, {8, 0}});
    ASSERT_TRUE(art.add(Shape::convex({{1, 0}, {9, 0}, {9, 1}, {1, 1}}), false));
    EXPECT_FALSE(art.add(Shape::circle({NAN, 0}, 1), true));
    // Three copies of the square and the clear strip make four; the refused circle with a NaN
    // centre is not counted.
    EXPECT_EQ(art.instances(), 4u);
    ASSERT_EQ(extentOf(art.inkBox(), 0, limits, e), kOk);
    Raster r;
    ASSERT_EQ(render(art, e, limits, r), kOk);
    EXPECT_EQ(r.width, 10);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.countInk(), 6u + 2u); // row 1 whole, row 0 cleared from x = 1 to 9
    EXPECT_TRUE(r.ink(0, 0));
    EXPECT_FALSE(r.ink(1, 0));
    EXPECT_TRUE(r.ink(9, 0));
    EXPECT_TRUE(r.ink(1, 1));

    // The same artwork now has one instance more than allowed, and render itself must refuse it.
    limits.maxInstances = 3;
    EXPECT_EQ(render(art, e, limits, r), kMemoryLimit);
}

TEST(RasterRender, WideRowsCrossWordBoundaries) {
    Artwork art;
    ASSERT_TRUE(art.add(Shape::convex({{0, 0}, {200, 0}, {200, 1}, {0, 1}}), true));
    // Columns 63 to 128 are cleared, 66 pixels. For words of 32 or 64 bits this takes the last bit
    // of one word, whole words between and the first bit of another, so each kind of mask is
    // exercised.
    ASSERT_TRUE(art.add(Shape::convex({{63, 0}, {129, 0}, {129, 1}, {63, 1}}), false));
    Extent e;
    ASSERT_EQ(extentOf(art.inkBox(), 0, Limits{}, e), kOk);
    Raster r;
    ASSERT_EQ(render(art, e, Limits{}, r), kOk);
    EXPECT_EQ(r.countInk(), 200u - 66u);
    EXPECT_TRUE(r.ink(62, 0));
    EXPECT_FALSE(r.ink(63, 0));
    EXPECT_FALSE(r.ink(128, 0));
    EXPECT_TRUE(r.ink(129, 0));
}

TEST(BmpWriter, RoundTripAndInversion) {
    Artwork art;
    ASSERT_TRUE(art.add(Shape::circle({10, 10}, 6), true));
    // A width of 21 needs three padding bytes per bitmap row, and the circle is off the middle of
    // the 23 rows, so wrong padding or an upside-down picture would show.
    Extent e{0, 0, 21, 23};
    Raster r;
    ASSERT_EQ(render(art, e, Limits{}, r), kOk);
    const auto path = (std::filesystem::path(::testing::TempDir()) / "rastra_roundtrip.bmp").string();
    for (bool invert : {false, true}) {
        ASSERT_EQ(writeBmp(r, path, 600, invert), kOk);
        rastratest::Mono m;
        int ppm = 0;
        ASSERT_TRUE(rastratest::readBmp8(path, m, nullptr, &ppm));
        // 600 dots per inch divided by 0.0254 metres is 23622.05 pixels per metre, stored as a
        // whole number.
        EXPECT_EQ(ppm, 23622);
        ASSERT_EQ(m.w, 21);
        ASSERT_EQ(m.h, 23);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 21; ++x)
                EXPECT_EQ(m.at(x, y), r.ink(x, y) != invert) << x << "," << y;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(writeBmp(r, "/nonexistent-folder/x.bmp", 600, false), kOutputError);
}

// A picture large enough to be drawn in bands of rows on several threads is the picture of one pass
// over the objects in their order: tall polygons and strokes across every band, step-and-repeat copies
// and clear objects over dark ones, checked row by row against the shapes' own spans.
TEST(RasterRender, BandsOfRowsGiveThePictureOfOnePass) {
    Artwork art;
    art.beginRepeat();
    ASSERT_TRUE(art.add(Shape::polygon({{10, 5}, {700, 40}, {350, 2990}, {20, 2500}}, {4}), true));
    ASSERT_TRUE(art.add(Shape::circle({300, 1500}, 120.3), false));
    art.endRepeat({{0, 0}, {900, 3}, {1800, -2}});
    ASSERT_TRUE(art.add(Shape::capsule({5, 2995}, {2995, 4}, 9.7), true));
    // The hole belongs to the composite alone: ink already drawn beneath it stays, whereas the
    // clear square added afterwards erases what lies under it.
    Shape ring = Shape::composite();
    ring.addKid(Shape::circle({1500, 1500}, 700), true);
    ring.addKid(Shape::circle({1510, 1490}, 500.5), false);
    ASSERT_TRUE(art.add(ring, true));
    ASSERT_TRUE(art.add(Shape::convex({{1000, 990}, {2000, 1010}, {2000, 2010}, {1000, 1990}}), false));
    Extent e;
    // A fixed box instead of the ink box makes picture pixels equal shape coordinates. The
    // stroke's ends reach past the corners and have to be clipped.
    ASSERT_EQ(extentOf(Box{0, 0, 3000, 3000}, 0, Limits{}, e), kOk);
    Raster r;
    ASSERT_EQ(render(art, e, Limits{}, r), kOk);
    ASSERT_EQ(r.width, 3000);
    ASSERT_EQ(r.height, 3000);
    std::vector<char> expected(3000);
    std::vector<int> spans;
    for (int j = 0; j < r.height; ++j) {
        std::fill(expected.begin(), expected.end(), 0);
        // Groups, then copies, then the objects of a copy: this is the drawing order, and later
        // objects overwrite earlier ones. Drawing the circles before their polygons would fill the
        // holes again.
        for (const Group& g : art.groups())
            for (Pt off : g.offsets)
                for (std::uint32_t i = g.first; i < g.last; ++i) {
                    const Object& o = art.objects()[i];
                    // The vector is reused, so this relies on the call replacing its old contents
                    // rather than appending to them.
                    shapeRowSpans(o.shape, off.x, off.y, j, spans);
                    for (std::size_t k = 0; k < spans.size(); k += 2)
                        for (int x = std::max(0, spans[k]); x < std::min(3000, spans[k + 1]); ++x)
                            expected[static_cast<std::size_t>(x)] = o.dark ? 1 : 0;
                }
        // FAIL leaves the test at the first wrong pixel instead of reporting up to nine million of
        // them.
        for (int x = 0; x < r.width; ++x)
            if (r.ink(x, j) != (expected[static_cast<std::size_t>(x)] != 0))
                FAIL() << "pixel " << x << ", " << j;
    }
}
