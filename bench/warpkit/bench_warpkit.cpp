// Image library benchmark: the marker transform against a bare OpenCV warp of the same output size
// (time and peak memory), the whole generation path through the bitmap bridge, and pad and hole
// snapping on typical crop and frame sizes. Both sides run interleaved in one process; medians.
#include "calibration/ImageProcessingModule.h"
#include "warpkit/Warpkit.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of one call, taken from the steady clock so that a change of the system time cannot
// bend it. Whatever f allocates and frees in its own scope is part of the figure.
double seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Processor time summed over all threads of the process, so work spread over several cores can
// cost more here than on the wall clock. The nanosecond difference may be negative: from 1.9 s to
// 2.1 s the sum is 1 - 0.8 = 0.2 s.
double cpuSeconds(const std::function<void()>& f) {
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    f();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// Works on a copy because sorting reorders it. An even count averages the two middle values, so
// {1, 2, 4, 9} gives 3. The list must not be empty: the even branch would index before its start.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Resident-set high-water mark in bytes, and its reset to the current size.
double peakRss() {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Read word by word: the number is the word after its key and is in kilobytes, hence the
    // factor 1024. If the key never turns up, the result is 0.
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb * 1024;
        }
    }
    return 0;
}
// Writing 5 to clear_refs makes Linux set the high-water mark back to the present resident size.
// When the file cannot be opened this is false, and main keeps its ratio at -1.
bool resetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

// Three points as x, y pairs, in picture pixels (bit) and in machine steps (cam); equal indexes
// belong to the same point.
struct Markers {
    int bit[6];
    int cam[6];
};

// A slight rotation (0.5 degrees) of a board of the picture's size, square machine steps.
Markers slightRotation(int size) {
    const double a = 0.5 * M_PI / 180.0;
    const int lo = size / 20, hi = size - size / 20;
    const int bit[6] = {lo, lo, hi, lo, lo, hi};
    Markers m{};
    for (int i = 0; i < 6; i += 2) {
        m.bit[i] = bit[i];
        m.bit[i + 1] = bit[i + 1];
        // The turn is about the picture's centre, then the board is moved by 1000 and 2000 steps.
        // For size 10000 the first point is (500, 500), so x and y are -4500 and the machine point
        // rounds to (1539, 2461).
        const double x = bit[i] - size / 2.0, y = bit[i + 1] - size / 2.0;
        m.cam[i] = static_cast<int>(std::lround(x * std::cos(a) - y * std::sin(a) + size / 2.0 + 1000));
        m.cam[i + 1] = static_cast<int>(std::lround(x * std::sin(a) + y * std::cos(a) + size / 2.0 + 2000));
    }
    return m;
}

// The caller owns the returned matrix and must release it. The call also fills r with the axis
// ratio and shifts that bareMap needs; on failure the program ends, since no ratio could be
// formed.
WarpkitMat* transform(WarpkitMat* in, const Markers& m, int interpolX, WarpkitTransformResult& r) {
    WarpkitMat* out = nullptr;
    if (!ProcessTransformWithMat(in, &out, m.bit[0], m.bit[1], m.bit[2], m.bit[3], m.bit[4], m.bit[5],
                                 m.cam[0], m.cam[1], m.cam[2], m.cam[3], m.cam[4], m.cam[5], &r, interpolX)) {
        std::fprintf(stderr, "transform failed\n");
        std::exit(1);
    }
    return out;
}

// The map the transform uses, rebuilt with plain OpenCV calls for the bare warp.
cv::Mat bareMap(const Markers& m, const WarpkitTransformResult& r, double s) {
    // The order of the three points does not change the map, but p and q must list them in the
    // same order.
    const cv::Point2f p[3] = {{float(m.bit[2]), float(m.bit[3])},
                              {float(m.bit[4]), float(m.bit[5])},
                              {float(m.bit[0]), float(m.bit[1])}};
    // Dividing Y by the ratio brings both machine axes to the same step length before the map is
    // solved.
    const cv::Point2f q[3] = {{float(m.cam[2]), float(m.cam[3] / r.scaleYtoXRatio)},
                              {float(m.cam[4]), float(m.cam[5] / r.scaleYtoXRatio)},
                              {float(m.cam[0]), float(m.cam[1] / r.scaleYtoXRatio)}};
    cv::Mat a = cv::getAffineTransform(p, q);
    // The shifts are in unscaled output pixels, so they go in before the product with s, which
    // enlarges the translation along with the linear part.
    a.at<double>(0, 2) += r.shiftX;
    a.at<double>(1, 2) += r.shiftY;
    return a * s;
}

