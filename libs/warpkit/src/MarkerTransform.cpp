// Marker transform: from three marker pairs to the print image on the machine grid.
#include "MarkerTransform.h"

#include "DebugNotice.h"
#include "Messages.h"
#include "PixelMemory.h"
#include "WarpkitMat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace warpkit {
namespace {

// Exact affine map taking three points to three others, or an empty matrix when the source points are
// collinear (no such map exists).
cv::Mat exactAffine(const cv::Point2f (&from)[3], const cv::Point2f (&to)[3]) {
    // Cross product of two triangle sides, zero when the points coincide or lie on one line:
    // (0,0), (10,10), (20,20) give 10 * 20 - 20 * 10 = 0. Such points would leave
    // getAffineTransform a singular system.
    const double area =
        (static_cast<double>(from[1].x) - from[0].x) * (static_cast<double>(from[2].y) - from[0].y) -
        (static_cast<double>(from[2].x) - from[0].x) * (static_cast<double>(from[1].y) - from[0].y);
    if (area == 0.0)
        return {};
    cv::Mat m = cv::getAffineTransform(from, to);
    return cv::checkRange(m) ? m : cv::Mat();
}

// Output side in pixels from the extent of the mapped picture: truncate((truncate(extent) + 1) * scale),
// or a negative value when it does not fit an int.
double outputSide(float extent, double scale) {
    // An extent of 99.6 at scale 2 gives (99 + 1) * 2 = 200. An extent of 1.4 at scale 1/3 gives
    // 0, which the caller reports as too small, unlike the negative result for too large.
    const double side = std::trunc((std::trunc(static_cast<double>(extent)) + 1.0) * scale);
    return std::isfinite(side) && side <= std::numeric_limits<int>::max() ? side : -1.0;
}

// OpenCV's affine warp samples through remap, which handles source pictures below SHRT_MAX pixels per
// side only. Larger pictures are warped tile by tile from the part of the source each tile needs.
constexpr int kRemapSideLimit = SHRT_MAX - 1;
constexpr double kSourcePartBudget = 16384; // pixels per side of the source part of one tile
constexpr int kMaxTile = 1024;

// Warps src by the forward map b, source to output. Small sources go through one warpAffine call;
// for larger ones the inverse map finds the source part under each output tile, and b is re-based
// to that part.
void warpNearestWhite(const cv::Mat& src, cv::Mat& dst, const cv::Mat& b, cv::Size size) {
    const cv::Scalar white = cv::Scalar::all(255);
    dst = newPicture(size.height, size.width, src.type()); // the warp fills it in place
    if (src.cols < kRemapSideLimit && src.rows < kRemapSideLimit) {
        cv::warpAffine(src, dst, b, size, cv::INTER_NEAREST, cv::BORDER_CONSTANT, white);
        return;
    }
    cv::Mat inv;
    cv::invertAffineTransform(b, inv);
    // The most source pixels crossed along one axis when the output position moves one pixel in
    // both X and Y. Shrinking by 20 without rotation gives 20, so the tile side is floor(16380 /
    // 20) + 1 = 820: its 819 steps cover 16380 source pixels, well below the remap limit.
    const double span = std::max(std::abs(inv.at<double>(0, 0)) + std::abs(inv.at<double>(0, 1)),
                                 std::abs(inv.at<double>(1, 0)) + std::abs(inv.at<double>(1, 1)));
    constexpr int margin = 2;
    const double fit = span > 0 ? std::floor((kSourcePartBudget - 2 * margin) / span) + 1 : kMaxTile;
    const int tile = static_cast<int>(std::clamp(fit, 1.0, static_cast<double>(kMaxTile)));
    // Limiting the value first keeps the conversion to int defined and leaves room to add the
    // margin without overflow.
    auto clampToInt = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    for (int ty = 0; ty < size.height; ty += tile) {
        for (int tx = 0; tx < size.width; tx += tile) {
            const int tw = std::min(tile, size.width - tx);
            const int th = std::min(tile, size.height - ty);
            // This is a view into dst. The warp below is given the same size and type, so it
            // writes through the view instead of allocating a new matrix.
            cv::Mat part = dst(cv::Rect(tx, ty, tw, th));
            // Source positions sampled by the tile's corner pixels bound everything the tile samples.
            const std::vector<cv::Point2d> corners = {{double(tx), double(ty)},
                                                      {double(tx + tw - 1), double(ty)},
                                                      {double(tx), double(ty + th - 1)},
                                                      {double(tx + tw - 1), double(ty + th - 1)}};
            std::vector<cv::Point2d> pre;
            cv::transform(corners, pre, inv);
            double minX = pre[0].x, maxX = pre[0].x, minY = pre[0].y, maxY = pre[0].y;
            for (const auto& p : pre) {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
            // The margin allows for rounding in the warp's own coordinates; clipping to the
            // picture keeps the rectangle valid.
            const int x0 = std::max(0, clampToInt(std::floor(minX)) - margin);
            const int y0 = std::max(0, clampToInt(std::floor(minY)) - margin);
            const int x1 = std::min(src.cols - 1, clampToInt(std::ceil(maxX)) + margin);
            const int y1 = std::min(src.rows - 1, clampToInt(std::ceil(maxY)) + margin);
            // The tile lies wholly outside the source, so there is no part to warp.
            if (x0 > x1 || y0 > y1) {
                part.setTo(white);
                continue;
            }
            // Moves both origins: source column 0 now means x0, output column 0 means tx. With a
            // plain scale of 2, tx = 1024 and x0 = 510, the offset is 2 * 510 - 1024 = -4, so
            // local column 2 (source 512) lands on tile column 0.
            cv::Mat local = b.clone();
            local.at<double>(0, 2) += b.at<double>(0, 0) * x0 + b.at<double>(0, 1) * y0 - tx;
            local.at<double>(1, 2) += b.at<double>(1, 0) * x0 + b.at<double>(1, 1) * y0 - ty;
            cv::warpAffine(src(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)), part, local, part.size(),
                           cv::INTER_NEAREST, cv::BORDER_CONSTANT, white);
        }
    }
}

} // namespace

