// Hole snapping in camera frames: the Hough circle nearest to the frame centre.
#include "WarpkitMat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" WARPKIT_API int32_t SnapToCameraHole(WarpkitMat* frame, int32_t* x, int32_t* y, int32_t blur,
                                                int32_t threshold, int32_t minRadius, int32_t maxRadius) {
    try {
        if (!frame || !x || !y)
            return 0;
        const cv::Mat& m = frame->mat;
        if (m.empty() || (m.type() != CV_8UC1 && m.type() != CV_8UC3))
            return 0;
        const long long largerSide = std::max(m.rows, m.cols);
        // No circle of that size fits the frame (and larger values would overflow the search's own sums).
        if (minRadius > largerSide)
            return 0;
        // The search's work grows with the radius range; beyond the frame's larger side there is nothing.
        const int radiusLimit = static_cast<int>(std::min<long long>(maxRadius, largerSide));

        cv::Mat grey;
        if (m.channels() == 3)
            cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
        else
            grey = m; // shared: filtering below changes the caller's frame, as documented
        if (blur > 1) {
            const long long aperture = blur % 2 == 0 ? static_cast<long long>(blur) + 1 : blur;
            if (aperture > 2 * largerSide + 1)
                return 0;
            cv::medianBlur(grey, grey, static_cast<int>(aperture));
        }
        const double minDist = std::max(2.0 * minRadius, 10.0);
        std::vector<cv::Vec3f> circles;
        cv::HoughCircles(grey, circles, cv::HOUGH_GRADIENT, 1, minDist, 100, threshold, minRadius,
                         radiusLimit);
        if (circles.empty())
            return 0;

        const float cx = static_cast<float>(m.cols * 0.5);
        const float cy = static_cast<float>(m.rows * 0.5);
        float best = 1e9f;
        const cv::Vec3f* winner = nullptr;
        for (const cv::Vec3f& c : circles) {
            const float dy = c[1] - cy;
            const float dx = c[0] - cx;
            const float d =
                static_cast<float>(std::sqrt(static_cast<double>(dy) * dy + static_cast<double>(dx) * dx));
            if (d < best) {
                best = d;
                winner = &c;
            }
        }
        if (!winner)
            return 0;
        *x = static_cast<int32_t>(std::nearbyint((*winner)[0]));
        *y = static_cast<int32_t>(std::nearbyint((*winner)[1]));
        return 1;
    } catch (...) {
        return 0;
    }
}
