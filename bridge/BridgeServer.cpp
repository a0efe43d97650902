#include "bridge/BridgeServer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qorbridge {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;
constexpr double kMaxFps = 240.0;

void answerJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& why) {
    answerJson(res, status, json{{"error", why}});
}

const char* reasonOf(int status) {
    switch (status) {
    case 400:
        return "bad request";
    case 404:
        return "unknown path";
    case 405:
        return "method not allowed";
    case 413:
        return "request too large";
    case 414:
        return "URL too long";
    case 431:
        return "headers too large";
    default:
        return "refused";
    }
}

} // namespace

bool ParseIntParam(const std::string& text, int min, int max, int& out) {
    if (text.empty() || text.size() > 11)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < min || v > max)
        return false;
    out = int(v);
    return true;
}

bool ParseNumberParam(const std::string& text, double min, double max, double& out) {
    if (text.empty() || text.size() > 24)
        return false;
    bool digits = false, dot = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            return false;
    }
    if (!digits)
        return false;
    const double v = std::strtod(text.c_str(), nullptr);
    if (!(v >= min && v <= max))
        return false;
    out = v;
    return true;
}

struct TBridgeServer::TImpl {
    TFrameSource& Source;
    TBridgeServerOptions Options;
    httplib::Server Http;
    std::thread Serving;
    std::thread Capturing;
    int BoundPort = 0;

    // Capture state: the source is used under SourceLock only.
    std::mutex SourceLock;
    bool CaptureOn = false; // guarded by SourceLock
    int Camera = -1, Width = 0, Height = 0;
    double Fps = 0.0;
    std::string StartError;

    // The newest encoded frame.
    std::mutex FrameLock;
    std::condition_variable FrameCv;
    std::shared_ptr<const std::string> Jpeg; // guarded by FrameLock
    uint64_t JpegSeq = 0;                    // guarded by FrameLock
    uint64_t LastServedSeq = 0;              // guarded by FrameLock
    std::atomic<bool> Wanted{false};         // capture on (read without SourceLock by /frame)
    std::atomic<uint64_t> Generation{0};     // counts starts and stops: frames of an older one are dropped
    std::atomic<bool> Quit{false};
    std::atomic<uint64_t> Captured{0};
    std::atomic<uint64_t> Served{0};
    std::atomic<int> Masters{0};
    std::atomic<int> InFlight{0};

