#include "camera/ExposurePreview.h"

#include "calibration/MarkerTypes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qor {

bool TExposureGeometry::Usable() const {
    return Frame.width() > 0 && Frame.height() > 0 && Map.ScaleX != 0 && Map.ScaleY != 0 &&
           std::isfinite(Map.ScaleX) && std::isfinite(Map.ScaleY) && StepsPerColumn != 0 &&
           StepsPerRow != 0 && std::isfinite(StepsPerColumn) && std::isfinite(StepsPerRow);
}

bool TExposureGeometry::operator==(const TExposureGeometry& o) const {
    return Frame == o.Frame && View == o.View && Carriage == o.Carriage && Map.ScaleX == o.Map.ScaleX &&
           Map.ScaleY == o.Map.ScaleY && Map.ScaleAxes == o.Map.ScaleAxes &&
           Map.ScaleAxesPending == o.Map.ScaleAxesPending && LaserOffset == o.LaserOffset &&
           PrintStart == o.PrintStart && StepsPerColumn == o.StepsPerColumn && StepsPerRow == o.StepsPerRow;
}

bool PrintPlacement(const TMarkerSet& markers, TExposureGeometry& g) {
    if (!markers.IsTransformed || markers.ScaleImage <= 0 || markers.Results.scaleYtoXRatio == 0)
        return false;
    g.PrintStart = QPoint(markers.GetLazerX(0), markers.GetLazerY(0));
    g.StepsPerColumn = 1.0 / markers.ScaleImage;
    g.StepsPerRow = markers.Results.scaleYtoXRatio / markers.ScaleImage;
    g.LaserOffset = QPoint(markers.LaserOffset.X, markers.LaserOffset.Y);
    return true;
}

QPointF ExposedPrintPixel(const TExposureGeometry& g, QPointF shown) {
    const QPointF camera = QPointF(g.Carriage) + CentringMove(g.Map, g.Frame, shown, g.View);
    const QPointF laser = camera - QPointF(g.LaserOffset);
    return {(laser.x() - g.PrintStart.x()) / g.StepsPerColumn,
            (laser.y() - g.PrintStart.y()) / g.StepsPerRow};
}

namespace {

// What each pixel value of an indexed or 1-bit picture paints: the colour where it is black (darker
// than mid grey), transparent elsewhere.
std::array<QRgb, 256> PaintTable(const QImage& print, QRgb colour) {
    std::array<QRgb, 256> paint{};
    const QList<QRgb> colours = print.colorTable();
    for (int i = 0; i < 256; ++i) {
        bool black;
        if (i < colours.size())
            black = qGray(colours[i]) < 128;
        else if (print.depth() == 1)
            black = i == 0; // no table: 0 is black, as Qt makes 1-bit pictures
        else
            black = i < 128; // grey values
        paint[size_t(i)] = black ? colour : 0;
    }
    return paint;
}

// 32.32 fixed point: a column or row from a value whose whole part is the pixel (halves added).
constexpr double kOne = 4294967296.0;
inline int64_t Fixed(double v) {
    return int64_t(std::floor(v * kOne));
}

// The shown columns [from, to] of one frame row whose pixel u + du x lies in [0, n); from > to when
// none. The range is widened by a column each side: the loop checks the bounds once more.
void Span(double u, double du, int n, int& from, int& to) {
    if (du == 0) {
        if (u < 0 || u >= n) {
            from = 1;
            to = 0;
        }
        return;
    }
    double a = (0 - u) / du, b = (n - u) / du;
    if (a > b)
        std::swap(a, b);
    // Far outside the frame either way: kept within int before the conversion.
    a = std::clamp(a, -1e6, 1e6);
    b = std::clamp(b, -1e6, 1e6);
    from = std::max(from, int(std::floor(a)) - 1);
    to = std::min(to, int(std::ceil(b)) + 1);
}

// Every shown pixel is written once: transparent outside the print image, else the paint of the
// value `read` gives for the print pixel under it.
template <typename Read>
qint64 Paint(const QImage& print, double u0, double ux, double uy, double v0, double vx, double vy,
             const std::array<QRgb, 256>& paint, QImage& overlay, Read read) {
    const int W = print.width(), H = print.height();
    const int fw = overlay.width(), fh = overlay.height();
    const uchar* bits = print.constBits();
    const qsizetype bpl = print.bytesPerLine();
    const int64_t dU = Fixed(ux), dV = Fixed(vx);
    qint64 painted = 0;
    for (int y = 0; y < fh; ++y) {
        auto* out = reinterpret_cast<QRgb*>(overlay.scanLine(y));
        // Halves added so that the whole part is the nearest pixel.
        const double u = u0 + uy * y + 0.5, v = v0 + vy * y + 0.5;
        int from = 0, to = fw - 1;
        Span(u, ux, W, from, to);
        Span(v, vx, H, from, to);
        if (from > to) {
            std::fill(out, out + fw, QRgb(0));
            continue;
        }
        std::fill(out, out + from, QRgb(0));
        std::fill(out + to + 1, out + fw, QRgb(0));
        int64_t U = Fixed(u + ux * from), V = Fixed(v + vx * from);
        for (int x = from; x <= to; ++x, U += dU, V += dV) {
            const int64_t col = U >> 32, row = V >> 32;
            if (uint64_t(col) >= uint64_t(W) || uint64_t(row) >= uint64_t(H)) {
                out[x] = 0;
                continue;
            }
            const QRgb c = paint[read(bits + row * bpl, int(col))];
            out[x] = c;
            painted += c != 0;
        }
    }
    return painted;
}

} // namespace

