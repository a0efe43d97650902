#pragma once
// Black blobs of a black-and-white picture (drill holes, pads): their centres and sizes, found by a
// four-connected flood fill. Shared by the tests that check where holes land.
#include <QImage>
#include <QList>
#include <QPoint>
#include <vector>

namespace qortest {

struct THole {
    double x, y;
    int area;
};

// The black (0) blobs of an 8-bit picture, four-connected: centre (moved by offset) and pixel count.
inline QList<THole> BlackBlobs(const QImage& b, QPoint offset) {
    QList<THole> holes;
    std::vector<uchar> seen(size_t(b.width()) * size_t(b.height()), 0);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            if (b.constScanLine(y)[x] != 0 || seen[size_t(y) * b.width() + x])
                continue;
            long long sx = 0, sy = 0, n = 0;
            std::vector<QPoint> stack{{x, y}};
            seen[size_t(y) * b.width() + x] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                sx += p.x();
                sy += p.y();
                ++n;
                for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= b.width() || q.y() >= b.height())
                        continue;
                    uchar& s = seen[size_t(q.y()) * b.width() + q.x()];
                    if (!s && b.constScanLine(q.y())[q.x()] == 0) {
                        s = 1;
                        stack.push_back(q);
                    }
                }
            }
            holes.append({double(sx) / n + offset.x(), double(sy) / n + offset.y(), int(n)});
        }
    return holes;
}

} // namespace qortest