    TImpl(TFrameSource& s, TBridgeServerOptions o) : Source(s), Options(std::move(o)) {
        Options.JpegQuality = std::clamp(Options.JpegQuality, 1, 100);
        Options.Threads = std::clamp(Options.Threads, 2, 256);
        const int threads = Options.Threads;
        Http.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
        Http.set_keep_alive_max_count(1000000);
        Http.set_keep_alive_timeout(5);
        Http.set_read_timeout(5, 0);
        Http.set_write_timeout(5, 0);
        Http.set_tcp_nodelay(true);
        Http.set_payload_max_length(64 * 1024);
        Http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty())
                refuse(res, res.status, reasonOf(res.status));
        });
        Http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            refuse(res, 400, "request could not be handled");
        });
        route("/ping", [](const httplib::Request&, httplib::Response& res) {
            answerJson(res, 200, json{{"status", "ok"}});
        });
        route("/cameras", [this](const httplib::Request&, httplib::Response& res) { cameras(res); });
        route("/resolutions",
              [this](const httplib::Request& req, httplib::Response& res) { resolutions(req, res); });
        route("/start", [this](const httplib::Request& req, httplib::Response& res) { start(req, res); });
        route("/stop", [this](const httplib::Request&, httplib::Response& res) {
            stopCapture();
            answerJson(res, 200, json{{"ok", true}});
        });
        route("/status", [this](const httplib::Request&, httplib::Response& res) { status(res); });
        route("/master", [this](const httplib::Request& req, httplib::Response& res) { master(req, res); });
        route("/frame", [this](const httplib::Request&, httplib::Response& res) { frame(res); });
        Capturing = std::thread([this] { captureLoop(); });
    }

    ~TImpl() {
        Http.stop();
        if (Serving.joinable())
            Serving.join();
        Quit = true;
        FrameCv.notify_all();
        if (Capturing.joinable())
            Capturing.join();
        std::lock_guard<std::mutex> lock(SourceLock);
        if (CaptureOn)
            Source.Stop();
    }

    template <class F>
    void route(const char* path, F handler) {
        Http.Get(path, [handler](const httplib::Request& req, httplib::Response& res) {
            try {
                handler(req, res);
            } catch (const std::exception& e) {
                refuse(res, 400, e.what());
            }
        });
    }

    static bool param(const httplib::Request& req, const char* name, std::string& out) {
        if (!req.has_param(name))
            return false;
        out = req.get_param_value(name);
        return true;
    }

    bool knownCamera(int camera) {
        for (const TCameraEntry& c : Source.Cameras())
            if (c.Index == camera)
                return true;
        return false;
    }

    void cameras(httplib::Response& res) {
        json list = json::array();
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            for (const TCameraEntry& c : Source.Cameras())
                list.push_back(json{{"index", c.Index}, {"name", c.Name}, {"device", c.Device}});
        }
        answerJson(res, 200, json{{"cameras", list}});
    }

    void resolutions(const httplib::Request& req, httplib::Response& res) {
        std::string text;
        int camera = 0;
        if (!param(req, "cam", text) || !ParseIntParam(text, 0, 1000000, camera))
            return refuse(res, 400, "cam must be a camera index");
        json list = json::array();
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            if (!knownCamera(camera))
                return refuse(res, 404, "unknown camera");
            for (const TResolutionEntry& r : Source.Resolutions(camera))
                list.push_back(
                    json{{"width", r.Width}, {"height", r.Height}, {"fps", r.Fps}, {"label", r.Label}});
        }
        answerJson(res, 200, json{{"resolutions", list}});
    }

    void start(const httplib::Request& req, httplib::Response& res) {
        std::string t;
        int camera = 0, width = 0, height = 0;
        double fps = 30.0;
        if (!param(req, "cam", t) || !ParseIntParam(t, 0, 1000000, camera))
            return refuse(res, 400, "cam must be a camera index");
        if (!param(req, "width", t) || !ParseIntParam(t, kMinSide, kMaxSide, width))
            return refuse(res, 400, "width must be 16..8192");
        if (!param(req, "height", t) || !ParseIntParam(t, kMinSide, kMaxSide, height))
            return refuse(res, 400, "height must be 16..8192");
        if (param(req, "fps", t) && !ParseNumberParam(t, 0.0, kMaxFps, fps))
            return refuse(res, 400, "fps must be 0..240");
        if (fps < 1.0)
            fps = 30.0;
        std::string error;
        bool ok = false;
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            if (!knownCamera(camera))
                return refuse(res, 404, "unknown camera");
            stopLocked();
            ok = Source.Start(camera, width, height, fps, error);
            CaptureOn = ok;
            if (ok) {
                Camera = camera;
                Width = width;
                Height = height;
                Fps = fps;
            }
            StartError = ok ? std::string() : error;
            Wanted = ok;
        }
        FrameCv.notify_all();
        if (ok)
            answerJson(res, 200, json{{"ok", true}, {"width", width}, {"height", height}, {"fps", fps}});
        else
            answerJson(res, 200, json{{"ok", false}, {"error", error}});
    }

    void stopLocked() {
        ++Generation;
        if (CaptureOn)
            Source.Stop();
        CaptureOn = false;
        Wanted = false;
        Camera = -1;
        Width = Height = 0;
        Fps = 0.0;
        std::lock_guard<std::mutex> frames(FrameLock);
        Jpeg.reset();
    }

    void stopCapture() {
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            stopLocked();
        }
        FrameCv.notify_all();
    }

    void status(httplib::Response& res) {
        json s{{"status", "ok"}};
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            s["capturing"] = CaptureOn;
            s["camera"] = Camera;
            s["width"] = Width;
            s["height"] = Height;
            s["fps"] = Fps;
            s["source"] = Source.Describe();
            if (!StartError.empty())
                s["last_start_error"] = StartError;
        }
        s["frames_captured"] = Captured.load();
        s["frames_served"] = Served.load();
        s["masters"] = Masters.load();
        s["requests_in_flight"] = InFlight.load();
        answerJson(res, 200, s);
    }

    void master(const httplib::Request& req, httplib::Response& res) {
        std::string action;
        param(req, "action", action);
        if (action == "hello")
            ++Masters;
        else if (action == "goodbye")
            Masters = std::max(0, Masters.load() - 1);
        else
            return refuse(res, 400, "action must be hello or goodbye");
        answerJson(res, 200, json{{"ok", true}});
    }

    void frame(httplib::Response& res) {
        ++InFlight;
        std::shared_ptr<const std::string> jpeg;
        uint64_t seq = 0;
        {
            std::unique_lock<std::mutex> lock(FrameLock);
            if (!Wanted) {
                --InFlight;
                lock.unlock();
                return refuse(res, 409, "not capturing: ask /start first");
            }
            FrameCv.wait_for(lock, std::chrono::milliseconds(Options.FrameWaitMs),
                             [this] { return Quit || !Wanted || (Jpeg && JpegSeq > LastServedSeq); });
            jpeg = Jpeg;
            seq = JpegSeq;
            if (jpeg)
                LastServedSeq = std::max(LastServedSeq, seq);
        }
        --InFlight;
        if (!jpeg)
            return refuse(res, 409, "no frame yet");
        res.status = 200;
        res.set_header("X-Frame-Seq", std::to_string(seq));
        res.set_header("Cache-Control", "no-store");
        res.set_content(*jpeg, "image/jpeg");
        ++Served;
    }

    void captureLoop() {
        TRgbFrame raw;
        cv::Mat bgr, scaled;
        std::vector<uchar> encoded;
        auto due = Clock::now();
        while (!Quit) {
            bool got = false;
            int width = 0, height = 0;
            double fps = 30.0;
            uint64_t generation = 0;
            {
                std::lock_guard<std::mutex> lock(SourceLock);
                generation = Generation;
                if (CaptureOn) {
                    width = Width;
                    height = Height;
                    fps = Fps;
                    got = Source.NextFrame(raw, 100);
                }
            }
            if (!got) {
                std::this_thread::sleep_for(std::chrono::milliseconds(width ? 1 : 20));
                continue;
            }
            if (raw.Width < 1 || raw.Height < 1 || raw.Rgb.size() < size_t(raw.Width) * raw.Height * 3)
                continue;
            const cv::Mat rgb(raw.Height, raw.Width, CV_8UC3, raw.Rgb.data());
            cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
            const cv::Mat* out = &bgr;
            if (bgr.cols != width || bgr.rows != height) {
                cv::resize(bgr, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
                out = &scaled;
            }
            encoded.clear();
            if (!cv::imencode(".jpg", *out, encoded, {cv::IMWRITE_JPEG_QUALITY, Options.JpegQuality}))
                continue;
            auto jpeg = std::make_shared<const std::string>(encoded.begin(), encoded.end());
            {
                std::lock_guard<std::mutex> lock(FrameLock);
                if (Wanted && generation == Generation) {
                    Jpeg = std::move(jpeg);
                    ++JpegSeq;
                }
            }
            ++Captured;
            FrameCv.notify_all();
            if (Source.RendersOnDemand()) {
                // Pace rendered frames at the asked rate.
                due += std::chrono::microseconds(int64_t(1e6 / std::max(1.0, fps)));
                const auto now = Clock::now();
                if (due < now - std::chrono::milliseconds(100))
                    due = now;
                std::this_thread::sleep_until(due);
            }
        }
    }
};