// Fits the map twice: first to the raw machine points to get the Y/X step ratio, then to points
// with Y divided by it. On a false return output is untouched, but *ratio may already be written.
bool TransformImage(const cv::Mat& input, cv::Mat& output, const TAxis& points, cv::Mat& map, double* ratio,
                    ShiftF* shift, double scale) {
    if (!input.data || input.total() == 0 || !ratio || !shift) {
        ShowMessageInfo(msg::kCalledWithInvalidParameters);
        return false;
    }
    // Reads the pair at i and i + 1; picture points start at 0 and camera points at 6. A float
    // holds whole numbers exactly only up to 16777216, so larger coordinates may be rounded.
    auto pt = [&](int i) {
        return cv::Point2f(static_cast<float>(points[i]), static_cast<float>(points[i + 1]));
    };
    // Order RB, LT, LB.
    const cv::Point2f p[3] = {pt(2), pt(4), pt(0)};
    // The order must match p, since points are paired by index.
    const cv::Point2f q[3] = {pt(8), pt(10), pt(6)};

    const cv::Mat m1 = exactAffine(p, q);
    // With m00 = 2 and m11 = 3 the ratio is 1.5, and a machine Y of 300 becomes 200. A zero m00
    // gives infinity or NaN and a zero m11 gives 0; these are refused because Y is divided by the
    // ratio next. A negative ratio is accepted and flips Y.
    const double r = m1.empty() ? 0.0 : m1.at<double>(1, 1) / m1.at<double>(0, 0);
    if (!std::isfinite(r) || r == 0.0) {
        ShowMessageInfo(msg::kCalledWithInvalidParameters);
        return false;
    }
    *ratio = r;

    cv::Point2f qc[3];
    for (int i = 0; i < 3; ++i)
        qc[i] = cv::Point2f(q[i].x, static_cast<float>(q[i].y / r));
    const cv::Mat m = exactAffine(p, qc);
    if (m.empty()) {
        ShowMessageInfo(msg::kCalledWithInvalidParameters);
        return false;
    }

    const float cols = static_cast<float>(input.cols);
    const float rows = static_cast<float>(input.rows);
    // Pixel centres sit at whole coordinates, so the picture's edges lie half a pixel outside
    // them. Under an identity map 100 columns span -0.5 to 99.5, an extent of 100, and the output
    // is 101 wide at scale 1.
    const std::vector<cv::Point2f> corners = {
        {-0.5f, -0.5f}, {cols - 0.5f, -0.5f}, {-0.5f, rows - 0.5f}, {cols - 0.5f, rows - 0.5f}};
    std::vector<cv::Point2f> mapped;
    cv::transform(corners, mapped, m);
    float minX = mapped[0].x, maxX = mapped[0].x, minY = mapped[0].y, maxY = mapped[0].y;
    for (const auto& c : mapped) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    const float extentX = maxX - minX;
    const float extentY = maxY - minY;
    if (!std::isfinite(extentX) || !std::isfinite(extentY)) {
        ShowMessageInfo(msg::kScaleTooLarge);
        return false;
    }
    const double w = outputSide(extentX, scale);
    const double h = outputSide(extentY, scale);
    // The negative marker for an oversized side passes this test, so if one side is too small and
    // the other too large, the small one is reported.
    if ((w >= 0 && w < 1) || (h >= 0 && h < 1)) {
        ShowMessageInfo(msg::kScaleTooSmall);
        return false;
    }
    // The byte count is formed in double, since an integer product of large sides could overflow.
    if (w < 0 || h < 0 || !fitsInMemory(w * h * static_cast<double>(input.elemSize()))) {
        ShowMessageInfo(msg::kScaleTooLarge);
        return false;
    }

    // The shift is in unscaled units and enters the map before the scale is applied. With minX =
    // -20 and scale 2, a point at 30 moves to 50 and lands on output column 100. The caller's map
    // stays unscaled.
    shift->x = -minX;
    shift->y = -minY;
    map = m.clone();
    map.at<double>(0, 2) += shift->x;
    map.at<double>(1, 2) += shift->y;

    cv::Mat b = map;
    if (scale != 1.0)
        b = map * scale;

    // One pass of the warp straight into the output; the constant border makes everything outside the
    // picture white, so the output needs no separate fill.
    cv::Mat result;
    warpNearestWhite(input, result, b, cv::Size(static_cast<int>(w), static_cast<int>(h)));
    output = std::move(result);
    return true;
}

