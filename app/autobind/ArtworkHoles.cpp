/*
 * Finds the round blobs of a picture and reports their centres and diameters. A row-by-row scan
 * seeds a flood fill at each matching pixel not yet visited; the fill gathers the coordinate sums,
 * the area and the bounding box. Size, shape and edge tests on these then decide whether the blob
 * is kept, so the result follows the scan order of the blobs' first pixels.
 */
#include "autobind/ArtworkHoles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace qor {

std::vector<TArtHole> FindRoundBlobs(const QImage& picture, double minDiameter, double maxDiameter, bool dark,
                                     QPoint offset, int imageHeight) {
    std::vector<TArtHole> out;
    if (picture.isNull())
        return out;
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const int W = grey.width(), H = grey.height();
    const int fullHeight = imageHeight > 0 ? imageHeight : H;
    std::vector<uint8_t> seen(size_t(W) * size_t(H), 0);
    auto inside = [&](int x, int y) {
        const uchar v = grey.constScanLine(y)[x];
        return dark ? v < 128 : v >= 128;
    };
    std::vector<int> stack;
    for (int y0 = 0; y0 < H; ++y0) {
        for (int x0 = 0; x0 < W; ++x0) {
            const size_t i0 = size_t(y0) * size_t(W) + size_t(x0);
            if (seen[i0] || !inside(x0, y0))
                continue;
            // One blob by a four-neighbour fill.
            double sx = 0, sy = 0;
            long long area = 0;
            int minX = x0, maxX = x0, minY = y0, maxY = y0;
            seen[i0] = 1;
            stack.assign(1, int(i0));
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int x = i % W, y = i / W;
                sx += x;
                sy += y;
                ++area;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                const int nx[4] = {x - 1, x + 1, x, x};
                const int ny[4] = {y, y, y - 1, y + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= W || ny[k] >= H)
                        continue;
                    const size_t j = size_t(ny[k]) * size_t(W) + size_t(nx[k]);
                    if (!seen[j] && inside(nx[k], ny[k])) {
                        // Marked when pushed, not when popped; otherwise two neighbours could
                        // queue the same pixel and it would count twice in the area and the sums.
                        seen[j] = 1;
                        stack.push_back(int(j));
                    }
                }
            }
            // The bounds are inclusive, hence the + 1: columns 4 to 13 are 10 pixels wide.
            const double w = maxX - minX + 1, h = maxY - minY + 1;
            const double d = (w + h) / 2;
            if (d < minDiameter || d > maxDiameter)
                continue;
            // Small blobs get a flat 2 pixels for rasterising; above about 17 pixels the 12
            // percent takes over, so 6 at a diameter of 50.
            if (std::abs(w - h) > std::max(2.0, 0.12 * d))
                continue;
            // Area against the ellipse that fits the box. A full square gives 4 / pi, about 1.27,
            // and is dropped; rings and crosses fall short at the lower end.
            const double fill = double(area) / (std::numbers::pi * w * h / 4);
            if (fill < 0.85 || fill > 1.12)
                continue;
            // Blobs cut by the picture's edge are not whole holes.
            if (minX == 0 || minY == 0 || maxX == W - 1 || maxY == H - 1)
                continue;
            TArtHole hole;
            // The flip uses the full image height after the offset is added: with height 100, row
            // 10 becomes y = 89.
            hole.Bit =
                QPointF(sx / double(area) + offset.x(), fullHeight - 1 - (sy / double(area) + offset.y()));
            // The diameter of a disc of equal area, which is less sensitive to single stray edge
            // pixels than the box size `d` tested above; the two can differ slightly.
            hole.Diameter = 2 * std::sqrt(double(area) / std::numbers::pi);
            out.push_back(hole);
        }
    }
    return out;
}

} // namespace qor
