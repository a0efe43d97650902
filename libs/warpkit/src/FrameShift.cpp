// Shift between two camera frames by phase correlation (for measuring the camera scale from jogs).
#include "WarpkitMat.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

extern "C" WARPKIT_API int32_t MeasureFrameShift(WarpkitMat* first, WarpkitMat* second, double* dx,
                                                 double* dy, double* response) {
    try {
        if (!first || !second || !dx || !dy || !response)
            return 0;
        const cv::Mat& a = first->mat;
        const cv::Mat& b = second->mat;
        if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type() ||
            (a.type() != CV_8UC1 && a.type() != CV_8UC3) || a.rows < 16 || a.cols < 16)
            return 0;
        cv::Mat ga, gb;
        if (a.channels() == 3) {
            cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
            cv::cvtColor(b, gb, cv::COLOR_BGR2GRAY);
        } else {
            // Sharing the callers' pixels is enough here, because convertTo below writes new
            // matrices and the frames are only read.
            ga = a;
            gb = b;
        }
        cv::Mat fa, fb, window;
        ga.convertTo(fa, CV_64F);
        gb.convertTo(fb, CV_64F);
        // The window fades the frame borders. The Fourier transform treats a picture as periodic,
        // so the jump between opposite edges would otherwise disturb the correlation peak.
        cv::createHanningWindow(window, fa.size(), CV_64F);
        double r = 0;
        const cv::Point2d s = cv::phaseCorrelate(fa, fb, window, &r);
        // The outputs are written only after all three values prove finite, so a failed call
        // leaves the caller's variables untouched.
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(r))
            return 0;
        *dx = s.x;
        *dy = s.y;
        *response = r;
        return 1;
    } catch (...) {
        return 0;
    }
}
