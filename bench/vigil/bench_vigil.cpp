// The tracker monitor's loop: the cost of one code-31 answer, and the rates against the real-time
// controller emulator (one report a millisecond each way, as a full-speed HID link): the monitor's
// answers per second and the speed test's reports per second (echoes written and received, as the
// main window counts them).
#include "TrackerLoop.h"
#include "emulator/VirtualController.h"
#include "qor_protocol.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

void BM_TrackerAnswer(benchmark::State& state) {
    vigil::TLoopState loopState;
    loopState.StepsPerMmX = 80;
    vigil::TTrackerLoop loop(loopState, [] { return int64_t(0); });
    loop.SetWriter([](const uint8_t*) { return true; });
    vigil::TRecord answer{};
    answer[QOR_REPORT_CODE_OFFSET] = QOR_CODE_TRACKER;
    qor_put_u16(answer.data(), QOR_TRACK_PERIOD, 50);
    qor_put_i16(answer.data(), QOR_TRACK_POWER, 2500);
    int32_t x = 0, dir = 20;
    for (auto _ : state) {
        if (x >= 4000 || x <= -4000)
            dir = -dir;
        x += dir;
        qor_put_i32(answer.data(), QOR_TRACK_POSITION, x);
        loop.HidDeviceData(answer.data(), answer.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TrackerAnswer);

constexpr int kRunMs = 2000;

// A real-time controller with one open handle, as the monitor or the main window holds it.
struct TRealTimeController {
    TRealTimeController() {
        Controller.start();
        Controller.plug();
        Handle = Controller.open();
    }
    // Stops the clock (no callback runs after it), then lets the handle go.
    void stop() {
        Controller.stop();
        if (Handle)
            Handle->close();
    }
    qoremu::VirtualController Controller{{}, qoremu::VirtualController::Clock::RealTime};
    std::shared_ptr<qoremu::DeviceHandle> Handle;
};

// Code-31 answers per second of the loop as the monitor runs it.
double trackerAnswersPerSecond() {
    TRealTimeController rt;
    auto& handle = rt.Handle;
    if (!handle)
        return 0;
    vigil::TLoopState loopState;
    loopState.StepsPerMmX = 80;
    vigil::TTrackerLoop loop(loopState, [] { return int64_t(0); });
    loop.SetWriter([&](const uint8_t* r) { return handle->write(r, VIGIL_RECORD_SIZE) > 0; });
    handle->setInputCallback([&](const uint8_t* d, size_t n) { loop.HidDeviceData(d, n); });
    loop.DeviceReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs));
    rt.stop();
    loop.Timer1Timer();
    return loop.F_FPS() * 1000.0 / kRunMs;
}

// The speed test: the code-24 record sent straight back on every echo.
double speedTestReportsPerSecond() {
    TRealTimeController rt;
    auto& handle = rt.Handle;
    if (!handle)
        return 0;
    std::atomic<int64_t> counted{0};
    handle->setInputCallback([&](const uint8_t* d, size_t n) {
        ++counted; // received
        if (handle->write(d, n) > 0)
            ++counted; // written
    });
    uint8_t r[VIGIL_RECORD_SIZE] = {0, QOR_CODE_SPEED_TEST};
    handle->write(r, sizeof r);
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs));
    rt.stop();
    return double(counted.load()) * 1000.0 / kRunMs;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double answers = trackerAnswersPerSecond();
    const double speedTest = speedTestReportsPerSecond();
    std::printf("tracker_answers_per_second: %.0f\n", answers);
    std::printf("tracker_global_fps: %.0f\n", answers * 2);
    std::printf("speed_test_reports_per_second: %.0f\n", speedTest);
    return 0;
}
