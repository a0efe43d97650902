#pragma once
// The pen of "3. Редактирование": the footprint a pen of a given size and shape leaves on the print
// image, strokes painted as the union of footprints along the mouse path, and the cursor picture that
// shows the footprint over the print view. Free of widgets.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <vector>

namespace qor {

enum class TPenShape { pnSquare, pnRound };

// A footprint of Size x Size pixels whose top-left corner lies Size / 2 pixels up and left of the
// pen's point (odd sizes are centred on it). A round pen covers the pixels whose centres lie inside
// the circle inscribed in that box.
class TPenFootprint {
public:
    static constexpr int MinSize = 1;
    static constexpr int MaxSize = 999;

    // The size is clamped to MinSize .. MaxSize.
    TPenFootprint(int size, TPenShape shape);

    int Size() const { return FSize; }
    TPenShape Shape() const { return FShape; }
    // The footprint's box for a pen at the point.
    QRect Box(QPoint at) const;
    // Columns covered in row r (0 .. Size - 1) of the box, relative to its left edge, both included.
    int RowLeft(int r) const { return FLeft[size_t(r)]; }
    int RowRight(int r) const { return FSize - 1 - FLeft[size_t(r)]; }
    bool Covers(int column, int row) const { return column >= RowLeft(row) && column <= RowRight(row); }

private:
    int FSize;
    TPenShape FShape;
    std::vector<int> FLeft;
};

// The pixel steps of the straight path from `from` to `to`, both included: max(|dx|, |dy|) + 1 points,
// each a neighbour (8-connected) of the one before.
std::vector<QPoint> PenPath(QPoint from, QPoint to);

// Paints the footprints of every pixel step from `from` to `to` (both included) with the grey value on
// an 8-bit grey picture (Format_Grayscale8; other formats are not touched). Pen points outside the
// picture paint nothing; footprints of points inside are clipped to it. Only the rows and columns of
// the returned rectangle are touched: the changed part of the picture, empty when nothing changed.
QRect PaintPenStroke(QImage& grey, const TPenFootprint& pen, QPoint from, QPoint to, uchar value);

// The cursor over the print view: a (Size + 1) x (Size + 1) colour picture, white with the footprint
// red from its top-left corner, and its alpha channel, transparent except the footprint (opacity 100).
struct TPenCursor {
    QImage Bitmap; // Format_RGB888
    QImage Alpha;  // Format_Grayscale8
};
TPenCursor MakePenCursor(const TPenFootprint& pen);
// The same footprint centred in a square of at least `minSide` pixels with a red frame along its
// edge: a pen smaller than a few screen pixels at the view's zoom still shows where it is. The
// footprint's top-left corner lies at (Offset, Offset) of the picture.
struct TFramedPenCursor {
    TPenCursor Cursor;
    int Offset = 0;
};
TFramedPenCursor MakeFramedPenCursor(const TPenFootprint& pen, int minSide);

} // namespace qor
