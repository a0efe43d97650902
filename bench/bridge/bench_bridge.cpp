// Camera bridge throughput: 1280 x 720 frames from the bridge server (in a child process, over
// loopback) through TCameraBridge into the camera view. Measures the frames shown per second, the
// latency from a frame's capture to the end of its showing, and the CPU share of the client process.
// The camera offers 30 frames per second, as the 1280 x 720 cameras of these machines do;
// `--camera-fps 60` offers more than the client fetches, to show the pipeline's own limit.
// Ends with: bridge_fps, frame_latency_ms_p50, frame_latency_ms_p99, client_cpu_percent,
// client_cpu_ms_per_frame.
#include "bridge/BridgeServer.h"
#include "camera/CameraBridge.h"
#include "camera/CaptureDevices.h"
#include "camera/TCameraController.h"
#include "camera/TCameraPanel.h"
#include "camera/TSightGroup.h"
#include "shell/MainSettings.h"
#include "ui_TCameraPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 720;
// Frame numbers wrap here, so a capture time is overwritten only after 4096 further frames, over
// two minutes at 30 frames per second.
constexpr int kSlots = 4096;
// The blocks cover 16 * 32 = 512 of the 1280 columns. Numbers below 4096 need 12 bits, so the last
// four blocks stay black.
constexpr int kBits = 16, kBlock = 32; // the frame number as 16 black or white blocks on the top row

// The monotonic clock is common to all processes of the machine, so a time taken in the server can
// be subtracted from one taken in the client.
int64_t monoUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Capture times shared between the server process and the client process.
struct TShared {
    // Indexed by frame number. The server process writes a slot when it hands out the frame, and
    // the client reads it when the frame arrives.
    std::atomic<int64_t> CaptureUs[kSlots];
    // The server's port once it listens; 0 until then, and still 0 if listening failed.
    std::atomic<int> Ready;
};

// A camera-like picture (texture and gradients) with the frame number in its top row.
class TBenchSource : public qorbridge::TFrameSource {
public:
    TBenchSource(TShared* shared, double fps) : FShared(shared), FFps(fps) {
        FBase.resize(size_t(kW) * kH * 3);
        uint32_t seed = 7;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // A fixed seed gives the same texture on every run. The top four bits add noise of
                // 0 to 15, and the largest channel value is 199 + 15 = 214, so no byte overflows.
                seed = seed * 1664525u + 1013904223u;
                const int n = int(seed >> 28);
                uint8_t* p = &FBase[(size_t(y) * kW + x) * 3];
                p[0] = uint8_t((x * 200) / kW + n);
                p[1] = uint8_t((y * 200) / kH + n);
                p[2] = uint8_t(((x ^ y) & 0x3F) + 60 + n);
            }
    }
    std::vector<qorbridge::TCameraEntry> Cameras() override { return {{0, "Bench", "bench"}}; }
    std::vector<qorbridge::TResolutionEntry> Resolutions(int) override {
        return {{kW, kH, FFps, "1280 x 720"}};
    }
    bool Start(int, int, int, double, std::string&) override { return true; }
    void Stop() override {}
    bool NextFrame(qorbridge::TRgbFrame& f, int) override {
        f.Width = kW;
        f.Height = kH;
        // A fresh copy of the base picture each time; only the number blocks are painted over it.
        f.Rgb = FBase;
        const int n = FNumber++ % kSlots;
        // Lowest bit first: frame 5 has blocks 0 and 2 white and the others black.
        for (int b = 0; b < kBits; ++b) {
            const uint8_t v = (n >> b) & 1 ? 255 : 0;
            for (int y = 0; y < kBlock; ++y)
                std::fill_n(&f.Rgb[(size_t(y) * kW + size_t(b) * kBlock) * 3], kBlock * 3, v);
        }
        // Stamped last, so the latency leaves out the cost of making the picture but includes
        // everything the server does with it afterwards.
        FShared->CaptureUs[n] = monoUs();
        return true;
    }
    bool RendersOnDemand() const override { return true; }
    std::string Describe() const override { return "bench"; }

private:
    TShared* FShared;
    double FFps;
    std::vector<uint8_t> FBase;
    int FNumber = 0;
};

// Inverse of the blocks painted by NextFrame(). It samples the middle of each block against a
// half-way threshold, so small changes of colour or blurred block edges do not alter the number.
int readNumber(const QImage& f) {
    int n = 0;
    for (int b = 0; b < kBits; ++b)
        if (qGray(f.pixel(b * kBlock + kBlock / 2, kBlock / 2)) > 128)
            n |= 1 << b;
    return n;
}

