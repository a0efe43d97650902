// Cost of the controller poll cycle on the host: building SET_X, SET_Y and SET_PARAM on the session
// records and writing them through the HID layer to the emulator, and handling the status answers.
// The poll timer ticks every millisecond, so one tick must stay far below 1 ms. Ends with the rate and
// CPU share of the whole main window's poll cycle against the emulated controller in real time.
#include "emulator/EmulatorBackend.h"
#include "hub/TForm1.h"
#include "link/HidSession.h"
#include "link/SettingReports.h"
#include "link/StatusDecoding.h"
#include "link/TMachineLink.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using namespace qor;

// Builds one record per turn as the poll tick does.
void buildOnce(TReportRecord& x, TReportRecord& y, TReportRecord& p, TPrevKeys& px, TPrevKeys& py,
               TSetXMemory& m, const TKeyStateTable& keys, int turn) {
    TXAxisInputs xin;
    xin.StepsPerMmX = 28.3;
    xin.SetSpeedTR = {30, 1000, 618};
    TYAxisInputs yin;
    yin.PowerMaxY = {20, 5000, 2479};
    yin.PowerMinY = {20, 5000, 3719};
    TParamInputs pin;
    pin.PinIndex = turn % QOR_PIN_COUNT;
    switch (turn % 3) {
    case 0:
        BuildSET_X(x, xin, keys, px, m);
        break;
    case 1:
        BuildSET_Y(y, yin, keys, py);
        break;
    default:
        BuildSET_PARAM(p, pin);
        break;
    }
}

void BM_BuildReports(benchmark::State& state) {
    TReportRecord x{}, y{}, p{};
    TPrevKeys px, py;
    TSetXMemory m;
    TKeyStateTable keys;
    int turn = 0;
    for (auto _ : state) {
        buildOnce(x, y, p, px, py, m, keys, turn++);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_BuildReports);

struct TRig {
    qoremu::VirtualController Controller;
    qorhid::TEmulatorBackend Backend;
    THidSession Session;
    TRig() {
        Backend.Add(Controller);
        Backend.Install();
        Session.SetArrivalDelayMs(0);
        Session.Start();
        Controller.plug();
        Controller.advance(2);
    }
    ~TRig() { Backend.Uninstall(); }
};

// One full tick: build, write through qor_hid, one emulator millisecond with its answer handled.
double tickMicroseconds(TRig& rig, int ticks) {
    TPrevKeys px, py;
    TSetXMemory m;
    TKeyStateTable keys;
    std::vector<double> samples;
    for (int i = 0; i < ticks; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const uint8_t code = i % 3 == 0 ? QOR_CODE_SET_X : (i % 3 == 1 ? QOR_CODE_SET_Y : QOR_CODE_SET_PARAM);
        buildOnce(rig.Session.Records[QOR_CODE_SET_X], rig.Session.Records[QOR_CODE_SET_Y],
                  rig.Session.Records[QOR_CODE_SET_PARAM], px, py, m, keys, i);
        rig.Session.WriteHID(rig.Session.Records[code]);
        rig.Controller.advance(1);
        (void)PositionTexts(XPosition(rig.Session.Records[QOR_CODE_SET_X]),
                            YPosition(rig.Session.Records[QOR_CODE_SET_Y]), -1020, -1857);
        samples.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void BM_PollTickThroughEmulator(benchmark::State& state) {
    TRig rig;
    TPrevKeys px, py;
    TSetXMemory m;
    TKeyStateTable keys;
    int i = 0;
    for (auto _ : state) {
        const uint8_t code = i % 3 == 0 ? QOR_CODE_SET_X : (i % 3 == 1 ? QOR_CODE_SET_Y : QOR_CODE_SET_PARAM);
        buildOnce(rig.Session.Records[QOR_CODE_SET_X], rig.Session.Records[QOR_CODE_SET_Y],
                  rig.Session.Records[QOR_CODE_SET_PARAM], px, py, m, keys, i);
        rig.Session.WriteHID(rig.Session.Records[code]);
        rig.Controller.advance(1);
        ++i;
    }
}
BENCHMARK(BM_PollTickThroughEmulator);

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The real thing: the main window under `--emulator` (the emulated controller on its own real-time
// clock), on line with the tuning tables sent and the poll cycle running on its 1 ms timer, for
// `seconds`. Returns the setting reports the controller accepted per second and the share of one core
// the GUI thread used meanwhile.
std::pair<double, double> mainWindow(double seconds) {
    TStartOptions options;
    options.Emulator = true;
    options.RegisterFileTypes = false;
    TForm1 form(options);
    form.show();
    QElapsedTimer wait;
    wait.start();
    while (!(form.Link() && form.Link()->PollCycleRunning()) && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!form.Link() || !form.Link()->PollCycleRunning()) {
        std::fprintf(stderr, "the main window did not come on line with the emulator\n");
        return {0, 0};
    }
    THidSession& session = form.Link()->Session();
    const int64_t sent0 = session.WritesSent;
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = clock.elapsed() / 1000.0;
    const double cpu = (threadCpuSeconds() - cpu0) / elapsed * 100.0;
    return {double(session.WritesSent - sent0) / elapsed, cpu};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QOR_HOME")) // settings and log of a fresh start, not the user's
        qputenv("QOR_HOME", QDir::tempPath().toUtf8() + "/qor-bench-poll-cycle");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    {
        TRig rig; // uninstalled again before the main window installs its own emulated controller
        if (!rig.Session.HasDevice()) {
            std::fprintf(stderr, "the emulated controller did not arrive\n");
            return 1;
        }
        const int before = rig.Session.F_FPS_COUNTER;
        const double median = tickMicroseconds(rig, 30000);
        // Writes plus the X and Y answers: 5 reports per 3 ticks when every write reached the controller.
        std::printf("poll_reports_per_tick: %.2f\n", (rig.Session.F_FPS_COUNTER - before) / 30000.0);
        std::printf("poll_tick_median_us: %.2f\n", median);
        std::printf("poll_ticks_per_second: %.0f\n", median > 0 ? 1e6 / median : 0.0);
    }
    const auto [reports, cpu] = mainWindow(5.0);
    std::printf("reports_per_second: %.0f\n", reports);
    std::printf("cpu_percent: %.1f\n", cpu);
    return 0;
}
