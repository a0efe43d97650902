/*
 * Builds a rimmed, transparent symbol from a colour picture and its grey mask, and places a mark's
 * symbol on screen; the symbol is two pixels wider and higher than its picture, and the placement
 * centres that full size.
 */
#include "ui/ViewMarks.h"

#include <cmath>

QRect ViewMarkRect(const TViewMark& mark, QPointF screenCentre) {
    const QSize s = mark.Symbol.size();
    // A symbol 7 wide centred at x = 10.6 starts at 10 - 3 = 7 and covers pixels 7 to 13, so pixel
    // 10, which holds the point, is its middle.
    const int left = int(std::floor(screenCentre.x())) - s.width() / 2;
    const int top = int(std::floor(screenCentre.y())) - s.height() / 2;
    return QRect(left, top, s.width(), s.height());
}

QImage ScreenSymbol(const QImage& picture, const QImage& mask) {
    if (picture.isNull())
        return {};
    const QImage p = picture.convertToFormat(QImage::Format_RGB888);
    const QImage m = mask.convertToFormat(QImage::Format_Grayscale8);
    const int w = p.width(), h = p.height();
    // One pixel of room on each side for the rim.
    QImage out(w + 2, h + 2, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    auto drawn = [&](int i, int j) {
        if (i < 0 || j < 0 || i >= w || j >= h)
            return false;
        const uchar* c = p.constScanLine(j) + 3 * i;
        return c[0] != 0 || c[1] != 0 || c[2] != 0;
    };
    constexpr int RimAlpha = 200;
    for (int j = -1; j <= h; ++j) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(j + 1));
        for (int i = -1; i <= w; ++i) {
            if (drawn(i, j)) {
                const uchar* c = p.constScanLine(j) + 3 * i;
                // Where the mask is null or smaller than the picture, the uncovered pixels become
                // fully opaque.
                const int a = (j < m.height() && i < m.width()) ? m.constScanLine(j)[i] : 255;
                dst[i + 1] = qPremultiply(qRgba(c[0], c[1], c[2], a));
                continue;
            }
            // A black pixel inside the picture gets the rim too if one of its eight neighbours is
            // drawn.
            bool near = false;
            for (int dj = -1; dj <= 1 && !near; ++dj)
                for (int di = -1; di <= 1 && !near; ++di)
                    near = drawn(i + di, j + dj);
            if (near)
                dst[i + 1] = qRgba(0, 0, 0, RimAlpha); // black premultiplied is itself
        }
    }
    return out;
}
