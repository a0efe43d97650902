// The detector: an ONNX model run by OpenCV's DNN module, and a sub-pixel fit of each hole's edge.
//
// Model contract (tools/detector/holenet.py makes such models): input 1 x 3 x 192 x 320, the frame
// top-down in B, G, R order scaled by s = min(320 / W, 192 / H) to the top-left corner, the rest
// repeating the last row and column, values / 255. Output 1 x 4 x 24 x 40, a stride of 8 input
// pixels: the centre heat-map logit, the centre's offset in its cell (x, y, in cells) and the log of
// the hole diameter in input pixels.
//
// Without a model, or after a failed load, searches find nothing (the stub's behaviour). The model in
// use is replaced whole by a load; a search keeps the one it started with, and one model runs one
// search at a time, since a network object is not safe to run from two threads.
#include "Engine.h"
#include "HoleEdgeFit.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace ocelle {

namespace {

constexpr int kInputW = 320, kInputH = 192, kStride = 8;
constexpr int kGridW = kInputW / kStride, kGridH = kInputH / kStride;
// The box reported around a hole, as the training labels draw it: the circle's square enlarged by 15 %.
constexpr float kBoxScale = 1.15f;
constexpr const char* kStubText = "STUB: Logic disabled. Pure DLL mode.";

struct TModel {
    std::mutex Run;
    cv::dnn::Net Net;
};

std::mutex gModelMutex;
std::shared_ptr<TModel> gModel; // null: no model

std::shared_ptr<TModel> currentModel() {
    std::lock_guard lock(gModelMutex);
    return gModel;
}

void setModel(std::shared_ptr<TModel> model) {
    std::lock_guard lock(gModelMutex);
    gModel = std::move(model);
}

cv::Mat forward(TModel& model, const cv::Mat& input) {
    cv::Mat blob = cv::dnn::blobFromImage(input, 1.0 / 255.0);
    std::lock_guard lock(model.Run);
    model.Net.setInput(blob);
    return model.Net.forward().clone();
}

bool holeMap(const cv::Mat& out) {
    return out.dims == 4 && out.size[0] == 1 && out.size[1] == 4 && out.size[2] == kGridH &&
           out.size[3] == kGridW && out.type() == CV_32F;
}

std::string shapeText(const cv::Mat& out) {
    std::string s;
    for (int i = 0; i < out.dims; ++i)
        s += (i ? " x " : "") + std::to_string(out.size[i]);
    return s.empty() ? "none" : s;
}

// The frame top-down (the caller's rows are stored bottom first).
cv::Mat topDown(const TFrame& f) {
    const cv::Mat bottomUp(f.Height, f.Width, CV_8UC3, const_cast<uint8_t*>(f.Pixels),
                           static_cast<size_t>(f.Stride));
    cv::Mat out;
    cv::flip(bottomUp, out, 0);
    return out;
}

} // namespace

int32_t LoadModel(const char* APath, std::string& AMessage) {
    setModel(nullptr);
    AMessage = kStubText;
    if (!APath || !*APath)
        return OCELLE_OK;
    std::error_code ec;
    const std::filesystem::path path(APath);
    if (!std::filesystem::is_regular_file(path, ec))
        return OCELLE_OK; // no model: the stub's message
    const std::string name = path.filename().string();
    auto model = std::make_shared<TModel>();
    try {
        model->Net = cv::dnn::readNetFromONNX(path.string());
    } catch (const cv::Exception&) {
        AMessage = "Cannot load model " + name + ": not a readable ONNX model. " + kStubText;
        return OCELLE_OK;
    }
    // One run on a blank frame shows whether the network is a hole detector of the expected shape.
    try {
        const cv::Mat out = forward(*model, cv::Mat(kInputH, kInputW, CV_8UC3, cv::Scalar::all(0)));
        if (!holeMap(out)) {
            AMessage = "Cannot use model " + name + ": its output is " + shapeText(out) + ", not 1 x 4 x " +
                       std::to_string(kGridH) + " x " + std::to_string(kGridW) + ". " + kStubText;
            return OCELLE_OK;
        }
    } catch (const cv::Exception&) {
        AMessage = "Cannot run model " + name + " on a " + std::to_string(kInputW) + " x " +
                   std::to_string(kInputH) + " frame. " + kStubText;
        return OCELLE_OK;
    }
    setModel(std::move(model));
    AMessage =
        "Model " + name + ": input " + std::to_string(kInputW) + " x " + std::to_string(kInputH) + ", ready.";
    return OCELLE_OK;
}

size_t FindHoles(const TFrame& AFrame, double AThreshold, std::span<THoleDetection> AOut) {
    const std::shared_ptr<TModel> model = currentModel();
    if (!model || AOut.empty())
        return 0;
    const cv::Mat frame = topDown(AFrame);
    const double s = std::min(double(kInputW) / AFrame.Width, double(kInputH) / AFrame.Height);
    const int sw = std::clamp(int(std::lround(AFrame.Width * s)), 1, kInputW);
    const int sh = std::clamp(int(std::lround(AFrame.Height * s)), 1, kInputH);
    cv::Mat small, input;
    cv::resize(frame, small, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
    cv::copyMakeBorder(small, input, 0, kInputH - sh, 0, kInputW - sw, cv::BORDER_REPLICATE);
    const cv::Mat out = forward(*model, input);
    if (!holeMap(out))
        return 0;
    const float* heat = out.ptr<float>(0, 0);
    const float* offX = out.ptr<float>(0, 1);
    const float* offY = out.ptr<float>(0, 2);
    const float* logSize = out.ptr<float>(0, 3);

    // Local maxima of the heat-map at or above the threshold.
    struct TPeak {
        float Conf;
        int Cell;
    };
    std::vector<TPeak> peaks;
    const float threshold = float(std::clamp(AThreshold, 0.0, 1.0));
    for (int gy = 0; gy < kGridH; ++gy)
        for (int gx = 0; gx < kGridW; ++gx) {
            const int cell = gy * kGridW + gx;
            const float v = heat[cell];
            bool peak = true;
            for (int dy = -1; dy <= 1 && peak; ++dy)
                for (int dx = -1; dx <= 1 && peak; ++dx) {
                    const int y = gy + dy, x = gx + dx;
                    if ((dx || dy) && y >= 0 && x >= 0 && y < kGridH && x < kGridW)
                        peak = heat[y * kGridW + x] <= v;
                }
            const float conf = 1.0f / (1.0f + std::exp(-v));
            if (peak && conf >= threshold)
                peaks.push_back({conf, cell});
        }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const TPeak& a, const TPeak& b) { return a.Conf > b.Conf; });

    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    size_t n = 0;
    for (const TPeak& p : peaks) {
        if (n == AOut.size())
            break;
        const int gx = p.Cell % kGridW, gy = p.Cell / kGridW;
        double x = (gx + offX[p.Cell]) * kStride / s;
        double y = (gy + offY[p.Cell]) * kStride / s;
        double d = std::exp(std::clamp(double(logSize[p.Cell]), -2.0, 8.0)) / s;
        if (x < 0 || y < 0 || x >= AFrame.Width || y >= AFrame.Height)
            continue;
        FitHoleEdge(grey, x, y, d);
        const float box = float(d) * kBoxScale;
        AOut[n++] = THoleDetection{float(x), float(AFrame.Height - y), box, box, p.Conf};
    }
    return n;
}

} // namespace ocelle
