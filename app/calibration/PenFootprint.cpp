/*
 * Reduces a pen to one left inset per row, which is all that both the painting and the cursor
 * pictures need, since rows are symmetric. A stroke walks the pixel path between two points,
 * widens a left and right end per picture row for each step, and then fills each row once. The
 * cursor builders draw the same rows in red, so the shown shape matches the painted one.
 */
#include "calibration/PenFootprint.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qor {

// FLeft starts as all zeros, which already describes a square pen, so only the round shape has
// insets to compute.
TPenFootprint::TPenFootprint(int size, TPenShape shape)
    : FSize(std::clamp(size, MinSize, MaxSize)), FShape(shape), FLeft(size_t(FSize), 0) {
    if (FShape != TPenShape::pnRound)
        return;
    // Pixel centres against the circle inscribed in the box, in doubled coordinates so that the test
    // is exact: column c, row r is covered when (2c + 1 - S)^2 + (2r + 1 - S)^2 <= S^2.
    const long long s = FSize;
    // For size 5, row 0 has dy = -4: column 0 gives 16 + 16 = 32 > 25 and is skipped, column 1
    // gives 4 + 16 = 20 and is covered, so the inset is 1 and the row spans columns 1 to 3.
    for (int row = 0; row < FSize; ++row) {
        const long long dy = 2LL * row + 1 - s;
        int c = 0;
        // The limit (FSize - 1) / 2 stops the search at the middle, so RowLeft cannot pass
        // RowRight and each row keeps at least one pixel.
        while (c < (FSize - 1) / 2 && (2LL * c + 1 - s) * (2LL * c + 1 - s) + dy * dy > s * s)
            ++c;
        FLeft[size_t(row)] = c;
    }
}

QRect TPenFootprint::Box(QPoint at) const {
    return QRect(at.x() - FSize / 2, at.y() - FSize / 2, FSize, FSize);
}

std::vector<QPoint> PenPath(QPoint from, QPoint to) {
    // Bresenham's line.
    std::vector<QPoint> path;
    int x = from.x(), y = from.y();
    const int dx = std::abs(to.x() - x), dy = -std::abs(to.y() - y);
    const int sx = x < to.x() ? 1 : -1, sy = y < to.y() ? 1 : -1;
    path.reserve(size_t(std::max(dx, -dy)) + 1);
    // dy is held negative, so err sums both axes. From (0,0) to (3,1) err starts at 2 and the path
    // is (0,0), (1,0), (2,1), (3,1).
    int err = dx + dy;
    for (;;) {
        path.emplace_back(x, y);
        if (x == to.x() && y == to.y())
            return path;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

QRect PaintPenStroke(QImage& grey, const TPenFootprint& pen, QPoint from, QPoint to, uchar value) {
    if (grey.format() != QImage::Format_Grayscale8 || grey.isNull())
        return {};
    const QRect picture = grey.rect();
    // The path stays within the rectangle spanned by its ends, so the union of the two end boxes
    // holds the footprints between them too.
    const QRect area = (pen.Box(from) | pen.Box(to)) & picture;
    if (area.isEmpty())
        return {};
    // The union of the footprints along the path is one run of columns per row (neighbouring
    // footprints always touch), so the stroke is kept as a left and right end per row of the area.
    std::vector<int> left(size_t(area.height()), INT_MAX);
    std::vector<int> right(size_t(area.height()), INT_MIN);
    const int half = pen.Size() / 2;
    auto stamp = [&](int x, int y) {
        if (!picture.contains(x, y))
            return;
        const int top = y - half;
        // Clamping the rows to the area keeps the index into left and right within bounds when a
        // footprint hangs over the picture's edge.
        const int r0 = std::max(0, area.top() - top);
        const int r1 = std::min(pen.Size() - 1, area.bottom() - top);
        for (int r = r0; r <= r1; ++r) {
            const size_t i = size_t(top + r - area.top());
            left[i] = std::min(left[i], x - half + pen.RowLeft(r));
            right[i] = std::max(right[i], x - half + pen.RowRight(r));
        }
    };
    for (const QPoint p : PenPath(from, to))
        stamp(p.x(), p.y());
    QRect changed;
    for (int i = 0; i < area.height(); ++i) {
        // A row that no footprint reached still holds INT_MAX and INT_MIN, so l > r and it is
        // skipped.
        const int l = std::max(left[size_t(i)], area.left());
        const int r = std::min(right[size_t(i)], area.right());
        if (l > r)
            continue;
        // Grayscale8 uses one byte per pixel, so the column serves directly as the byte offset.
        std::memset(grey.scanLine(area.top() + i) + l, value, size_t(r - l + 1));
        changed |= QRect(l, area.top() + i, r - l + 1, 1);
    }
    return changed;
}

TPenCursor MakePenCursor(const TPenFootprint& pen) {
    const int side = pen.Size() + 1;
    TPenCursor c{QImage(side, side, QImage::Format_RGB888), QImage(side, side, QImage::Format_Grayscale8)};
    c.Bitmap.fill(Qt::white);
    c.Alpha.fill(0u);
    for (int r = 0; r < pen.Size(); ++r) {
        uchar* rgb = c.Bitmap.scanLine(r);
        uchar* alpha = c.Alpha.scanLine(r);
        for (int col = pen.RowLeft(r); col <= pen.RowRight(r); ++col) {
            rgb[3 * col] = 255;
            rgb[3 * col + 1] = 0;
            rgb[3 * col + 2] = 0;
            alpha[col] = 100;
        }
    }
    return c;
}

TFramedPenCursor MakeFramedPenCursor(const TPenFootprint& pen, int minSide) {
    const int own = pen.Size() + 1;
    if (minSide <= own)
        return {MakePenCursor(pen), 0};
    const TPenCursor inner = MakePenCursor(pen);
    // Pen size 3 gives own = 4; with minSide 14 the offset is 5.
    const int side = minSide, offset = (side - own) / 2;
    TFramedPenCursor f{
        {QImage(side, side, QImage::Format_RGB888), QImage(side, side, QImage::Format_Grayscale8)}, offset};
    f.Cursor.Bitmap.fill(Qt::white);
    f.Cursor.Alpha.fill(0u);
    {
        // Both painters must be destroyed before the images are returned, hence the inner block.
        QPainter pb(&f.Cursor.Bitmap), pa(&f.Cursor.Alpha);
        pb.drawImage(offset, offset, inner.Bitmap);
        pa.drawImage(offset, offset, inner.Alpha);
        // About one screen pixel wide at the zoom that asked for this side.
        const int edge = std::max(1, side / 14);
        const QRect frame(0, 0, side, side);
        for (const QRect& r : {QRect(0, 0, side, edge), QRect(0, side - edge, side, edge),
                               QRect(0, 0, edge, side), QRect(side - edge, 0, edge, side)}) {
            // The frame is drawn after the footprint, so it wins where the two overlap.
            pb.fillRect(r & frame, QColor(255, 0, 0));
            pa.fillRect(r & frame, QColor(200, 200, 200));
        }
    }
    return f;
}

} // namespace qor
