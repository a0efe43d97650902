// The camera panel's bridge branches: the camera and resolution lists from the camera bridge, video
// start and stop through it, its frames on the common frame path, its errors with the fall-back to the
// system's capture, and the pause during a print.
#include "camera/CameraBridge.h"
#include "camera/TCameraController.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"
#include "shell/NativeSplash.h"
#include "shell/ProgramEvents.h"
#include "ui/LayeredImageView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace qor {

// Switches the camera panel between the bridge and the system's capture by one test: a bridge is
// attached and its checkbox is ticked. The bridge's lists arrive in two steps: the camera answer
// picks a row and asks for that camera's formats, and their answer fills the resolution list from
// which video can start. Frames reach ProcessVideoFrame while FVideoRunning is set and are counted
// as dropped otherwise. A fatal error unticks the checkbox, which discards the bridge's lists and
// scans the cameras again.
bool TCameraController::UsesBridge() const {
    return FBridge && FUseBridge->isChecked();
}

void TCameraController::splash(const char* id, const char* russian) {
    // The dictionary may not be loaded yet during start-up: the Russian text stands in.
    TNativeSplash::SetStatus(
        TLangDictionary::Instance().Text(QString::fromLatin1(id), QString::fromUtf8(russian)));
}

// The signals are connected before the requests go out, so no answer can arrive unheard. Call
// DetachBridge before attaching another bridge, or the old one stays connected.
void TCameraController::AttachBridge(TCameraBridge* bridge) {
    FBridge = bridge;
    connect(bridge, &TCameraBridge::OnFrame, this, &TCameraController::OnBridgeFrame);
    connect(bridge, &TCameraBridge::OnLog, this, &TCameraController::OnBridgeLog);
    connect(bridge, &TCameraBridge::OnError, this, &TCameraController::OnBridgeError);
    connect(bridge, &TCameraBridge::OnCameras, this, &TCameraController::BridgeCamerasReceived);
    connect(bridge, &TCameraBridge::OnResolutions, this, &TCameraController::BridgeResolutionsReceived);
    bridge->SendMasterHello();
    bridge->StopCapture();
    bridge->GetCameras();
}

void TCameraController::DetachBridge() {
    if (!FBridge)
        return;
    // Unwired before the goodbye, so that an error raised while leaving cannot start the fall-back
    // during shut-down.
    disconnect(FBridge, &TCameraBridge::OnFrame, this, nullptr);
    disconnect(FBridge, &TCameraBridge::OnLog, this, nullptr);
    disconnect(FBridge, &TCameraBridge::OnError, this, nullptr);
    FBridge->SendMasterGoodbye();
    if (FBridge->Capturing())
        FBridge->StopCapture();
    // The command thread sends them on its own; pumping the window's events here could run posted
    // handlers (a message box) in the middle of the program's shut-down.
    QThread::msleep(150);
    // Drops the connections still left, those of the camera and resolution answers. With FBridge
    // null, UsesBridge is false and a second call returns at once.
    FBridge->disconnect(this);
    FBridge = nullptr;
}

void TCameraController::ConnectEvents(TProgramEvents* events) {
    if (!events)
        return;
    connect(events, &TProgramEvents::PrintStarted, this, &TCameraController::onPrintStarted);
    connect(events, &TProgramEvents::PrintEnded, this, &TCameraController::onPrintEnded);
}

// Bridge video keeps its switch ticked and is only paused; otherwise the switch is turned off and
// its state remembered. onPrintEnded tells the two cases apart by the switch still being ticked.
void TCameraController::onPrintStarted() {
    if (FUseBridge->isChecked() && FVideoSwitch->isChecked()) {
        PauseBridge();
    } else {
        // Must be read before the switch is turned off, or false would always be saved.
        FVideoBeforePrint = FVideoSwitch->isChecked();
        FVideoSwitch->setChecked(false);
    }
    FVideoSwitch->setEnabled(false);
}

void TCameraController::onPrintEnded() {
    if (FUseBridge->isChecked() && FVideoSwitch->isChecked())
        ResumeBridge();
    else
        FVideoSwitch->setChecked(FVideoBeforePrint);
    FVideoSwitch->setEnabled(true);
}

void TCameraController::PauseBridge() {
    if (FBridge)
        FBridge->SetActive(false);
}

void TCameraController::ResumeBridge() {
    if (FBridge)
        FBridge->SetActive(true);
}

// `camera` is a row of the list, not the bridge's own camera number. The result is empty for a row
// out of range and until the formats of that very camera have arrived.
QList<TCaptureFormat> TCameraController::formatsOf(int camera) {
    if (!UsesBridge())
        return FCapture->Formats(camera);
    QList<TCaptureFormat> out;
    // With row 0 holding Index 2, the formats are returned only if the last resolution answer was
    // for camera 2.
    if (camera >= 0 && camera < FBridgeCameras.size() &&
        FBridgeCameras[camera].Index == FBridgeResolutionsCam)
        for (const TResInfo& r : FBridgeResolutions)
            out << TCaptureFormat{r.Width, r.Height, r.FPS, QString()};
    return out;
}

