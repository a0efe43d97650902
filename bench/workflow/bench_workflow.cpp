// Times of the print workflow's heavy steps: merging three large layers into the calibration image,
// and generating a print image of about 100 megapixels through the whole path (bridge, transform,
// bridge, view layer), against a bare cv::warpAffine producing the same output.
// Usage: bench_workflow [side]   (default 10000: layers and input of side x side pixels)
#include "calibration/MarkerTypes.h"
#include "calibration/TransformImageThread.h"
#include "layers/LayerCanvas.h"
#include "ui/LayerStack.h"

#include <QElapsedTimer>
#include <QImage>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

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
    const double a = 3.0 * M_PI / 180.0;
    TAix aix{};
    const int w = side - 1;
    auto cam = [&](int x, int y, TPos& p) {
        p.X = static_cast<int32_t>(std::lround(1000 + x * std::cos(a) - y * std::sin(a)));
        p.Y = static_cast<int32_t>(std::lround(1000 + x * std::sin(a) + y * std::cos(a)));
    };
    aix.A.LB = {0, 0};
    aix.A.RB = {w, 0};
    aix.A.LT = {0, w};
    cam(0, 0, aix.B.LB);
    cam(w, 0, aix.B.RB);
    cam(0, w, aix.B.LT);

    t.restart();
    QImage print;
    TTransformationResult results;
    if (!TransformToPrintImage(art, aix, 1, print, results))
        return 1;
    TImageLayer view;
    view.SetBitmap(print);
    const double generateS = t.nsecsElapsed() / 1e9;

    // The bare warp of the same output size.
    cv::Mat src(side, side, CV_8UC1, art.bits(), static_cast<size_t>(art.bytesPerLine()));
    const cv::Point2f from[3] = {{0, 0}, {float(w), 0}, {0, float(w)}};
    const cv::Point2f to[3] = {{float(aix.B.LB.X), float(aix.B.LB.Y)},
                               {float(aix.B.RB.X), float(aix.B.RB.Y)},
                               {float(aix.B.LT.X), float(aix.B.LT.Y)}};
    cv::Mat m = cv::getAffineTransform(from, to);
    cv::Mat dst;
    t.restart();
    cv::warpAffine(src, dst, m, cv::Size(print.width(), print.height()), cv::INTER_NEAREST,
                   cv::BORDER_CONSTANT, cv::Scalar(255));
    const double warpS = t.nsecsElapsed() / 1e9;

    std::printf("print_image: %d x %d (%.1f MP)\n", print.width(), print.height(),
                double(print.width()) * print.height() / 1e6);
    std::printf("generate_s: %.3f\n", generateS);
    std::printf("warp_s: %.3f\n", warpS);
    std::printf("merge_s: %.3f\n", mergeS);
    std::printf("generate_ratio: %.3f\n", warpS > 0 ? generateS / warpS : 0.0);
    return 0;
}
