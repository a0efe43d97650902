// The pen's footprint and strokes on the print image: exact footprints, points outside the picture,
// strokes that join consecutive mouse positions without gaps and touch nothing else, and the cursor.
#include "calibration/PenFootprint.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace qor;

namespace {

QImage White(int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    image.fill(255u);
    return image;
}

// The reference: every footprint of the path stamped one by one, pixel by pixel.
QImage Stamped(QImage image, int size, TPenShape shape, QPoint from, QPoint to) {
    // The picture is passed by value, so painting detaches this copy and the caller's original
    // stays available for comparison. A path point outside the picture is skipped whole, while a
    // footprint around an inside point is clipped pixel by pixel.
    const TPenFootprint pen(size, shape);
    for (const QPoint c : PenPath(from, to)) {
        if (!image.rect().contains(c))
            continue;
        const QRect box = pen.Box(c);
        for (int r = 0; r < size; ++r)
            for (int col = 0; col < size; ++col)
                if (pen.Covers(col, r) && image.rect().contains(box.left() + col, box.top() + r))
                    image.scanLine(box.top() + r)[box.left() + col] = 0;
    }
    return image;
}

// Grows a rectangle around every differing pixel; uniting with the initial null rectangle yields
// the other one, so equal pictures give an empty result. Both pictures must have the same size.
QRect ChangedRect(const QImage& a, const QImage& b) {
    QRect r;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.constScanLine(y)[x] != b.constScanLine(y)[x])
                r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace

TEST(PenFootprint, RoundPenOfNineAtTwentyFillsExactlyTheCircleInSixteenToTwentyFour) {
    QImage image = White(40, 40);
    // Start and end are the same point, which makes the stroke a single footprint. The rectangle
    // built from two points includes both, so it is 9 pixels wide: 16 to 24.
    const QRect changed = PaintPenStroke(image, TPenFootprint(9, TPenShape::pnRound), {20, 20}, {20, 20}, 0);
    EXPECT_EQ(changed, QRect(QPoint(16, 16), QPoint(24, 24)));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Pixel centres within the radius 4.5 around (20, 20).
            const int dx = x - 20, dy = y - 20;
            // The test is distance <= 4.5 multiplied by 2 and squared, which keeps it in integers.
            // Offset (4, 2) gives 4 * 20 = 80 and is inside; (4, 3) gives 100 and is outside.
            const bool inside = 4 * (dx * dx + dy * dy) <= 81;
            EXPECT_EQ(image.constScanLine(y)[x], inside ? 0 : 255) << x << "," << y;
        }
    // The circle, not its box: corners stay white, the middle of each side is painted.
    EXPECT_EQ(image.constScanLine(16)[16], 255);
    EXPECT_EQ(image.constScanLine(16)[20], 0);
    EXPECT_EQ(image.constScanLine(20)[24], 0);
}

// The box starts at the point minus size / 2 in integer division, so an even pen reaches one pixel
// further left and up: size 4 at 10 covers 8 to 11. A round pen of 5 loses only its corners: (2,
// 2) gives 4 * 8 = 32 > 25, while (2, 1) gives 20, hence 25 - 4 = 21 pixels. At size 3 even the
// corners fit, as 8 <= 9.
TEST(PenFootprint, FootprintsCoverSizeBySizePixelsAroundThePoint) {
    struct TCase {
        int Size;
        TPenShape Shape;
        QRect Box; // at (10, 10)
        int Pixels;
    };
    const TCase cases[] = {
        {1, TPenShape::pnSquare, QRect(10, 10, 1, 1), 1}, {1, TPenShape::pnRound, QRect(10, 10, 1, 1), 1},
        {2, TPenShape::pnRound, QRect(9, 9, 2, 2), 4},    {3, TPenShape::pnSquare, QRect(9, 9, 3, 3), 9},
        {3, TPenShape::pnRound, QRect(9, 9, 3, 3), 9},    {4, TPenShape::pnSquare, QRect(8, 8, 4, 4), 16},
        {5, TPenShape::pnRound, QRect(8, 8, 5, 5), 21},   {10, TPenShape::pnSquare, QRect(5, 5, 10, 10), 100},
        {0, TPenShape::pnSquare, QRect(10, 10, 1, 1), 1}, // below the range: 1
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Size << (c.Shape == TPenShape::pnRound ? " round" : " square"));
        QImage image = White(30, 30);
        EXPECT_EQ(PaintPenStroke(image, TPenFootprint(c.Size, c.Shape), {10, 10}, {10, 10}, 0), c.Box);
        int black = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                black += image.constScanLine(y)[x] == 0;
        EXPECT_EQ(black, c.Pixels);
    }
    // The size is limited at the upper end as well, by clamping and not by refusal.
    EXPECT_EQ(TPenFootprint(5000, TPenShape::pnSquare).Size(), TPenFootprint::MaxSize);
}