void TCameraController::bridgeCameraListUpdate() {
    FBridge->Connect();
    FBridge->GetCameras();
    // Set when the request is made; the cameras themselves come later through
    // BridgeCamerasReceived.
    FCameraListReady = true;
}

// Turns the switch off without running its handler, so the caller must clear FVideoRunning and
// stop the capture itself. The controls are enabled by hand for the same reason.
void TCameraController::uncheckVideoSwitch() {
    const QSignalBlocker block(FVideoSwitch);
    FVideoSwitch->setChecked(false);
    FUseBridge->setEnabled(true);
    FCameraList->setEnabled(true);
    FResolutionList->setEnabled(true);
}

void TCameraController::bridgeVideoSwitch(bool on) {
    if (FBridgeCameras.isEmpty()) {
        splash("Bridge_cameras_not_loaded", "Список камер еще не загружен!");
        uncheckVideoSwitch();
        return;
    }
    if (!on) {
        FVideoRunning = false;
        FBridge->StopCapture();
        setStatus(QStringLiteral("Video_Stopped"));
        FVideoInfo->clear();
        return;
    }
    const int camera = FCameraList->currentIndex(), resolution = FResolutionList->currentIndex();
    if (camera < 0 || resolution < 0 || camera >= FBridgeCameras.size())
        return; // the switch stays on without video
    TResInfoArray res;
    // The row is checked against the cached formats, as it was chosen in the list on screen and
    // the two may differ in length.
    if (FBridge->GetCachedResolutions(FBridgeCameras[camera].Index, res)) {
        if (resolution >= res.size())
            return;
        const TResInfo& r = res[resolution];
        FView->SetLayersCurrent(0);
        FView->Layer(0).SetBitmap(QImage());
        FView->Layer(0).RemoveAlpha();
        FView->Update();
        // No real frame has size zero, so the first one counts as a size change and the layers are
        // fitted again.
        FLastVideoWidth = FLastVideoHeight = 0;
        FSightNeedsReload = true;
        // Set before the start request, because OnBridgeFrame drops frames while it is false.
        FVideoRunning = true;
        FBridge->StartCapture(FBridgeCameras[camera].Index, r.Width, r.Height, r.FPS);
        setStatus(QStringLiteral("Bridge_resolution"), {r.Width, r.Height});
    } else {
        uncheckVideoSwitch();
        FVideoRunning = false;
        setStatus(QStringLiteral("Bridge_requesting_resolutions"));
    }
}

void TCameraController::setupStaleMark() {
    FStaleMark = new QLabel(FView->viewport());
    FStaleMark->setObjectName(QStringLiteral("LabelStaleFrame"));
    FStaleMark->setStyleSheet(
        QStringLiteral("QLabel { color: white; background-color: rgba(200, 0, 0, 190); padding: 3px 6px; }"));
    FStaleMark->move(6, 6);
    FStaleMark->hide();
    FStaleTimer = new QTimer(this);
    // Checked four times a second, so the mark appears roughly 1000 to 1250 ms after the last
    // frame.
    FStaleTimer->setInterval(250);
    connect(FStaleTimer, &QTimer::timeout, this, &TCameraController::checkStaleFrame);
    FStaleTimer->start();
}

// isHidden tells whether the mark itself was hidden; isVisible would also be false while the
// window around it is not shown.
bool TCameraController::FrameMarkedStale() const {
    return FStaleMark && !FStaleMark->isHidden();
}

void TCameraController::checkStaleFrame() {
    // The clock is invalid until a first frame arrives, so a slow start is not marked. At 1000 ms
    // the frame still counts as fresh, at 1001 ms it is stale.
    const bool stale = UsesBridge() && FVideoRunning && FLastBridgeFrame.isValid() &&
                       FLastBridgeFrame.elapsed() > StaleFrameMs && !FView->Layer(0).Bitmap.isNull();
    if (stale && FStaleMark->isHidden()) {
        FStaleMark->setText(LangText(QStringLiteral("Bridge_frame_stale")));
        FStaleMark->adjustSize();
        FStaleMark->show();
        FStaleMark->raise();
    } else if (!stale && !FStaleMark->isHidden()) {
        FStaleMark->hide();
    }
}

void TCameraController::OnBridgeFrame(const QImage& frame) {
    // Restarted before the drop test: a dropped or frozen frame still proves that the bridge is
    // delivering.
    FLastBridgeFrame.restart();
    if (FStaleMark && !FStaleMark->isHidden())
        FStaleMark->hide();
    // FFrameBusy refuses a frame that arrives while the previous one is still being processed,
    // should processing let events run.
    if (!FVideoRunning || FFrameBusy || (FramesFrozen && FramesFrozen())) {
        ++FFramesDropped;
        return;
    }
    FFrameBusy = true;
    FView->SetLayersCurrent(0);
    FView->Layer(0).Bitmap = frame; // shared until the first flip detaches it
    ProcessVideoFrame();
    FFrameBusy = false;
}

void TCameraController::OnBridgeLog(const QString& msg) {
    // The debug window of the original is never shown; the program log keeps the line.
    LogInfo(QStringLiteral("[Bridge] ") + msg);
}

