// Cost of one camera frame under the emulator. The virtual camera renders every frame the program
// shows at 30 frames a second, so at 1280 x 720 it must stay far below 33 ms: the goal is 4 ms at the
// 99th percentile, a quarter of a core.
//   render_ms_p50, render_ms_p99          1280 x 720 frames while the carriage moves over the board
//   render_640_ms_p50, render_640_ms_p99  the same at 640 x 480
//   frame_ms_p50, frame_ms_p99            the program's side of a 1280 x 720 frame (mirror, layer
//                                         update, repaint of the camera view) at the default settings
//   frame_rot90_ms_p99                    the same with the camera turned by 90 degrees
#include "../common/EmulatorReports.h"
#include "camera/CaptureDevices.h"
#include "camera/GeneratedCapture.h"
#include "camera/TCameraController.h"
#include "camera/TCameraPanel.h"
#include "camera/TSightGroup.h"
#include "emulator/VirtualController.h"
#include "qor_protocol.h"
#include "shell/MainSettings.h"
#include "ui/LayeredImageView.h"
#include "ui_TCameraPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using namespace qoremu;

constexpr int kFrames = 400;

using bench::GoToReports;
using bench::Percentile;
using bench::SendReport;

// CPU time of this thread: the render runs on the caller's thread, and the machine is shared, so
// wall-clock time would count other processes' turns.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures {
    double p50 = 0, p99 = 0;
};

// Frames of the emulator's camera while the carriage runs back and forth across the default board
// (about 100 steps, two thirds of a 1280-pixel frame, per frame), lit as the program lights it.
Figures measureRender(int width, int height) {
    ControllerOptions options;
    options.xStepsPerMs = 3;
    options.yStepsPerMs = 2;
    VirtualController vc(options);
    vc.plug();
    auto h = vc.open();
    SendReport(*h, QOR_CODE_SET_PARAM, [](Report& r) {
        qor_put_i16(r.data(), QOR_PARAM_LIGHT1, 100);
        qor_put_i16(r.data(), QOR_PARAM_LIGHT2, 28);
    });
    // Carriage positions at which the camera sees two opposite corners of the board.
    const VirtualCameraOptions o = vc.cameraOptions();
    const int32_t corners[2][2] = {
        {int32_t(o.boardX + o.offsetX + 120), int32_t(o.boardY + o.offsetY + 80)},
        {int32_t(o.boardX + o.offsetX + 1000), int32_t(o.boardY + o.offsetY + 760)}};
    int leg = 0;
    GoToReports(*h, corners[0][0], corners[0][1]);
    CameraFrame frame = vc.cameraFrame(width, height); // draws the board once
    std::vector<double> ms;
    for (int i = 0; i < kFrames; ++i) {
        vc.advance(kVirtualCameraFrameMs);
        uint8_t drain[64];
        while (h->read(drain, sizeof drain, 0) > 0) {
        }
        bool standing = false;
        vc.withModel([&](ControllerModel& m) { standing = !m.x().busy() && !m.y().busy(); });
        if (standing) {
            leg ^= 1;
            GoToReports(*h, corners[leg][0], corners[leg][1]);
        }
        const double t0 = threadCpuMs();
        frame = vc.cameraFrame(width, height, std::move(frame.image));
        ms.push_back(threadCpuMs() - t0);
    }
    return {Percentile(ms, 0.50), Percentile(ms, 0.99)};
}

// The program's part of a camera frame: the frame taken into layer 0, mirrored and rotated, the
// layers kept and the camera view repainted, as the camera panel does it for every frame. The frames
// are the emulator camera's, rendered beforehand so that only the program's part is timed.
Figures measureAppFrames(int rotation) {
    QTemporaryDir home;
    qputenv("QOR_HOME", home.path().toUtf8());
    std::vector<QImage> frames;
    {
        VirtualController vc;
        vc.plug();
        const VirtualCameraOptions o = vc.cameraOptions();
        auto h = vc.open();
        for (int i = 0; i < 30; ++i) {
            GoToReports(*h, int32_t(o.boardX + o.offsetX + 200 + 20 * i),
                        int32_t(o.boardY + o.offsetY + 300));
            vc.advance(200);
            frames.push_back(vc.cameraFrame(1280, 720).image);
        }
    }
    size_t next = 0;
    qor::TCameraPanel panel;
    qor::TSightGroup sight;
    qor::TCaptureDevices devices;
    auto* device = new qor::TGeneratedCapture(
        QStringLiteral("Emulated camera"), {qor::TCaptureFormat{1280, 720, 30.0, QStringLiteral("RGB24")}},
        [&](int, int, QImage& frame) {
            frame = frames[next++ % frames.size()];
            return true;
        },
        &devices);
    device->SetAutoFrames(false);
    devices.Add(device);
    QTimer camUpdate;
    qor::TMainSettings settings;
    qor::TCameraController ctl(&panel, &sight, &devices, &camUpdate, &settings,
                               home.filePath(QStringLiteral("settings_sight.ini")));
    ctl.LoadSightSettings();
    panel.resize(560, 480); // the camera panel under the tabs
    panel.show();
    QCoreApplication::processEvents();
    ctl.SettingsLoaded(0, 0);
    panel.Form()->CBCamRotate->setCurrentIndex(rotation);
    panel.Form()->CBVideoStartStop->setChecked(true);
    std::vector<double> ms;
    for (int i = 0; i < kFrames; ++i) {
        const double t0 = threadCpuMs();
        device->Tick();
        ctl.View()->viewport()->repaint();
        ms.push_back(threadCpuMs() - t0);
    }
    if (ctl.FramesShown() != kFrames)
        std::fprintf(stderr, "only %d of %d frames shown\n", ctl.FramesShown(), kFrames);
    qunsetenv("QOR_HOME");
    return {Percentile(ms, 0.50), Percentile(ms, 0.99)};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Figures small = measureRender(640, 480);
    const Figures hd = measureRender(1280, 720);
    const Figures shown = measureAppFrames(0);
    const Figures turned = measureAppFrames(1);
    std::printf("frame_ms_p50: %.3f\n", shown.p50);
    std::printf("frame_ms_p99: %.3f\n", shown.p99);
    std::printf("frame_rot90_ms_p99: %.3f\n", turned.p99);
    std::printf("render_640_ms_p50: %.3f\n", small.p50);
    std::printf("render_640_ms_p99: %.3f\n", small.p99);
    std::printf("render_ms_p50: %.3f\n", hd.p50);
    std::printf("render_ms_p99: %.3f\n", hd.p99);
    return 0;
}
