// Pad snapping in the calibration image: rings and solid lands in both polarities, the one nearest to
// the crop centre wins.
#include "PadCandidates.h"
#include "WarpkitMat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

namespace {

using warpkit::Pad;

constexpr double kBinaryThreshold = 127;
constexpr double kMinHoleArea = 50;
constexpr double kMinHoleM00 = 1;
constexpr float kMinRingRadius = 15;
constexpr float kMaxRingRadius = 200;
constexpr float kMaxHoleOffset = 0.7f;
constexpr int kLandBorder = 10;
constexpr float kLandRelative = 0.15f;
constexpr float kLandMinimum = 15;
constexpr int kPeakRadius = 7;

bool inside(const cv::Rect& r, int x, int y) {
    return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

bool excluded(const std::vector<cv::Rect>& exclusions, int x, int y) {
    return std::any_of(exclusions.begin(), exclusions.end(),
                       [&](const cv::Rect& r) { return inside(r, x, y); });
}

// Rings: outer contours whose first hole is big enough and lies near the centre of the enclosing circle.
void findRings(const cv::Mat& b, cv::Point2f centre, std::vector<cv::Rect>& exclusions,
               std::vector<Pad>& pads) {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(b, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    for (size_t i = 0; i < contours.size(); ++i) {
        const int hole = hierarchy[i][2];
        if (hierarchy[i][3] >= 0 || hole < 0)
            continue;
        const auto& holeContour = contours[static_cast<size_t>(hole)];
        const cv::Moments m = cv::moments(holeContour);
        if (cv::contourArea(holeContour) < kMinHoleArea || m.m00 < kMinHoleM00)
            continue;
        const cv::Point2f c(static_cast<float>(m.m10 / m.m00), static_cast<float>(m.m01 / m.m00));
        cv::Point2f e;
        float r = 0;
        cv::minEnclosingCircle(contours[i], e, r);
        if (r < kMinRingRadius || r > kMaxRingRadius || cv::norm(c - e) > kMaxHoleOffset * r)
            continue;
        exclusions.push_back(cv::boundingRect(holeContour));
        pads.push_back({static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y)), r,
                        static_cast<float>(cv::norm(c - centre)), true});
    }
}

// Lands: local maxima of the distance to the background, well inside the crop and outside ring holes.
void findLands(const cv::Mat& d, cv::Point centre, const std::vector<cv::Rect>& exclusions,
               std::vector<Pad>& pads) {
    double largest = 0;
    cv::minMaxLoc(d, nullptr, &largest);
    if (d.rows <= 2 * kLandBorder || d.cols <= 2 * kLandBorder)
        return;
    const float accept = std::max(kLandRelative * static_cast<float>(largest), kLandMinimum);
    // A pixel is a local maximum when no pixel of its 15 x 15 window is greater, i.e. when it equals the
    // window's maximum. The tested pixels lie at least 10 pixels inside, so the window never leaves D.
    cv::Mat windowMax;
    cv::dilate(d, windowMax,
               cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * kPeakRadius + 1, 2 * kPeakRadius + 1)));
    for (int y = kLandBorder; y <= d.rows - kLandBorder - 1; ++y) {
        const float* row = d.ptr<float>(y);
        const float* peak = windowMax.ptr<float>(y);
        for (int x = kLandBorder; x <= d.cols - kLandBorder - 1; ++x) {
            const float v = row[x];
            if (v < accept || peak[x] > v || excluded(exclusions, x, y))
                continue;
            const double dx = x - centre.x;
            const double dy = y - centre.y;
            pads.push_back({x, y, v, static_cast<float>(std::sqrt(dx * dx + dy * dy)), false});
        }
    }
}

// Binary picture of one pass, with the outermost rows and columns as background (as the contour search
// sees them). A picture without background has no pad edges, so its pass is skipped (returns false).
bool binaryPass(const cv::Mat& grey, int mode, cv::Mat& b) {
    cv::threshold(grey, b, kBinaryThreshold, 255, mode);
    if (cv::countNonZero(b) == static_cast<int>(b.total()))
        return false;
    cv::rectangle(b, cv::Rect(0, 0, b.cols, b.rows), cv::Scalar(0), 1);
    return true;
}

// Euclidean distance of every foreground pixel to the nearest background pixel (5 x 5 mask).
cv::Mat distanceMap(const cv::Mat& b) {
    cv::Mat d;
    cv::distanceTransform(b, d, cv::DIST_L2, cv::DIST_MASK_5);
    return d;
}

bool grey8(const cv::Mat& in, cv::Mat& grey) {
    if (in.depth() != CV_8U || in.dims != 2)
        return false;
    switch (in.channels()) {
    case 1:
        grey = in.clone();
        return true;
    case 3:
        cv::cvtColor(in, grey, cv::COLOR_BGR2GRAY);
        return true;
    case 4:
        cv::cvtColor(in, grey, cv::COLOR_BGRA2GRAY);
        return true;
    default:
        return false;
    }
}

} // namespace

// No message box here: the caller runs it on a right click and only needs found or not found, so any
// internal error simply means no pad.
extern "C" WARPKIT_API int32_t SnapToGerberPad(WarpkitMat* crop, int32_t* x, int32_t* y) {
    try {
        if (!crop || !x || !y || !crop->mat.data || crop->mat.total() == 0)
            return 0;
        cv::Mat grey;
        if (!grey8(crop->mat, grey))
            return 0;
        const cv::Point centre(grey.cols / 2, grey.rows / 2);
        cv::Mat binary[2];
        bool active[2];
        active[0] = binaryPass(grey, cv::THRESH_BINARY, binary[0]);
        active[1] = binaryPass(grey, cv::THRESH_BINARY_INV, binary[1]);
        // The distance maps dominate the cost; the second pass's map is computed alongside the first pass.
        std::future<cv::Mat> secondMap = std::async(std::launch::async | std::launch::deferred, [&] {
            return active[1] ? distanceMap(binary[1]) : cv::Mat();
        });
        const cv::Point2f centreF(static_cast<float>(centre.x), static_cast<float>(centre.y));
        std::vector<cv::Rect> exclusions;
        std::vector<Pad> pads;
        for (int pass = 0; pass < 2; ++pass) {
            if (!active[pass])
                continue;
            findRings(binary[pass], centreF, exclusions, pads);
            findLands(pass == 0 ? distanceMap(binary[0]) : secondMap.get(), centre, exclusions, pads);
        }
        std::vector<Pad> merged = warpkit::mergeDuplicates(pads);
        const Pad* best = warpkit::nearestPad(merged);
        if (!best)
            return 0;
        *x = best->x;
        *y = best->y;
        return 1;
    } catch (...) {
        return 0;
    }
}
