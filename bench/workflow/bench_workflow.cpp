// Times of the print workflow's heavy steps: merging three large layers into the calibration image,
// and generating a print image of about 100 megapixels through the whole path (bridge, transform,
// bridge, view layer), against a bare cv::warpAffine producing the same output, both on all cores,
// side by side in rounds (medians).
// Usage: bench_workflow [side]   (default 10000: layers and input of side x side pixels)
#include "../common/TurnedMarkers.h"
#include "calibration/MarkerTypes.h"
#include "calibration/TransformImageThread.h"
#include "layers/LayerCanvas.h"
#include "ui/LayerStack.h"

#include <QElapsedTimer>
#include <QImage>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qor;

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 10000;
    QImage art(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        uchar* row = art.scanLine(y);
        for (int x = 0; x < side; ++x)
            row[x] = ((x / 37 + y / 23) & 1) ? 255 : 0;
    }

    TLayerStack stack;
    for (int i = 0; i < 3; ++i) {
        TImageLayer layer(art, 50 + i * 10, 50 + i * 5);
        layer.Name = QStringLiteral("VNX0Y0#layer%1").arg(i);
        stack.Add(layer);
    }
    QElapsedTimer t;
    t.start();
    const QImage merged = MergeForCalibration(stack, 0);
    const double mergeS = t.nsecsElapsed() / 1e9;
    if (merged.isNull())
        return 1;

    // Board turned by 3 degrees, at one step per pixel.
    const int w = side - 1;
    const TAix aix = bench::TurnedMarkers(side, side, 3.0);

    // The bare warp of the same output, from the same picture, on OpenCV's threads (all cores).
    cv::Mat src(side, side, CV_8UC1, const_cast<uchar*>(art.constBits()),
                static_cast<size_t>(art.bytesPerLine()));
    const cv::Point2f from[3] = {{0, 0}, {float(w), 0}, {0, float(w)}};
    const cv::Point2f to[3] = {{float(aix.B.LB.X), float(aix.B.LB.Y)},
                               {float(aix.B.RB.X), float(aix.B.RB.Y)},
                               {float(aix.B.LT.X), float(aix.B.LT.Y)}};
    const cv::Mat m = cv::getAffineTransform(from, to);

    // Rounds of the two side by side; each figure is the median of its rounds.
    constexpr int kRounds = 7;
    std::vector<double> generate, warp;
    QImage print;
    for (int round = 0; round < kRounds; ++round) {
        t.restart();
        TTransformationResult results;
        if (!TransformToPrintImage(art, aix, 1, print, results))
            return 1;
        TImageLayer view;
        view.SetBitmap(print);
        generate.push_back(t.nsecsElapsed() / 1e9);

        cv::Mat dst; // a new picture each round, as the path makes one
        t.restart();
        cv::warpAffine(src, dst, m, cv::Size(print.width(), print.height()), cv::INTER_NEAREST,
                       cv::BORDER_CONSTANT, cv::Scalar(255));
        warp.push_back(t.nsecsElapsed() / 1e9);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double generateS = median(generate), warpS = median(warp);

    std::printf("print_image: %d x %d (%.1f MP)\n", print.width(), print.height(),
                double(print.width()) * print.height() / 1e6);
    std::printf("threads: %d\n", cv::getNumThreads());
    std::printf("generate_s: %.3f\n", generateS);
    std::printf("warp_s: %.3f\n", warpS);
    std::printf("merge_s: %.3f\n", mergeS);
    std::printf("generate_ratio: %.3f\n", warpS > 0 ? generateS / warpS : 0.0);
    return 0;
}