void TCameraController::OnBridgeError(const QString& msg, bool fatal) {
    // A late error of a request sent before the fall-back: the fall-back has been logged, and the
    // system's video is left alone.
    if (!FUseBridge->isChecked())
        return;
    TNativeSplash::SetStatus(LangText(QStringLiteral("Bridge_error")) + msg);
    // No bridge answering while no bridge video runs is the normal case without a bridge server: one
    // line of information. A bridge lost under running video is a fault.
    if (fatal && !FVideoSwitch->isChecked())
        LogInfo(
            QStringLiteral("[Bridge] no camera bridge answers (%1): the system's capture is used").arg(msg));
    else
        LogWarning(QStringLiteral("[BRIDGE ERROR] ") + msg);
    if (!fatal)
        return;
    splash("Bridge_lost", "Связь с сервером потеряна. Резерв: Windows...");
    FUseBridge->setChecked(false); // its handler falls back to the system's capture
    // The checkbox handler normally has the switch off by now; this covers its early return during
    // loading.
    if (FVideoSwitch->isChecked())
        FVideoSwitch->setChecked(false);
    FLastBridgeFrame.invalidate();
    // With the clock invalid the stale mark goes at once, without waiting for the next timer tick.
    checkStaleFrame();
    setStatus(QStringLiteral("Bridge_lost")); // the status bar no longer claims bridge video
}

void TCameraController::BridgeCamerasReceived(const TCamInfoArray& cameras) {
    FBridgeCameras = cameras;
    if (!UsesBridge())
        return; // a late answer after the fall-back
    {
        // Signals are blocked so that rebuilding the list is not taken for the operator picking a
        // camera.
        const QSignalBlocker block(FCameraList);
        FCameraList->clear();
        for (const TCamInfo& c : cameras)
            FCameraList->addItem(c.Name);
        // Adding the first item to an empty combo box selects it, so the selection is cleared
        // again.
        FCameraList->setCurrentIndex(-1);
    }
    if (cameras.isEmpty()) {
        splash("Bridge_no_cameras", "Внимание: Python-сервер не видит подключенных камер.");
        UpdateVideoStartCB();
        return;
    }
    if (FSelectedCamera < 0)
        return;
    // A saved index beyond the list falls to the last camera: 3 with two cameras gives row 1.
    // FSelectedCamera keeps its value.
    const int pick = std::min<int>(FSelectedCamera, int(cameras.size()) - 1);
    {
        const QSignalBlocker block(FCameraList);
        FCameraList->setCurrentIndex(pick);
    }
    splash("Bridge_cameras_received", "Камеры получены. Опрос доступных разрешений...");
    // Asked for here because the blocked selection above triggers no request.
    FBridge->GetResolutions(cameras[pick].Index);
}

void TCameraController::BridgeResolutionsReceived(int camIndex, const TResInfoArray& res) {
    if (!UsesBridge())
        return;
    FBridgeResolutions = res;
    // Kept with the list so that formatsOf can tell which camera the formats belong to.
    FBridgeResolutionsCam = camIndex;
    {
        const QSignalBlocker block(FResolutionList);
        FResolutionList->clear();
        for (const TResInfo& r : res)
            FResolutionList->addItem(r.Label_);
        FResolutionList->setCurrentIndex(-1);
        if (res.isEmpty()) {
            splash("Bridge_no_resolutions", "Внимание: Разрешения для выбранной камеры не получены.");
        } else {
            // Limited to the last row: the default 4 with three formats selects row 2.
            FResolutionList->setCurrentIndex(std::min<int>(FSelectedResolution, int(res.size()) - 1));
            splash("Bridge_ready", "Видеомост Python готов к работе.");
        }
    }
    UpdateVideoStartCB();
}

// Runs after the checkbox has changed, so UsesBridge already gives the new source and
// USBCameraUpdate works on that one.
void TCameraController::CBUsePythonBridgeClick(bool checked) {
    if (FLoading || !FBridge)
        return; // applied from the settings without its handler
    if (checked) {
        splash("Bridge_switch_on", "Переключение на видеопоток Python ...");
        if (FVideoRunning) {
            splash("Bridge_releasing_camera", "Освобождение камеры от системного драйвера...");
            // The system's capture lets go of the camera before the bridge is asked to look for
            // cameras.
            FVideoRunning = false;
            FCapture->Stop();
            uncheckVideoSwitch();
        }
        splash("Bridge_looking_for_cameras", "Связь с сервером Python: поиск камер...");
        USBCameraUpdate();
    } else {
        splash("Bridge_switch_off", "Возврат к обычному захвату через Windows...");
        FBridge->StopCapture();
        FVideoRunning = false;
        uncheckVideoSwitch();
        // The bridge's lists are emptied before the rescan, so no old row or format is matched
        // later.
        FBridgeCameras.clear();
        FBridgeResolutions.clear();
        FBridgeResolutionsCam = -1;
        USBCameraUpdate();
        splash("Bridge_system_capture_active", "Стандартный видеодрайвер активен.");
    }
}

} // namespace qor