TEST(PenFootprint, PointsOutsideThePicturePaintNothing) {
    // Valid points run from 0 to 29 across and 0 to 19 down, so 30 and 20 are the first values
    // outside.
    const QPoint outside[] = {{-1, 10}, {10, -1}, {30, 10}, {10, 20}, {-50, -50}, {400, 3}};
    for (const QPoint p : outside) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        QImage image = White(30, 20);
        const QImage before = image;
        // A pen of 9 would reach into the picture from there: still nothing.
        EXPECT_TRUE(PaintPenStroke(image, TPenFootprint(9, TPenShape::pnSquare), p, p, 0).isEmpty());
        EXPECT_EQ(image, before);
    }
}

// Compares the painter with the slow reference in Stamped, which shares PenPath and the footprint
// with it. The shape of the footprints and the steps of the path are checked by their own tests.
TEST(PenFootprint, StrokesAreTheUnionOfFootprintsAlongThePathAndTouchNothingElse) {
    struct TCase {
        int Size;
        TPenShape Shape;
        QPoint From, To;
    };
    const TCase cases[] = {
        {1, TPenShape::pnSquare, {5, 5}, {90, 47}},    // a fast stroke: 85 pixels in one mouse event
        {1, TPenShape::pnSquare, {90, 5}, {7, 58}},    // steep, right to left
        {5, TPenShape::pnRound, {10, 50}, {80, 12}},   //
        {9, TPenShape::pnRound, {3, 3}, {96, 3}},      // along the top edge, clipped
        {8, TPenShape::pnSquare, {50, 30}, {51, 31}},  // a neighbour
        {12, TPenShape::pnRound, {-20, 30}, {40, 30}}, // enters from outside: only points inside paint
        {7, TPenShape::pnSquare, {95, 55}, {140, 90}}, // leaves the picture
        {31, TPenShape::pnRound, {20, 20}, {70, 40}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Size << " " << c.From.x() << "," << c.From.y() << " -> "
                                        << c.To.x() << "," << c.To.y());
        const QImage before = White(100, 60);
        QImage image = before;
        const QRect changed = PaintPenStroke(image, TPenFootprint(c.Size, c.Shape), c.From, c.To, 0);
        const QImage expected = Stamped(before, c.Size, c.Shape, c.From, c.To);
        EXPECT_EQ(image, expected);
        // The returned rectangle must fit the changed pixels exactly. A larger one fails too, for
        // instance one not clipped at the picture's edge or one that counts path points outside.
        EXPECT_EQ(changed, ChangedRect(before, expected));
    }
}

TEST(PenFootprint, PathsStepFromPixelToNeighbouringPixel) {
    const std::pair<QPoint, QPoint> cases[] = {{{0, 0}, {0, 0}},  {{0, 0}, {7, 0}},      {{3, 9}, {3, -4}},
                                               {{-5, 2}, {8, 7}}, {{10, 90}, {190, 15}}, {{6, 6}, {2, 1}}};
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(testing::Message() << from.x() << "," << from.y() << " -> " << to.x() << "," << to.y());
        const std::vector<QPoint> path = PenPath(from, to);
        // A path has one point per step along the longer axis, plus the start: from (10, 90) to
        // (190, 15) that is max(180, 75) + 1 = 181, and a path to its own start has one point.
        ASSERT_EQ(int(path.size()), std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())) + 1);
        EXPECT_EQ(path.front(), from);
        EXPECT_EQ(path.back(), to);
        for (size_t i = 1; i < path.size(); ++i) {
            const QPoint d = path[i] - path[i - 1];
            // Diagonal steps are allowed, but a zero step is not, so no point is repeated in
            // succession.
            EXPECT_TRUE(std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1 && d != QPoint()) << i;
        }
    }
}

TEST(PenFootprint, AFastStrokeOfAOnePixelPenHasNoGaps) {
    QImage image = White(200, 100);
    PaintPenStroke(image, TPenFootprint(1, TPenShape::pnSquare), {10, 90}, {190, 15}, 0);
    // Every column between the ends holds a black pixel next to (8-connected) one of the column before.
    int lastRow = -1;
    // The stroke is wider than high, 180 against 75, so it advances one column per step and each
    // column from 10 to 190 must hold a pixel.
    for (int x = 10; x <= 190; ++x) {
        int row = -1;
        // The scan runs from the top and stops at the first black pixel; row stays -1 if the
        // column has none.
        for (int y = 0; y < 100 && row < 0; ++y)
            if (image.constScanLine(y)[x] == 0)
                row = y;
        ASSERT_GE(row, 0) << "gap at column " << x;
        if (lastRow >= 0) {
            EXPECT_LE(std::abs(row - lastRow), 1) << "column " << x;
        }
        lastRow = row;
    }
}

