// Cost of one "Авто центр" with the circle search on 1280 x 720 frames of the emulated machine's
// camera: from the button to the SET_X and SET_Y go-to reports written to the controller, the frame
// already shown. Goal: under 60 ms at the 99th percentile.
//   auto_center_ms_p50, auto_center_ms_p99   wall time of the click, a drilled hole 100 to 200 px
//                                            off the frame centre
//   found                                    clicks that found the hole and sent the carriage
#include "../common/EmulatorReports.h"
#include "camera/CaptureDevices.h"
#include "camera/GeneratedCapture.h"
#include "camera/TCameraController.h"
#include "camera/TCameraPanel.h"
#include "camera/THoleDetectionController.h"
#include "camera/THoleDetectionPage.h"
#include "camera/TSightGroup.h"
#include "emulator/VirtualController.h"
#include "qor_protocol.h"
#include "shell/MainSettings.h"
#include "shell/ProgramEvents.h"
#include "ui/LayeredImageView.h"
#include "ui_TCameraPanel.h"
#include "ui_THoleDetectionPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace qoremu;

constexpr int kClicks = 200;

using bench::GoToReports;
using bench::Percentile;
using bench::SendReport;

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("QOR_HOME", home.path().toUtf8());

    VirtualController vc;
    vc.plug();
    auto h = vc.open();
    VirtualCameraOptions o = vc.cameraOptions();
    o.ambient = 1.0; // lit as by light 1 at full power, without wiring its pin
    vc.setCameraOptions(o);
    const auto cam = vc.camera();
    const BoardHole& hole = cam->board().holes().front();
    const QPointF bed = cam->boardToBed(QPointF(hole.x, hole.y));
    const QPoint centred(int(std::lround(bed.x() + o.offsetX)), int(std::lround(bed.y() + o.offsetY)));
    // Frames with the hole 100 to 200 px off the centre in changing directions.
    std::vector<QImage> frames;
    std::vector<QPoint> positions;
    for (int i = 0; i < 16; ++i) {
        const double a = i * 0.7, r = 14 + (i % 5) * 2.5; // steps: about 110 to 190 px
        const QPoint p =
            centred + QPoint(int(std::lround(r * std::cos(a))), int(std::lround(r * std::sin(a))));
        GoToReports(*h, p.x(), p.y());
        vc.advance(300);
        frames.push_back(vc.cameraFrame(1280, 720).image);
        positions.push_back(p);
    }
    size_t next = 0;
    qor::TCameraPanel panel;
    qor::TSightGroup sight;
    qor::TCaptureDevices devices;
    auto* device = new qor::TGeneratedCapture(
        QStringLiteral("Emulated camera"), {qor::TCaptureFormat{1280, 720, 30.0, QStringLiteral("RGB24")}},
        [&](int, int, QImage& frame) {
            frame = frames[next % frames.size()];
            return true;
        },
        &devices);
    device->SetAutoFrames(false);
    devices.Add(device);
    QTimer camUpdate, holeTimer;
    qor::TMainSettings settings;
    qor::TCameraController ctl(&panel, &sight, &devices, &camUpdate, &settings,
                               home.filePath(QStringLiteral("settings_sight.ini")));
    ctl.LoadSightSettings();
    panel.resize(560, 480);
    panel.show();
    QCoreApplication::processEvents();
    ctl.SettingsLoaded(0, 0);
    panel.Form()->CBVideoStartStop->setChecked(true);

    qor::THoleDetectionPage page;
    qor::TCameraMachineMap map;
    map.ScaleX = o.stepsPerPixelX; // the camera's columns run along bed -X
    map.ScaleY = -o.stepsPerPixelY;
    qor::THoleDetectionController holes(&page, &ctl, &holeTimer, panel.Form()->StatusPanelVideoInfo, map,
                                        home.filePath(QStringLiteral("settings_vision.ini")));
    page.Form()->tbCamSensThreshold->setValue(30);
    page.Form()->tbCamSensMinR->setValue(60);
    page.Form()->tbCamSensMaxR->setValue(120);
    QPoint carriage;
    int found = 0;
    qor::TProgramEvents events;
    events.RaiseOnline(true);
    holes.ConnectEvents(&events);
    holes.CarriagePosition = [&] { return carriage; };
    holes.GoTo = [&](int x, int y) {
        GoToReports(*h, x, y);
        ++found;
    };
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < kClicks; ++i) {
        next = size_t(i);
        carriage = positions[next % positions.size()];
        device->Tick();
        t.start();
        page.Form()->btnSnapToCameraCenter->click();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("auto_center_ms_p50: %.3f\n", Percentile(ms, 0.50));
    std::printf("auto_center_ms_p99: %.3f\n", Percentile(ms, 0.99));
    std::printf("found: %d of %d\n", found, kClicks);
    qunsetenv("QOR_HOME");
    return found == kClicks ? 0 : 1;
}
