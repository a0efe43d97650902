// The print stream on the host: how fast the encoder produces pieces, how long a data request takes
// to be answered, and how many requests a whole print on the emulator's virtual clock gets answered
// per second of host time. The USB link carries about 1,000 requests a second; the host must stay far
// above that. Ends with the headline figures:
//   fillbuffer_mpx_per_s   encoder throughput, megapixels a second (44-byte pieces, scale 1)
//   handler_median_us      PRINT_DATA request to the end of its handler (answer written, next piece made)
//   handler_p99_us         the same, 99th percentile
//   requests_per_second    data requests answered per second in a whole print on the emulator
//   link_rate_ratio        requests_per_second / 1000
#include "emulator/VirtualController.h"
#include "print/ImagePrinter.h"
#include "print/PrintSession.h"
#include "qor_protocol.h"
#include "tests/common/BoundMarkers.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

QImage randomImage(int w, int h) {
    QImage img(w, h, QImage::Format_Grayscale8);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = (rng() & 1) ? 0 : 255;
    }
    return img;
}

const QImage& benchImage() {
    static const QImage img = randomImage(4000, 1000);
    return img;
}

void BM_FillBuffer(benchmark::State& state) {
    const QImage& img = benchImage();
    qor::TImagePrinter p(img);
    p.SetScale(1.0 / double(state.range(0)));
    int64_t pixels = 0;
    for (auto _ : state) {
        if (!p.FillBuffer(44)) {
            p.Reset();
            continue;
        }
        benchmark::DoNotOptimize(p.Buffer().data());
        pixels += 44 * 8 / p.PixelRepeat();
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillBuffer)->Arg(1)->Arg(2)->Arg(3);

double fillBufferMpx() {
    const QImage& img = benchImage();
    qor::TImagePrinter p(img);
    const auto t0 = Clock::now();
    int64_t bytes = 0;
    for (int round = 0; round < 3; ++round) {
        p.Reset();
        while (p.FillBuffer(44))
            bytes += 44;
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return double(bytes) * 8 / 1e6 / s;
}

qor::TMarkerSet markers() {
    qor::TMarkerSet m;
    m.Initialize();
    qortest::BindMarkers(m);
    m.IsTransformed = true;
    return m;
}

struct Figures {
    double median = 0, p99 = 0, perSecond = 0;
    int64_t requests = 0;
};

// A whole print on the emulator, with every data request's handler timed.
Figures wholePrint() {
    qoremu::ControllerOptions o;
    o.printBitsPerMs = 1 << 20; // the machine is never the limit: the exchange is
    qoremu::VirtualController vc(o, qoremu::VirtualController::Clock::Virtual);
    vc.plug();
    auto handle = vc.open();
    qor::TPrintSession::THost h;
    h.Write = [&](const uint8_t* r) { return handle->write(r, 64) > 0; };
    h.IsOnline = [] { return true; };
    h.NowMs = [&] { return vc.nowMs(); };
    h.Delay = [](int, std::function<void()> step) { step(); };
    qor::TPrintSession session(h, {});
    std::vector<double> us;
    us.reserve(1 << 20);
    handle->setInputCallback([&](const uint8_t* d, size_t) {
        if (d[QOR_REPORT_CODE_OFFSET] == QOR_CODE_PRINT_DATA) {
            const auto t0 = Clock::now();
            session.OnReport(d);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        } else {
            session.OnReport(d);
        }
    });
    const QImage& img = benchImage();
    qor::TPrintStartParams p;
    p.LaserPower = 50;
    p.StepsPerMmX = 28.3;
    const auto t0 = Clock::now();
    session.Start(img, markers(), p);
    while (session.IsPrinting())
        vc.advance(1);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    Figures f;
    f.requests = int64_t(us.size());
    f.perSecond = double(us.size()) / wall;
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        f.median = us[us.size() / 2];
        f.p99 = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
    }
    return f;
}
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double mpx = fillBufferMpx();
    const Figures f = wholePrint();
    std::printf("print_requests_answered: %lld\n", static_cast<long long>(f.requests));
    std::printf("handler_median_us: %.3f\n", f.median);
    std::printf("link_rate_ratio: %.1f\n", f.perSecond / 1000.0);
    std::printf("fillbuffer_mpx_per_s: %.1f\n", mpx);
    std::printf("requests_per_second: %.0f\n", f.perSecond);
    std::printf("handler_p99_us: %.3f\n", f.p99);
    return 0;
}
