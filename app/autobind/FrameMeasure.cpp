/*
 * Finds the centre of a dark hole to a fraction of a pixel, and measures how far the picture moves
 * between two frames. The centre comes from a window around the expected spot: a threshold chosen
 * from that window alone, a fill of the dark patch from its middle, then the centroid if the area
 * suits the radius. The shift comes from the image library and is accepted on its response. Both
 * leave their output unwritten on false.
 */
#include "autobind/FrameMeasure.h"

#include "calibration/ImageProcessingModule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace qor {

namespace {

// Otsu's threshold of the grey values in a rectangle.
int OtsuThreshold(const QImage& grey, int x0, int y0, int x1, int y1) {
    std::array<double, 256> hist{};
    double n = 0;
    for (int y = y0; y <= y1; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = x0; x <= x1; ++x)
            hist[row[x]] += 1;
    }
    for (double h : hist)
        n += h;
    double total = 0;
    for (int i = 0; i < 256; ++i)
        total += i * hist[size_t(i)];
    double wB = 0, sumB = 0, bestVar = -1;
    int best = 128;
    // Tries each grey value as the last one of the dark class and keeps the split with the largest
    // variance between the classes. A window of one single grey never gets a score, so the
    // starting value 128 is returned.
    for (int t = 0; t < 256; ++t) {
        wB += hist[size_t(t)];
        if (wB == 0)
            continue;
        const double wF = n - wB;
        if (wF == 0)
            break;
        sumB += t * hist[size_t(t)];
        const double mB = sumB / wB, mF = (total - sumB) / wF;
        const double var = wB * wF * (mB - mF) * (mB - mF);
        // Ties keep the lowest value: with only greys 40 and 200 the result is 40, so callers must
        // count pixels equal to the threshold as dark.
        if (var > bestVar) {
            bestVar = var;
            best = t;
        }
    }
    return best;
}

} // namespace

bool RefineHoleCentre(const QImage& frame, QPointF approx, double radius, QPointF& out) {
    if (frame.isNull() || !(radius >= 2))
        return false;
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    const int W = grey.width(), H = grey.height();
    const double reach = 1.6 * radius;
    const int x0 = int(std::floor(approx.x() - reach)), x1 = int(std::ceil(approx.x() + reach));
    const int y0 = int(std::floor(approx.y() - reach)), y1 = int(std::ceil(approx.y() + reach));
    // The whole window must lie in the frame, since the threshold and the fill read its pixels
    // without further frame checks.
    if (x0 < 0 || y0 < 0 || x1 >= W || y1 >= H)
        return false;
    const int t = OtsuThreshold(grey, x0, y0, x1, y1);
    const int cx = int(std::lround(approx.x())), cy = int(std::lround(approx.y()));
    // The fill needs a dark seed; a bright pixel here means the expected centre is not on a hole.
    if (grey.constScanLine(cy)[cx] > t)
        return false;
    const int rw = x1 - x0 + 1, rh = y1 - y0 + 1;
    std::vector<uint8_t> seen(size_t(rw) * size_t(rh), 0);
    std::vector<int> stack{(cy - y0) * rw + (cx - x0)};
    seen[size_t(stack.back())] = 1;
    double sx = 0, sy = 0, area = 0;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % rw, y = i / rw;
        // This also bounds the fill: a pixel that passes is off the window's border, so its four
        // neighbours below are valid indices and cannot wrap to another row.
        if (x == 0 || y == 0 || x == rw - 1 || y == rh - 1)
            return false; // runs beyond the pad: not a hole alone
        sx += x;
        sy += y;
        area += 1;
        const int nb[4] = {i - 1, i + 1, i - rw, i + rw};
        for (int j : nb) {
            if (seen[size_t(j)])
                continue;
            if (grey.constScanLine(y0 + j / rw)[x0 + j % rw] <= t) {
                seen[size_t(j)] = 1;
                stack.push_back(j);
            }
        }
    }
    const double expected = std::numbers::pi * radius * radius;
    // For radius 10 the expected area is about 314, and 189 to 471 pixels pass.
    if (area < 0.6 * expected || area > 1.5 * expected)
        return false;
    out = QPointF(x0 + sx / area, y0 + sy / area);
    return true;
}

bool MeasureFrameShift(const QImage& first, const QImage& second, QPointF& shift) {
    if (first.isNull() || first.size() != second.size())
        return false;
    TMatHandle a(BitmapToMat(first.convertToFormat(QImage::Format_Grayscale8), false));
    TMatHandle b(BitmapToMat(second.convertToFormat(QImage::Format_Grayscale8), false));
    if (!a || !b)
        return false;
    double dx = 0, dy = 0, response = 0;
    // The leading :: picks the library's function; inside this namespace the plain name would find
    // the function being defined here.
    if (!::MeasureFrameShift(a.get(), b.get(), &dx, &dy, &response) || response < 0.05)
        return false;
    shift = QPointF(dx, dy);
    return true;
}

} // namespace qor
