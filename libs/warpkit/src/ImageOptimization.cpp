// Image optimisation: noise removal, line thickening or thinning, shrinking, binarisation.
#include "DebugNotice.h"
#include "Messages.h"
#include "WarpkitMat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>

namespace {

// Kernel side limited to what can make a difference: with the anchor at the centre, a side of
// 2 * extent + 1 already covers the whole picture for every pixel, and erosion and dilation ignore what
// lies outside, so any longer side gives the same result.
int effectiveSide(long long side, int extent) {
    return static_cast<int>(std::min<long long>(side, 2LL * extent + 1));
}

cv::Mat rectKernel(long long width, long long height, const cv::Mat& picture) {
    return cv::getStructuringElement(
        cv::MORPH_RECT, cv::Size(effectiveSide(width, picture.cols), effectiveSide(height, picture.rows)));
}

bool supportedPicture(const cv::Mat& m) {
    const int cn = m.channels();
    return m.depth() == CV_8U && (cn == 1 || cn == 3 || cn == 4) && m.dims == 2 && m.total() > 0;
}

} // namespace

extern "C" WARPKIT_API int32_t ImageOptimizationWithMat(WarpkitMat* input, WarpkitMat** output, int32_t kx,
                                                        int32_t ky, int32_t noise, int32_t scale) {
    using namespace warpkit;
    try {
        if (!input || !output || !supportedPicture(input->mat) || noise < 0) {
            ShowMessageInfo(msg::kInvalidArguments);
            return 0;
        }
        // Each step writes a new picture, so the caller's pixels are only read.
        cv::Mat r = input->mat;
        if (noise != 0) {
            const cv::Mat k = rectKernel(noise, noise, r);
            cv::Mat closed, opened;
            cv::morphologyEx(r, closed, cv::MORPH_CLOSE, k);
            cv::morphologyEx(closed, opened, cv::MORPH_OPEN, k);
            r = opened;
        }
        if (kx != 0) {
            const cv::Mat k = rectKernel(std::llabs(kx), 1, r);
            cv::Mat next;
            if (kx > 0)
                cv::dilate(r, next, k);
            else
                cv::erode(r, next, k);
            r = next;
        }
        if (ky != 0) {
            const cv::Mat k = rectKernel(1, std::llabs(ky), r);
            cv::Mat next;
            if (ky > 0)
                cv::dilate(r, next, k);
            else
                cv::erode(r, next, k);
            r = next;
        }
        if (scale != 1) {
            if (scale <= 0) {
                ShowMessageInfo(msg::kScaleNotPositive);
                return 0;
            }
            const int w = static_cast<int>(r.cols * (1.0 / scale));
            const int h = static_cast<int>(r.rows * (1.0 / scale));
            if (w <= 0 || h <= 0) {
                ShowMessageInfo(msg::kScaleTooSmall);
                return 0;
            }
            cv::Mat next;
            cv::resize(r, next, cv::Size(w, h), 0, 0, cv::INTER_AREA);
            r = next;
        }
        cv::Mat grey;
        if (r.channels() > 1)
            cv::cvtColor(r, grey, r.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        else
            grey = r;
        cv::Mat binary;
        cv::threshold(grey, binary, 128, 255, cv::THRESH_BINARY);
        *output = handOver(std::move(binary));
        return 1;
    } catch (...) {
        ShowMessageInfo(msg::kOptimizationException);
        return 0;
    }
}