void CalculateAngles(const cv::Mat& map, double& horAngle, double& scaleX, double& scaleY,
                     double& angleRotation) {
    const std::vector<cv::Point2f> pts = {{0.f, 0.f}, {100.f, 0.f}, {0.f, 100.f}};
    std::vector<cv::Point2f> t;
    cv::transform(pts, t, map);
    // Subtracting the mapped origin cancels the translation, so the shift has no influence on
    // lengths or angles.
    const cv::Point2f d1 = t[1] - t[0];
    const cv::Point2f d2 = t[2] - t[0];
    scaleX = std::hypot(static_cast<double>(d1.x), static_cast<double>(d1.y)) / 100.0;
    scaleY = std::hypot(static_cast<double>(d2.x), static_cast<double>(d2.y)) / 100.0;

    const long double pi = 3.141592653589793238462643383279502884L;
    // The angle from the mapped X axis to the mapped Y axis, less the right angle. Each atan2
    // wraps at 180 degrees: axes at 170 and -100 are perpendicular but give -360, which the loops
    // below bring back to 0.
    long double e = (std::atan2(static_cast<long double>(d2.y), static_cast<long double>(d2.x)) -
                     std::atan2(static_cast<long double>(d1.y), static_cast<long double>(d1.x))) *
                        180.0L / pi -
                    90.0L;
    while (e > 180.0L)
        e -= 360.0L;
    while (e <= -180.0L)
        e += 360.0L;
    // The sign is reversed, so axes 89 degrees apart give +1.
    horAngle = static_cast<double>(-e);
    angleRotation = -std::atan2(map.at<double>(1, 0), map.at<double>(0, 0)) * 180.0 / static_cast<double>(pi);
}

} // namespace warpkit

extern "C" WARPKIT_API int32_t ProcessTransformWithMat(
    WarpkitMat* input, WarpkitMat** output, int32_t lbBitX, int32_t lbBitY, int32_t rbBitX, int32_t rbBitY,
    int32_t ltBitX, int32_t ltBitY, int32_t lbCamX, int32_t lbCamY, int32_t rbCamX, int32_t rbCamY,
    int32_t ltCamX, int32_t ltCamY, WarpkitTransformResult* results, int32_t interpolationX) {
    using namespace warpkit;
    try {
        if (!input || !output || !results) {
            ShowMessageInfo(msg::kInvalidArguments);
            return 0;
        }
        double scale = 1.0;
        // Thus 3 enlarges three times and -4 gives 0.25. The negative value is widened to double
        // before negation because the smallest int32 has no positive counterpart.
        if (interpolationX > 0)
            scale = interpolationX;
        else if (interpolationX < 0)
            scale = 1.0 / -static_cast<double>(interpolationX);

        // TransformImage reads this array by fixed index, so the order LB, RB, LT, picture before
        // camera, must not change.
        const TAxis points = {lbBitX, lbBitY, rbBitX, rbBitY, ltBitX, ltBitY,
                              lbCamX, lbCamY, rbCamX, rbCamY, ltCamX, ltCamY};
        cv::Mat result;
        cv::Mat map;
        double ratio = 1.0;
        ShiftF shift;
        if (!TransformImage(input->mat, result, points, map, &ratio, &shift, scale)) {
            // This follows the more specific notice already shown by TransformImage, so the
            // handler is called twice for one failure.
            ShowMessageInfo(msg::kTransformFailed);
            return 0;
        }
        // Results are gathered locally and handed out only at the end, so a failure before that
        // leaves the caller's variables alone. The unscaled map makes scaleX and scaleY
        // independent of interpolationX.
        WarpkitTransformResult r{};
        CalculateAngles(map, r.horAngle, r.scaleX, r.scaleY, r.angleRotation);
        r.shiftX = shift.x;
        r.shiftY = shift.y;
        r.scaleYtoXRatio = ratio;

        *output = handOver(std::move(result));
        *results = r;
        return 1;
    } catch (...) {
        ShowMessageInfo(msg::kTransformException);
        return 0;
    }
}
