// The neural hole detector (Ocelle_x32 with the model that ships) side by side with the circle
// search, on 500 labelled 1280 x 720 frames of the emulated camera from boards no training set uses
// (light 20 to 100 %, focus, blur, noise, every hole size, holes cut by the frame edge).
// Goals: neural recall and precision at least 0.98, centre error median at most 0.5 px, as good as the
// circle search at every light level and better below 50 % light and with blur; neural_ms_p99 at most
// 30 ms a frame.
//   <method>_recall, _precision, _centre_error_px_median    all frames
//   the same with _light_20_49, _light_50_79, _light_80_100, _blur (a blurred or defocused frame)
//   neural_ms_p50, neural_ms_p99                            one DeepSearchAll, the frame in memory
//   hough_ms_p50                                            one circle search
// A detection is right when its centre lies within half the hole's diameter (at least 4 px) of a true
// hole not matched yet. The circle search runs as the image library does it (median filter, then
// OpenCV's gradient Hough transform) with a radius range that covers these holes.
#include "emulator/HoleDataset.h"
#include "ocelle/Ocelle.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 500;
constexpr uint64_t kSeed = 9001; // training sets use other seeds, and so other boards
constexpr double kThreshold = 0.5;

struct TFound {
    double x, y; // top-down
};

struct TScore {
    int holes = 0, right = 0, wrong = 0;
    std::vector<double> errors;
    void add(const std::vector<TFound>& found, const std::vector<qoremu::HoleLabel>& truth) {
        std::vector<bool> used(truth.size(), false);
        holes += int(truth.size());
        for (const TFound& f : found) {
            int best = -1;
            double bestD = 0;
            for (size_t i = 0; i < truth.size(); ++i) {
                const double d = std::hypot(f.x - truth[i].x, f.y - truth[i].y);
                if (!used[i] && d <= std::max(4.0, 0.5 * truth[i].diameter) && (best < 0 || d < bestD)) {
                    best = int(i);
                    bestD = d;
                }
            }
            if (best < 0) {
                ++wrong;
            } else {
                used[size_t(best)] = true;
                ++right;
                errors.push_back(bestD);
            }
        }
    }
    double recall() const { return holes ? double(right) / holes : 1.0; }
    double precision() const { return right + wrong ? double(right) / (right + wrong) : 1.0; }
    double median() const {
        if (errors.empty())
            return NAN;
        std::vector<double> e = errors;
        std::nth_element(e.begin(), e.begin() + long(e.size() / 2), e.end());
        return e[e.size() / 2];
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::vector<TFound> hough(const QImage& rgb) {
    const cv::Mat frame(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                        size_t(rgb.bytesPerLine()));
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_RGB2GRAY);
    cv::medianBlur(grey, grey, 5);
    const int minRadius = 25, maxRadius = 400;
    std::vector<cv::Vec3f> circles;
    cv::HoughCircles(grey, circles, cv::HOUGH_GRADIENT, 1, 2.0 * minRadius, 100, 30, minRadius, maxRadius);
    std::vector<TFound> out;
    for (const cv::Vec3f& c : circles)
        out.push_back({c[0], c[1]});
    return out;
}

std::string lightGroup(int light) {
    return light < 50 ? "_light_20_49" : light < 80 ? "_light_50_79" : "_light_80_100";
}

} // namespace

int main() {
    std::array<char, 512> message{};
    InitDeepEngine(OCELLE_MODEL_FILE, message.data(), int32_t(message.size()));
    std::printf("model: %s\n", message.data());
    if (std::string(message.data()).find("ready") == std::string::npos) {
        std::fprintf(stderr, "bench_detector: the model %s did not load\n", OCELLE_MODEL_FILE);
        return 1;
    }
    qoremu::HoleDatasetOptions o;
    o.seed = kSeed;
    std::map<std::string, std::array<TScore, 2>> scores; // group -> neural, hough
    std::vector<double> neuralMs, houghMs;
    std::vector<THoleDetection> records(OCELLE_MAX_DETECTIONS);
    for (int i = 0; i < kFrames; ++i) {
        const qoremu::HoleDatasetFrame f = qoremu::renderHoleDatasetFrame(o, i);
        const qoremu::BottomUpFrame b = qoremu::bottomUpBgr(f.image);
        int32_t count = 0;
        const auto t0 = std::chrono::steady_clock::now();
        DeepSearchAll(b.pixels.data(), b.width, b.height, b.stride, kThreshold, OCELLE_MAX_DETECTIONS,
                      records.data(), &count);
        const auto t1 = std::chrono::steady_clock::now();
        const std::vector<TFound> circles = hough(f.image);
        const auto t2 = std::chrono::steady_clock::now();
        neuralMs.push_back(ms(t0, t1));
        houghMs.push_back(ms(t1, t2));
        std::vector<TFound> neural;
        for (int k = 0; k < count; ++k)
            neural.push_back({records[size_t(k)].X, b.height - records[size_t(k)].Y});
        std::vector<std::string> groups{"", lightGroup(f.light)};
        if (f.blurRadius > 0 || f.focusPasses >= 3)
            groups.push_back("_blur");
        for (const std::string& g : groups) {
            scores[g][0].add(neural, f.holes);
            scores[g][1].add(circles, f.holes);
        }
    }
    std::printf("frames: %d\n", kFrames);
    for (const auto& [group, s] : scores) {
        const char* names[] = {"neural", "hough"};
        for (int m = 0; m < 2; ++m) {
            std::printf("%s_holes%s: %d\n", names[m], group.c_str(), s[size_t(m)].holes);
            std::printf("%s_recall%s: %.4f\n", names[m], group.c_str(), s[size_t(m)].recall());
            std::printf("%s_precision%s: %.4f\n", names[m], group.c_str(), s[size_t(m)].precision());
            std::printf("%s_centre_error_px_median%s: %.3f\n", names[m], group.c_str(),
                        s[size_t(m)].median());
        }
    }
    std::printf("hough_ms_p50: %.2f\n", percentile(houghMs, 0.5));
    std::printf("neural_ms_p50: %.2f\n", percentile(neuralMs, 0.5));
    std::printf("neural_ms_p99: %.2f\n", percentile(neuralMs, 0.99));
    return 0;
}