TBridgeServer::TBridgeServer(TFrameSource& source, TBridgeServerOptions options)
    : FImpl(std::make_unique<TImpl>(source, std::move(options))) {}

TBridgeServer::~TBridgeServer() = default;

bool TBridgeServer::Listen(std::string& error) {
    const std::string& host = FImpl->Options.Bind;
    if (FImpl->Options.Port == 0) {
        FImpl->BoundPort = FImpl->Http.bind_to_any_port(host.c_str());
        if (FImpl->BoundPort <= 0) {
            error = "cannot bind " + host;
            return false;
        }
        return true;
    }
    if (!FImpl->Http.bind_to_port(host.c_str(), FImpl->Options.Port)) {
        error = "cannot bind " + host + ":" + std::to_string(FImpl->Options.Port);
        return false;
    }
    FImpl->BoundPort = FImpl->Options.Port;
    return true;
}

int TBridgeServer::Port() const {
    return FImpl->BoundPort;
}

void TBridgeServer::Run() {
    FImpl->Http.listen_after_bind();
}

void TBridgeServer::RunInBackground() {
    FImpl->Serving = std::thread([this] { FImpl->Http.listen_after_bind(); });
    // Requests are answered once the loop runs; the socket already queues connections meanwhile.
    for (int i = 0; i < 500 && !FImpl->Http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void TBridgeServer::Stop() {
    FImpl->Http.stop();
    FImpl->stopCapture();
}

uint64_t TBridgeServer::FramesCaptured() const {
    return FImpl->Captured;
}

uint64_t TBridgeServer::FramesServed() const {
    return FImpl->Served;
}

} // namespace qorbridge
