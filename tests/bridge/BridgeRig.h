#pragma once
// Servers for the camera bridge tests, all on loopback ports of their own: the real bridge server over
// a frame source that draws its frames, and a scripted HTTP server whose answers a test writes itself
// (garbage, hanging, trickling) with a count of the requests it saw.
#include "bridge/BridgeServer.h"

#include <httplib.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace qortest {

// A JPEG of the given size: a grey ramp with a white square whose left edge is at `marker`.
inline std::string JpegOf(int w, int h, int marker = 10, int quality = 85) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, 40));
    QPainter p(&img);
    p.fillRect(marker, h / 4, std::max(8, w / 10), std::max(8, h / 10), Qt::white);
    p.end();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", quality);
    return out.toStdString();
}

// Two cameras that render frames on demand; the white square moves one pixel per frame.
class TPatternSource : public qorbridge::TFrameSource {
public:
    std::vector<qorbridge::TCameraEntry> Cameras() override {
        return {{0, "Pattern A", "pattern0"}, {1, "Pattern B", "pattern1"}};
    }
    std::vector<qorbridge::TResolutionEntry> Resolutions(int camera) override {
        if (camera < 0 || camera > 1)
            return {};
        return {{320, 240, 30.0, "320 x 240 30 fps"},
                {640, 480, 30.0, "640 x 480 30 fps"},
                {1280, 720, 30.0, "1280 x 720 30 fps"}};
    }
    bool Start(int camera, int width, int height, double, std::string& error) override {
        if (Refuse) {
            error = "refused by the test";
            return false;
        }
        Camera = camera;
        Width = width;
        Height = height;
        ++Starts;
        return true;
    }
    void Stop() override { ++Stops; }
    bool NextFrame(qorbridge::TRgbFrame& f, int) override {
        // Rendered at a native size of its own; the server scales to the asked size.
        f.Width = NativeWidth;
        f.Height = NativeHeight;
        f.Rgb.assign(size_t(f.Width) * f.Height * 3, 60);
        const int x0 = int(Count++ % uint64_t(f.Width - 20));
        for (int y = 20; y < 40 && y < f.Height; ++y)
            for (int x = x0; x < x0 + 16; ++x)
                for (int c = 0; c < 3; ++c)
                    f.Rgb[(size_t(y) * f.Width + x) * 3 + c] = 255;
        return true;
    }
    bool RendersOnDemand() const override { return true; }
    std::string Describe() const override { return "pattern"; }

    std::atomic<bool> Refuse{false};
    std::atomic<int> Starts{0}, Stops{0};
    int Camera = -1, Width = 0, Height = 0;
    int NativeWidth = 640, NativeHeight = 480;
    uint64_t Count = 0;
};

// The real server over a pattern source on a free port, serving in the background.
struct TRealBridge {
    explicit TRealBridge(qorbridge::TBridgeServerOptions o = {}) {
        o.Port = 0;
        server = std::make_unique<qorbridge::TBridgeServer>(source, o);
        std::string error;
        ok = server->Listen(error);
        server->RunInBackground();
    }
    ~TRealBridge() { server->Stop(); }
    int Port() const { return server->Port(); }
    TPatternSource source;
    std::unique_ptr<qorbridge::TBridgeServer> server;
    bool ok = false;
};

// An HTTP server whose answers the test writes. Handlers run on the server's threads; Release() ends
// every hold so that the server can stop.
class TScriptedServer {
public:
    using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;
    TScriptedServer() {
        http.set_keep_alive_max_count(100000);
        http.set_read_timeout(5, 0);
        http.set_write_timeout(5, 0);
    }
    ~TScriptedServer() {
        Release();
        http.stop();
        if (serving.joinable())
            serving.join();
    }
    void On(const std::string& path, THandler h) {
        http.Get(path, [this, path, h](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(m);
                ++hits[path];
                if (req.has_param("cam"))
                    lastCam = req.get_param_value("cam");
            }
            cv.notify_all();
            h(req, res);
        });
    }
    // A JSON answer.
    void Json(const std::string& path, std::string body) {
        On(path, [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json");
        });
    }
    void Start() {
        port = http.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int Hits(const std::string& path) {
        std::lock_guard<std::mutex> lock(m);
        return hits[path];
    }
    // Blocks a handler until Release() or `ms` passed.
    void Hold(int ms) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return released; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m);
            released = true;
        }
        cv.notify_all();
    }

    httplib::Server http;
    std::thread serving;
    int port = 0;
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, int> hits;
    std::string lastCam;
    bool released = false;
};

} // namespace qortest