TEST(PenFootprint, WhitePenPaintsWhiteAndOtherFormatsAreLeftAlone) {
    QImage image(20, 20, QImage::Format_Grayscale8);
    image.fill(0u);
    // The last argument is the grey value to write. The changed rectangle is reported for white in
    // the same way as for black.
    EXPECT_EQ(PaintPenStroke(image, TPenFootprint(3, TPenShape::pnSquare), {5, 5}, {5, 5}, 255),
              QRect(4, 4, 3, 3));
    EXPECT_EQ(image.constScanLine(5)[5], 255);
    QImage rgb(20, 20, QImage::Format_RGB888);
    rgb.fill(Qt::white);
    const QImage before = rgb;
    // For a format other than 8-bit grey, the empty rectangle is the only sign that nothing was
    // painted.
    EXPECT_TRUE(PaintPenStroke(rgb, TPenFootprint(3, TPenShape::pnSquare), {5, 5}, {5, 5}, 0).isEmpty());
    EXPECT_EQ(rgb, before);
}

TEST(PenFootprint, CursorShowsOnlyTheFootprintThroughItsAlpha) {
    for (const TPenShape shape : {TPenShape::pnSquare, TPenShape::pnRound}) {
        for (const int size : {1, 6, 9}) {
            SCOPED_TRACE(size);
            const TPenFootprint pen(size, shape);
            const TPenCursor c = MakePenCursor(pen);
            // Both pictures are one pixel larger than the pen in each direction. The extra last
            // row and column belong to no footprint and must stay transparent.
            ASSERT_EQ(c.Bitmap.size(), QSize(size + 1, size + 1));
            ASSERT_EQ(c.Alpha.size(), QSize(size + 1, size + 1));
            for (int y = 0; y <= size; ++y)
                for (int x = 0; x <= size; ++x) {
                    // The range check comes first, so Covers is asked only about cells inside the
                    // pen's own square.
                    const bool on = x < size && y < size && pen.Covers(x, y);
                    EXPECT_EQ(c.Alpha.constScanLine(y)[x], on ? 100 : 0);
                    EXPECT_EQ(c.Bitmap.pixel(x, y), on ? qRgb(255, 0, 0) : qRgb(255, 255, 255));
                }
        }
    }
}

// A pen too small for the zoom keeps its true footprint, centred in a framed square of the asked side;
// a pen large enough is the plain cursor.
TEST(PenCursor, SmallPensGetAFrameAroundTheirFootprint) {
    const TPenFootprint pen(3, TPenShape::pnSquare);
    // The plain cursor of a 3-pixel pen already has side 4, so the requested side needs no frame
    // and the footprint starts at offset 0.
    const TFramedPenCursor plain = MakeFramedPenCursor(pen, 4);
    EXPECT_EQ(plain.Offset, 0);
    EXPECT_EQ(plain.Cursor.Bitmap.size(), QSize(4, 4));

    const TFramedPenCursor framed = MakeFramedPenCursor(pen, 40);
    ASSERT_EQ(framed.Cursor.Bitmap.size(), QSize(40, 40));
    ASSERT_EQ(framed.Cursor.Alpha.size(), QSize(40, 40));
    // The footprint occupies rows and columns 18 to 20 of 40, which leaves 18 pixels before it and
    // 19 after; an odd pen cannot be centred exactly in an even square. The offset tells where the
    // footprint begins inside the larger bitmap.
    EXPECT_EQ(framed.Offset, 18);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(framed.Cursor.Alpha.constScanLine(18 + y)[18 + x], 100);
            EXPECT_EQ(framed.Cursor.Bitmap.pixel(18 + x, 18 + y), qRgb(255, 0, 0));
        }
    // Two corners and a point on the right and the bottom side stand for the frame. It has the
    // pen's red but a higher alpha than the footprint's 100, so it stands out more.
    for (const QPoint edge : {QPoint(0, 0), QPoint(39, 20), QPoint(20, 39), QPoint(0, 39)}) {
        EXPECT_GT(framed.Cursor.Alpha.constScanLine(edge.y())[edge.x()], 100) << edge.x() << "," << edge.y();
        EXPECT_EQ(framed.Cursor.Bitmap.pixel(edge), qRgb(255, 0, 0));
    }
    EXPECT_EQ(framed.Cursor.Alpha.constScanLine(10)[10], 0); // inside the frame, off the footprint
}