bool TExposurePreview::Draw(const QImage& print, const TExposureGeometry& g, QRgb colour, QImage& overlay) {
    FWindow = QRect();
    FPainted = 0;
    if (g.Frame.width() < 1 || g.Frame.height() < 1)
        return false;
    if (overlay.size() != g.Frame || overlay.format() != QImage::Format_ARGB32)
        overlay = QImage(g.Frame, QImage::Format_ARGB32);
    if (overlay.isNull())
        return false;
    if (!g.Usable() || print.isNull()) {
        overlay.fill(Qt::transparent);
        return false;
    }

    // The map is affine: its value at the origin and its change per shown column and per shown row.
    // Rows of the print image run from the bottom; the picture's own rows from the top.
    const int H = print.height();
    auto at = [&](double x, double y) {
        const QPointF p = ExposedPrintPixel(g, QPointF(x, y));
        return QPointF(p.x(), (H - 1) - p.y());
    };
    const QPointF o = at(0, 0), px = at(1, 0) - o, py = at(0, 1) - o;

    // The window under the camera: the box around the frame's corner pixels.
    const int fw = g.Frame.width() - 1, fh = g.Frame.height() - 1;
    double left = o.x(), right = o.x(), top = o.y(), bottom = o.y();
    for (const QPointF c : {at(fw, 0), at(0, fh), at(fw, fh)}) {
        left = std::min(left, c.x());
        right = std::max(right, c.x());
        top = std::min(top, c.y());
        bottom = std::max(bottom, c.y());
    }
    const QRect box(QPoint(int(std::floor(left + 0.5)), int(std::floor(top + 0.5))),
                    QPoint(int(std::floor(right + 0.5)), int(std::floor(bottom + 0.5))));
    FWindow = box.intersected(print.rect());
    if (FWindow.isEmpty()) {
        overlay.fill(Qt::transparent);
        return true;
    }

    const double u0 = o.x(), ux = px.x(), uy = py.x(), v0 = o.y(), vx = px.y(), vy = py.y();
    // A step of more than a million print pixels a shown pixel is no preview (and would overflow the
    // fixed-point walk).
    for (const double d : {ux, uy, vx, vy})
        if (!(std::abs(d) < 1e6)) {
            overlay.fill(Qt::transparent);
            FWindow = QRect();
            return false;
        }
    switch (print.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        FPainted = Paint(print, u0, ux, uy, v0, vx, vy, PaintTable(print, colour), overlay,
                         [](const uchar* line, int x) { return line[x]; });
        break;
    case QImage::Format_Mono:
        FPainted = Paint(print, u0, ux, uy, v0, vx, vy, PaintTable(print, colour), overlay,
                         [](const uchar* line, int x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; });
        break;
    case QImage::Format_MonoLSB:
        FPainted = Paint(print, u0, ux, uy, v0, vx, vy, PaintTable(print, colour), overlay,
                         [](const uchar* line, int x) { return (line[x >> 3] >> (x & 7)) & 1; });
        break;
    default: {
        // Any other picture: its pixels one by one (slower, still only the window); 1 is black.
        std::array<QRgb, 256> paint{};
        paint[1] = colour;
        const uchar* first = print.constBits();
        const qsizetype bpl = print.bytesPerLine();
        FPainted = Paint(print, u0, ux, uy, v0, vx, vy, paint, overlay, [&](const uchar* line, int x) {
            return int(qGray(print.pixel(x, int((line - first) / bpl))) < 128);
        });
        break;
    }
    }
    return true;
}

} // namespace qor
