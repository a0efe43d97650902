#pragma once
// Test pictures shared by the benchmarks.
#include <QImage>
#include <algorithm>
#include <cstring>

namespace bench {

// Board-like artwork: white, with black pads and horizontal and vertical tracks, deterministic.
inline QImage Artwork(int w, int h, unsigned seed) {
    QImage image(w, h, QImage::Format_Grayscale8);
    image.fill(255u);
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const qint64 features = qint64(w) * h / 4000;
    for (qint64 i = 0; i < features; ++i) {
        const int x = int(next() % unsigned(w));
        const int y = int(next() % unsigned(h));
        const int kind = int(next() % 3);
        const int len = 20 + int(next() % 400);
        const int thick = 4 + int(next() % 16);
        const int rw = kind == 0 ? thick * 2 : kind == 1 ? len : thick;
        const int rh = kind == 0 ? thick * 2 : kind == 1 ? thick : len;
        for (int yy = y; yy < std::min(h, y + rh); ++yy)
            std::memset(image.scanLine(yy) + x, 0, size_t(std::min(w - x, rw)));
    }
    return image;
}

} // namespace bench
