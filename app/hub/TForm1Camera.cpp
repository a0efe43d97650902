// The main window's part of the camera: the capture sources (the system's inputs, then the emulated
// machine's camera) and the camera panel's controller.
#include "camera/CameraBridge.h"
#include "camera/CaptureDevices.h"
#include "camera/GeneratedCapture.h"
#include "camera/SystemCapture.h"
#include "camera/TCameraController.h"
#include "hub/TForm1.h"
#include "link/EmulatorDevice.h"
#include "shell/ProgramDir.h"

namespace qor {

void TForm1::createCamera() {
    // The camera list: the system's video inputs, then the emulator's camera.
    FCaptureDevices = new TCaptureDevices(this);
    FCaptureDevices->Add(new TSystemCapture(FCaptureDevices));
    if (FEmulator) {
        // The emulated machine's camera: the board on its bed under the carriage, on its clock.
        const QList<TCaptureFormat> formats = {{640, 480, 30.0, QStringLiteral("RGB24")},
                                               {1280, 720, 30.0, QStringLiteral("RGB24")}};
        FCaptureDevices->Add(new TGeneratedCapture(
            QStringLiteral("Emulated camera"), formats,
            [this](int width, int height, QImage& frame) {
                qoremu::CameraFrame f = FEmulator->Controller().cameraFrame(width, height, std::move(frame));
                frame = std::move(f.image);
                return !frame.isNull();
            },
            FCaptureDevices));
    }
    FCameraController = new TCameraController(FCameraPanel, FSightGroup, FCaptureDevices,
                                              Timer(QStringLiteral("TimerCamUpdate")), &Settings,
                                              SettingsDir() + QStringLiteral("settings_sight.ini"), this);
    FCameraController->ConnectEvents(FEvents); // a print holds the camera
    FCameraController->LoadSightSettings();
    // The camera bridge client: loopback port 7788 unless QOR_CAMERA_BRIDGE names HOST:PORT.
    QString host = QStringLiteral("127.0.0.1");
    int port = 7788;
    const QString where = qEnvironmentVariable("QOR_CAMERA_BRIDGE");
    if (const int colon = where.lastIndexOf(QLatin1Char(':')); colon > 0) {
        bool ok = false;
        const int p = where.mid(colon + 1).toInt(&ok);
        if (ok && p > 0 && p < 65536) {
            host = where.left(colon);
            port = p;
        }
    }
    FCameraBridge = new TCameraBridge(this, host, port);
    FCameraController->AttachBridge(FCameraBridge);
}

} // namespace qor