// A matrix header over the handle's own memory, without a copy: writes go through to the handle,
// and the view must not be used after the handle is released.
cv::Mat view(WarpkitMat* h) {
    WarpkitMatInfo info{};
    GetMatInfo(h, &info);
    return cv::Mat(info.height, info.width, info.type, GetMatData(h), static_cast<size_t>(info.step));
}

void drawPads(cv::Mat& crop) {
    crop.setTo(0);
    for (int y = 80; y < crop.rows; y += 160)
        for (int x = 80; x < crop.cols; x += 160) {
            cv::circle(crop, {x, y}, 45, cv::Scalar(255), cv::FILLED);
            // Pads alternate like a chessboard between solid discs and rings. In an 800-pixel crop
            // the centres run 80, 240, 400, 560, 720, and the one at (400, 400) has indexes 2 + 2,
            // so it is solid.
            if ((x / 160 + y / 160) % 2)
                cv::circle(crop, {x, y}, 15, cv::Scalar(0), cv::FILLED);
        }
    // This bar overlaps the solid pad at (400, 400) and no other, which makes that one shape
    // larger than a plain disc.
    cv::rectangle(crop, cv::Rect(300, 330, 200, 60), cv::Scalar(255), cv::FILLED);
}

} // namespace

int main() {
    // Notices go to stderr, so that stdout carries only the figures and the lines marked with #.
    WarpkitSetNoticeHandler([](const char* text, void*) { std::fprintf(stderr, "notice: %s\n", text); },
                            nullptr);
    const int size = 10000;
    const Markers markers = slightRotation(size);
    std::printf("# input %d x %d, 8-bit, rotation 0.5 degrees\n", size, size);

    // The calibration image as the program holds it, and as a matrix.
    QImage bitmap(size, size, QImage::Format_Grayscale8);
    for (int y = 0; y < size; ++y) {
        uchar* row = bitmap.scanLine(y);
        // Blocks of 37 x 53 pixels, black where the block sum divides by 3: x = 0 and x = 111 in
        // the top row are black, x = 37 is white.
        for (int x = 0; x < size; ++x)
            row[x] = ((x / 37 + y / 53) % 3) ? 255 : 0;
    }
    TMatHandle input(BitmapToMat(bitmap, true));
    const cv::Mat in = view(input.get());

    struct Row {
        int factor;
        double bare, ours, peakRatio;
    };
    std::vector<Row> rows;
    for (const int factor : {1, 2, 4}) {
        WarpkitTransformResult r{};
        TMatHandle probe(transform(input.get(), markers, factor, r)); // warm-up, gives the output size
        const cv::Size outSize = view(probe.get()).size();
        // Freed before the timing and the memory reading, so that this output is not held beside
        // the ones being measured.
        probe.reset();
        // Needs r from the warm-up run, as the shifts and the axis ratio come out of the
        // transform.
        const cv::Mat b = bareMap(markers, r, factor);
        const int reps = factor == 4 ? 3 : 5;
        std::vector<double> bare, ours;
        for (int i = 0; i < reps; ++i) {
            // dst lives inside the timed call, so its allocation and release count, just as the
            // other side's time includes ReleaseMat.
            bare.push_back(seconds([&] {
                cv::Mat dst;
                cv::warpAffine(in, dst, b, outSize, cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                               cv::Scalar::all(255));
            }));
            ours.push_back(seconds([&] { ReleaseMat(transform(input.get(), markers, factor, r)); }));
        }
        // Peak memory of one transform above what the process held besides the input picture.
        double peakRatio = -1;
        if (resetPeakRss()) {
            const double before = peakRss();
            WarpkitMat* out = transform(input.get(), markers, factor, r);
            // total() counts elements, which equals bytes only for pictures with one byte per
            // pixel.
            const double outBytes = static_cast<double>(view(out).total());
            const double peak = peakRss();
            ReleaseMat(out);
            const double inBytes = static_cast<double>(in.total());
            // The input is taken out of the starting size so that it counts as part of the
            // transform's need. With 300 MB before, 100 MB in, 100 MB out and a peak of 400 MB,
            // the ratio is (400 - 200) / 200 = 1.
            peakRatio = (peak - (before - inBytes)) / (inBytes + outBytes);
        }
        rows.push_back({factor, median(bare), median(ours), peakRatio});
        std::printf(
            "# x%d: output %d x %d, bare warp %.3f s, ProcessTransformWithMat %.3f s, peak/(in+out) %.3f\n",
            factor, outSize.width, outSize.height, median(bare), median(ours), peakRatio);
        std::fflush(stdout);
    }

    // Generation path: bitmap -> matrix (flip) -> transform -> bitmap (flip), against the bare warp.
    std::vector<double> pipelineRatios;
    for (const int factor : {1, 4}) {
        // The search result is used unchecked, so each factor listed here must also be in the loop
        // above that fills rows.
        const Row& ref =
            *std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.factor == factor; });
        std::vector<double> times, bridgeIn, bridgeOut;
        for (int i = 0; i < 3; ++i) {
            times.push_back(seconds([&] {
                TMatHandle m;
                bridgeIn.push_back(seconds([&] { m.reset(BitmapToMat(bitmap, true)); }));
                WarpkitTransformResult r{};
                TMatHandle out(transform(m.get(), markers, factor, r));
                // The input matrix is dropped before the bitmap is made, so the two are not held
                // together.
                m.reset();
                QImage printImage;
                bridgeOut.push_back(seconds([&] { MatToBitmapAdopt(std::move(out), printImage, true); }));
            }));
        }
        std::printf("# generation path x%d: bridge in %.3f s, bridge out %.3f s\n", factor, median(bridgeIn),
                    median(bridgeOut));
        pipelineRatios.push_back(median(times) / ref.bare);
        std::printf("# generation path x%d: %.3f s (%.2f x bare warp)\n", factor, median(times),
                    median(times) / ref.bare);
        std::fflush(stdout);
    }
    input.reset();
    bitmap = QImage();

    // Pad snapping on an 800 x 800 crop.
    cv::Mat crop(800, 800, CV_8UC1);
    drawPads(crop);
    TMatHandle cropHandle(CreateMat(crop.rows, crop.cols, 0));
    // copyTo writes into the handle's memory only while size and type match the view; otherwise it
    // would allocate a new picture and leave the handle unfilled.
    crop.copyTo(view(cropHandle.get()));
    std::vector<double> pad, padCpu;
    for (int i = 0; i < 21; ++i) {
        int32_t x = 0, y = 0;
        // Both clocks wrap the same call, so wall and processor time describe the same runs. x and
        // y start at 0 each time, so no run builds on the result of the last.
        padCpu.push_back(
            cpuSeconds([&] { pad.push_back(seconds([&] { SnapToGerberPad(cropHandle.get(), &x, &y); })); }));
    }

    // Hole snapping on a 1280 x 720 colour frame with holes and sensor noise.
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(170, 180, 175));
    for (int i = 0; i < 6; ++i)
        cv::circle(frame, {200 + i * 170, 250 + (i % 2) * 220}, 25 + i * 3, cv::Scalar(40, 45, 50),
                   cv::FILLED, cv::LINE_AA);
    cv::Mat noise(frame.size(), frame.type());
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(8));
    frame += noise;
    TMatHandle frameHandle(CreateMat(frame.rows, frame.cols, CV_8UC3));
    frame.copyTo(view(frameHandle.get()));
    std::vector<double> hole, holeCpu;
    int found = 0;
    for (int i = 0; i < 21; ++i) {
        int32_t x = 0, y = 0;
        holeCpu.push_back(cpuSeconds([&] {
            hole.push_back(
                seconds([&] { found += SnapToCameraHole(frameHandle.get(), &x, &y, 5, 30, 15, 60); }));
        }));
    }
    std::printf("# hole found in %d of 21 runs\n", found);
    std::printf("# processor time (all threads): pad snap %.2f ms, hole snap %.2f ms\n",
                median(padCpu) * 1000, median(holeCpu) * 1000);

    double peakWorst = 0;
    for (const Row& r : rows) {
        std::printf("transform_ratio_x%d: %.3f\n", r.factor, r.ours / r.bare);
        // Starting from 0, the maximum passes over a ratio of -1, the mark for a peak that could
        // not be measured.
        peakWorst = std::max(peakWorst, r.peakRatio);
    }
    std::printf("peak_over_in_out: %.3f\n", peakWorst);
    std::printf("pipeline_ratio: %.3f\n", *std::max_element(pipelineRatios.begin(), pipelineRatios.end()));
    std::printf("pad_snap_ms: %.2f\n", median(pad) * 1000);
    std::printf("hole_snap_ms: %.2f\n", median(hole) * 1000);
    return 0;
}