// User plus system time of all threads of the calling process. The server is a separate process,
// so its work is not counted.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Body of the child process. The port is published only after Listen() succeeded, which is what
// the parent waits for; Run() then keeps serving until the parent kills the process.
int runServer(TShared* shared, double fps) {
    TBenchSource source(shared, fps);
    qorbridge::TBridgeServerOptions o;
    o.Port = 0;
    qorbridge::TBridgeServer server(source, o);
    std::string error;
    if (!server.Listen(error)) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    shared->Ready = server.Port();
    server.Run();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    double cameraFps = 30.0;
    for (int i = 1; i < argc; ++i) {
        // Any other argument is the measuring time in seconds, at least 2.
        if (std::string(argv[i]) == "--camera-fps" && i + 1 < argc)
            cameraFps = std::clamp(std::atof(argv[++i]), 1.0, 240.0);
        else
            seconds = std::max(2, std::atoi(argv[i]));
    }
    // A shared anonymous mapping stays common to both processes after fork(), where ordinary
    // memory would be copied. It must be mapped and initialised before the fork.
    auto* shared = static_cast<TShared*>(
        mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (shared) TShared{};
    // Forked before QApplication exists, so the child carries no Qt state or threads.
    const pid_t child = fork();
    if (child == 0)
        return runServer(shared, cameraFps);
    // Waits up to 500 * 10 ms = 5 s for the port.
    for (int i = 0; i < 500 && shared->Ready == 0; ++i)
        usleep(10000);
    const int port = shared->Ready;
    if (port <= 0) {
        kill(child, SIGKILL);
        std::fprintf(stderr, "bench_bridge: the server did not start\n");
        return 1;
    }

    // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("QOR_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    qor::TCameraPanel panel;
    qor::TSightGroup sight;
    qor::TCaptureDevices devices;
    QTimer camUpdate;
    qor::TMainSettings settings;
    panel.resize(800, 600);
    qor::TCameraController ctl(&panel, &sight, &devices, &camUpdate, &settings,
                               home.filePath(QStringLiteral("settings_sight.ini")));
    qor::TCameraBridge bridge(nullptr, QStringLiteral("127.0.0.1"), port);
    ctl.AttachBridge(&bridge);
    std::vector<double> latencies;
    bool measuring = false;
    // Connected after AttachBridge(): Qt calls directly connected slots in the order of
    // connection, so a slot the controller connected there has finished before the time is taken.
    QObject::connect(&bridge, &qor::TCameraBridge::OnFrame, [&](const QImage& f) {
        if (!measuring)
            return;
        const int64_t captured = shared->CaptureUs[readNumber(f)];
        latencies.push_back(double(monoUs() - captured) / 1000.0);
    });
    ctl.SettingsLoaded(0, 0);
    // The source offers exactly one resolution, so a count of 1 means the list has arrived. A
    // timeout here or in the warm-up is reported, and the run goes on.
    if (!QTest::qWaitFor([&] { return panel.Form()->CoBCameraResolution->count() == 1; }, 10000))
        std::fprintf(stderr, "bench_bridge: no resolution list\n");
    panel.Form()->CBVideoStartStop->setChecked(true);
    if (!QTest::qWaitFor([&] { return ctl.FramesShown() >= 10; }, 10000)) // warm-up
        std::fprintf(stderr, "bench_bridge: no frames\n");
    measuring = true;
    // Counter and CPU time are read as baselines, so start-up and warm-up stay out of the results.
    const int shown0 = ctl.FramesShown();
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    // qWait keeps the event loop running, without which no frame would be delivered or painted.
    // The elapsed time is measured, since the wait may overrun.
    QTest::qWait(seconds * 1000);
    const double wall = double(clock.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    const int shown = ctl.FramesShown() - shown0;
    measuring = false;
    panel.Form()->CBVideoStartStop->setChecked(false);
    // The bridge is declared after the controller and so destroyed before it; detaching first
    // keeps the controller from holding a bridge that is gone.
    ctl.DetachBridge();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    std::sort(latencies.begin(), latencies.end());
    // Needs the sorted list. With 300 samples p50 takes index 150; the cap keeps the index inside
    // short lists, and an empty list gives 0.
    auto pct = [&](double p) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
    };
    std::printf("frames shown: %d in %.1f s (%zu timed)\n", shown, wall, latencies.size());
    std::printf("bridge_fps: %.1f\n", double(shown) / wall);
    std::printf("frame_latency_ms_p50: %.1f\n", pct(0.50));
    std::printf("frame_latency_ms_p99: %.1f\n", pct(0.99));
    // CPU time of 1.5 s in a 10 s run is 15 percent of one core; over 300 frames it is 5 ms per
    // frame. Several busy threads can take the percentage above 100.
    std::printf("client_cpu_percent: %.1f\n", 100.0 * cpu / wall);
    std::printf("client_cpu_ms_per_frame: %.2f\n", shown > 0 ? 1000.0 * cpu / shown : 0.0);
    return 0;
}
