/*
 * Runs the camera page: fills the camera and format lists, switches the video and keeps the view's
 * layers in step. Layer 0 holds the video or a still, layer 1 the sight picture, layer 2 the drawn
 * overlay. onFrameReady puts a frame into layer 0; ProcessVideoFrame orients it, resizes the
 * layers if its size changed and refreshes sight and overlay. The FLast fields record what the
 * layers were made for, and resetting them forces a rebuild. The overlay is not drawn until
 * SettingsLoaded has cleared FLoading, and FVideoRunning keeps CamResUpdate off a live picture.
 */
#include "camera/TCameraController.h"

#include "camera/CameraBridge.h"
#include "camera/CameraLayers.h"
#include "camera/TCameraPanel.h"
#include "camera/TExposureOverlay.h"
#include "camera/TSightGroup.h"
#include "shell/ErrorText.h"
#include "shell/FileDialogFilter.h"
#include "shell/ImageLimits.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"
#include "shell/MainSettings.h"
#include "shell/ProgramDir.h"
#include "ui/LayeredImageView.h"
#include "ui_TCameraPanel.h"
#include "ui_TSightGroup.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <memory>

namespace qor {

namespace {
// Keeps the flag set for the lifetime of a scope and clears it on every way out.
struct TFlagGuard {
    bool& Flag;
    explicit TFlagGuard(bool& f) : Flag(f) { Flag = true; }
    ~TFlagGuard() { Flag = false; }
};

QString resolutionLine(const TCaptureFormat& f) {
    // With 1280, 720 and 30 this gives "Resolution 1280 x 720 30.0 fps " with the subtype after
    // it.
    return QString::asprintf("Resolution %d x %d %.1f fps ", f.Width, f.Height, f.Fps) + f.Subtype;
}
} // namespace

TCameraController::TCameraController(TCameraPanel* panel, TSightGroup* sight, TCaptureBackend* capture,
                                     QTimer* camUpdate, TMainSettings* settings, QString sightFile,
                                     QObject* parent)
    : QObject(parent), FPanel(panel), FSightGroup(sight), FCapture(capture), FCamUpdate(camUpdate),
      FSettings(settings), FSightFile(std::move(sightFile)) {
    Ui::TCameraPanel* p = panel->Form();
    FView = p->IEVCamera;
    FCameraList = p->CoBCamera;
    FResolutionList = p->CoBCameraResolution;
    FVideoSwitch = p->CBVideoStartStop;
    FRotate = p->CBCamRotate;
    FMirrorH = p->CBRotateH;
    FMirrorV = p->CBRotateV;
    FStatus = p->spSkinStatusPanel1;
    FVideoInfo = p->StatusPanelVideoInfo;
    Ui::TSightGroup* s = sight->Form();
    FSightPath = s->ECameraSight1;
    FShowSight = s->CBShowSight;
    FUseBridge = p->CBUsePythonBridge;
    // Has to exist before setStatus below, which ends in LanguageChanged and refreshes the
    // exposure's text.
    FExposure =
        new TExposureOverlay(p->CBShowExposure, p->BExposureColor, settings, p->LabelExposureState, this);
    connect(FExposure, &TExposureOverlay::Changed, this, &TCameraController::RefreshDynamicSight);

    FView->SetAutoFit(true);
    FView->SetMaxSamples(2); // a live picture: 2 x 2 samples a screen pixel are plenty
    FView->SetFitOnDoubleClick(true);
    FView->SetBackground(panel->palette().color(QPalette::Button));
    EnsureLayersExist();
    setStatus(QStringLiteral("Video_Stopped"));
    setupStaleMark();

    connect(FVideoSwitch, &QAbstractButton::toggled, this, &TCameraController::onVideoSwitch);
    // activated comes from the user's picks, not from setCurrentIndex. Code that selects an entry
    // itself must call the handler too, as StartCamera does.
    connect(FCameraList, &QComboBox::activated, this, &TCameraController::onCameraPicked);
    connect(FResolutionList, &QComboBox::activated, this, &TCameraController::onResolutionPicked);
    connect(FRotate, &QComboBox::currentIndexChanged, this, &TCameraController::onRotationChanged);
    connect(FUseBridge, &QAbstractButton::toggled, this, &TCameraController::CBUsePythonBridgeClick);
    connect(FCapture, &TCaptureBackend::FrameReady, this, &TCameraController::onFrameReady);
    connect(FCapture, &TCaptureBackend::CaptureLost, this, &TCameraController::onCaptureLost);
    connect(FCapture, &TCaptureBackend::DevicesChanged, this, &TCameraController::onDevicesChanged);
    if (FCamUpdate) {
        FCamUpdate->setSingleShot(false);
        FCamUpdate->setInterval(1000);
        connect(FCamUpdate, &QTimer::timeout, this, [this] {
            // The timer repeats, so it is stopped by hand. Being inactive again also lets
            // onDevicesChanged start it for the next change.
            FCamUpdate->stop();
            ++FRescans;
            USBCameraUpdate();
        });
    }

    for (QSlider* slider :
         {s->TBVideoSghtOpacity, s->TBVideoSghtThickness, s->TBVideoSghtDistance, s->TBVideoSghtFirstRad,
          s->TBVideoSghtCount, s->TBVideoCrssThickOut, s->TBVideoCrssThickIn})
        connect(slider, &QSlider::valueChanged, this, &TCameraController::onSightControl);
    connect(FShowSight, &QAbstractButton::toggled, this, &TCameraController::onSightControl);
    connect(FSightPath, &QLineEdit::textChanged, this, &TCameraController::onSightFileEdited);
    connect(s->BCameraSight1, &QAbstractButton::clicked, this, &TCameraController::onChooseSightFile);
    connect(s->CBVideoSghtColor, &QAbstractButton::clicked, this,
            [this, s] { onChooseColour(s->CBVideoSghtColor, &TSightParams::CircleColor); });
    connect(s->CBVideoCrssColorOut, &QAbstractButton::clicked, this,
            [this, s] { onChooseColour(s->CBVideoCrssColorOut, &TSightParams::ColorOut); });
    connect(s->CBVideoCrssColorIn, &QAbstractButton::clicked, this,
            [this, s] { onChooseColour(s->CBVideoCrssColorIn, &TSightParams::ColorIn); });
    showSightControls();
}

TCameraController::~TCameraController() {
    DetachBridge();
    // Disconnected before it is stopped, so that a signal raised by Stop cannot reach a controller
    // that is being destroyed.
    FCapture->disconnect(this);
    FCapture->Stop();
}

// ---- sight settings ----

void TCameraController::LoadSightSettings() {
    {
        // While this flag is set onSightControl draws but does not write, so showing loaded values
        // cannot save them back.
        TFlagGuard loading(FSightLoading);
        // The name is qualified because the member function hides the free one. After a failure
        // FSight still holds usable values, so the controls are filled either way.
        if (const TResult<void> r = qor::LoadSightSettings(FSightFile, FSight); !r)
            LogError(QStringLiteral("settings_sight.ini: ") + ErrorText(r.Error()));
        showSightControls();
    }
    showSightLabels();
    RefreshDynamicSight();
}

// Takes over the seven slider values. The colours have no control to be read from: they live in
// FSight alone and stay untouched here.
void TCameraController::readSightControls() {
    Ui::TSightGroup* s = FSightGroup->Form();
    FSight.Opacity = s->TBVideoSghtOpacity->value();
    FSight.Thickness = s->TBVideoSghtThickness->value();
    FSight.Distance = s->TBVideoSghtDistance->value();
    FSight.FirstRad = s->TBVideoSghtFirstRad->value();
    FSight.Count = s->TBVideoSghtCount->value();
    FSight.ThickOut = s->TBVideoCrssThickOut->value();
    FSight.ThickIn = s->TBVideoCrssThickIn->value();
}

void TCameraController::showSightControls() {
    Ui::TSightGroup* s = FSightGroup->Form();
    const TSightParams p = FSight; // the sliders' signals read the controls back one by one
    const std::pair<QSlider*, int> values[] = {
        {s->TBVideoSghtOpacity, p.Opacity},   {s->TBVideoSghtThickness, p.Thickness},
        {s->TBVideoSghtDistance, p.Distance}, {s->TBVideoSghtFirstRad, p.FirstRad},
        {s->TBVideoSghtCount, p.Count},       {s->TBVideoCrssThickOut, p.ThickOut},
        {s->TBVideoCrssThickIn, p.ThickIn}};
    for (const auto& [slider, value] : values) {
        // With signals on, the first setValue could run onSightControl, which would read sliders
        // not yet set and save a mix of old and new values.
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    FSight = p;
    showColour(s->CBVideoSghtColor, p.CircleColor);
    showColour(s->CBVideoCrssColorOut, p.ColorOut);
    showColour(s->CBVideoCrssColorIn, p.ColorIn);
    showSightLabels();
}

void TCameraController::showSightLabels() {
    Ui::TSightGroup* s = FSightGroup->Form();
    const TSightLabels l = SightLabels(FSight);
    s->LbVideoSghtOpacity->setText(l.Opacity);
    s->LbVideoSghtThickness->setText(l.Thickness);
    s->LbVideoSghtDistance->setText(l.Distance);
    s->LbVideoSghtFirstRad->setText(l.FirstRad);
    s->LbVideoSghtCount->setText(l.Count);
    s->LbVideoCrssThickOut->setText(l.ThickOut);
    s->LbVideoCrssThickIn->setText(l.ThickIn);
}

void TCameraController::showColour(QAbstractButton* button, const QColor& c) {
    // c.name() gives the colour as "#rrggbb"; it appears as a stripe at the button's left edge.
    button->setStyleSheet(QStringLiteral("border-left: 14px solid %1;").arg(c.name()));
}

// Runs at each step of a slider and writes the file each time, unless the settings are being
// loaded. A failed write is logged and the new values stay in use.
void TCameraController::onSightControl() {
    readSightControls();
    DrawSightCircles();
    if (FSightLoading)
        return;
    if (const TResult<void> r = SaveSightSettings(FSightFile, FSight); !r)
        LogError(QStringLiteral("settings_sight.ini: ") + ErrorText(r.Error()));
}

// One handler serves the three colour buttons: field says which member of FSight the button edits.
// A cancelled dialog returns an invalid colour and changes nothing.
void TCameraController::onChooseColour(QAbstractButton* button, QColor TSightParams::*field) {
    const QColor c = QColorDialog::getColor(FSight.*field, FPanel->window());
    if (!c.isValid())
        return;
    // Set before onSightControl, which draws and saves from FSight.
    FSight.*field = c;
    showColour(button, c);
    onSightControl();
}

// ---- layers ----

void TCameraController::EnsureLayersExist() {
    EnsureCameraLayers(FView->Layers(), FView->viewport()->size());
}

void TCameraController::ResizeLayersIfNeeded(int width, int height) {
    ResizeOverlayLayers(FView->Layers(), width, height);
}

void TCameraController::clearOverlay(int index) {
    if (index >= FView->LayersCount())
        return;
    TImageLayer& l = FView->Layer(index);
    l.FillAlpha(0);
    // Layer 2 is not hidden here, because DrawSightCircles decides whether it is shown.
    if (index == 1)
        l.Visible = false; // nothing to show: not painted at all
}

// Layer 0 while no video runs: the sight picture at the view's size, its background shown faintly.
void TCameraController::showPlaceholder(int keyAlpha, bool resample) {
    // Without resample the picture keeps its own size and is refused above kMaxSightPixels; with
    // it, LoadSightPicture gets the view's size to work to. The layer is emptied first, so a file
    // that gives no picture leaves it blank instead of showing the last video frame.
    TImageLayer& base = FView->Layer(0);
    base.SetBitmap(QImage());
    base.RemoveAlpha();
    const QString path = GetCurrentSightPath();
    QSize size = FView->viewport()->size();
    // A view that has not been laid out yet has no usable size.
    if (size.width() < 1 || size.height() < 1)
        size = QSize(640, 480);
    QImage picture;
    if (!resample) {
        QImage raw;
        // The product is taken in 64 bits: 50000 x 50000 is 2500000000, more than a 32-bit int
        // holds.
        if (QFileInfo(path).isFile() && ReadPicture(path, raw).Status == TPictureRead::prOk &&
            qint64(raw.width()) * raw.height() <= kMaxSightPixels)
            picture = KeySightPicture(raw, raw.size(), keyAlpha);
    } else {
        LoadSightPicture(path, size, keyAlpha, picture);
    }
    if (!picture.isNull()) {
        base.SetBitmapWithAlpha(picture);
        base.PosX = base.PosY = 0;
    }
}

// ---- the camera list ----

void TCameraController::SettingsLoaded(int cameraIndex, int resolutionIndex) {
    FExposure->SettingsLoaded();
    FLoading = false;
    // Comes before the stored indexes are set: when list and selection disagree, CamResUpdate
    // takes over the lists' indexes, and with lists still empty that would replace the stored ones
    // by -1.
    CamResUpdate();
    FSelectedCamera = cameraIndex;
    FSelectedResolution = resolutionIndex;
    if (UsesBridge()) {
        splash("Bridge_start_up", "Запуск Python Bridge: поиск камер...");
        CBUsePythonBridgeClick(true);
    } else {
        splash("Usb_capture_start_up", "Инициализация USB видеозахвата...");
        USBCameraUpdate();
    }
}

bool TCameraController::StartCamera(const QString& name) {
    // A part of the name is enough, and the first entry containing it is taken.
    const int camera = FCameraList->findText(name, Qt::MatchContains);
    if (camera < 0)
        return false;
    FCameraList->setCurrentIndex(camera);
    // This fills the format list for the camera, which has to happen before its largest format can
    // be selected below.
    onCameraPicked(camera);
    const int best = LargestFormat(FCapture->Formats(camera));
    if (best < 0 || best >= FResolutionList->count())
        return false;
    FResolutionList->setCurrentIndex(best);
    onResolutionPicked(best);
    // Ticking the switch runs onVideoSwitch before setChecked returns, so FVideoRunning is up to
    // date in the next line.
    FVideoSwitch->setChecked(true);
    return FVideoRunning;
}

void TCameraController::StartCameraWhenListed(const QString& name) {
    auto* retry = new QTimer(this);
    auto tries = std::make_shared<int>(0);
    connect(retry, &QTimer::timeout, this, [this, retry, tries, name] {
        // The first try comes after 250 ms, and the 40th failure ends the search, about ten
        // seconds in. A success skips the counting and goes straight on to stopping the timer.
        if (!StartCamera(name) && ++*tries < 40)
            return;
        if (!FVideoRunning)
            LogWarning(QStringLiteral("camera: no camera named ") + name);
        retry->stop();
        // The timer's own signal is being handled at this point, so it must not be deleted at
        // once.
        retry->deleteLater();
    });
    retry->start(250);
}

void TCameraController::USBCameraUpdate() {
    // Until this is set again, onCameraPicked and onResolutionPicked ignore what happens to the
    // lists.
    FCameraListReady = false;
    if (UsesBridge()) {
        bridgeCameraListUpdate();
        return;
    }
    {
        const QSignalBlocker b1(FCameraList), b2(FResolutionList);
        const QStringList names = FCapture->Devices();
        FCameraList->clear();
        FCameraList->addItems(names);
        // An index that does not fit becomes -1: with two cameras, a stored 2 selects nothing. It
        // has to be set in either case, since filling an empty combo box selects its first entry
        // by itself.
        FCameraList->setCurrentIndex(FSelectedCamera >= 0 && FSelectedCamera < names.size() ? FSelectedCamera
                                                                                            : -1);
        if (FCameraList->currentIndex() == -1) {
            FVideoRunning = false;
            {
                const QSignalBlocker b3(FVideoSwitch);
                // Unticked with signals blocked, so that onVideoSwitch does not run in the middle
                // of this rebuild; capture and layers are dealt with right here.
                FVideoSwitch->setChecked(false);
            }
            EnsureLayersExist();
            FCapture->Stop();
            showPlaceholder(0, false);
            clearOverlay(1);
            clearOverlay(2);
            FView->Update();
            FCameraList->setCurrentIndex(-1);
            FResolutionList->clear();
            FResolutionList->setCurrentIndex(-1);
            FVideoSwitch->setEnabled(false);
        } else if (FVideoRunning) {
            // While video runs the format list is not refilled: the selection is put back, or both
            // lists lose theirs when it does not fit.
            if (FSelectedResolution < 0 || FSelectedResolution >= FResolutionList->count()) {
                FCameraList->setCurrentIndex(-1);
                FResolutionList->clear();
            } else {
                FResolutionList->setCurrentIndex(FSelectedResolution);
            }
        } else {
            FResolutionList->clear();
            const QList<TCaptureFormat> formats = FCapture->Formats(FCameraList->currentIndex());
            for (const TCaptureFormat& f : formats)
                FResolutionList->addItem(resolutionLine(f));
            if (FSelectedResolution < 0 || FSelectedResolution >= formats.size()) {
                // A stored format this camera does not have (another camera, or a fresh program
                // folder): its largest one, so that "Видео старт" works at once.
                const int largest = LargestFormat(formats);
                if (largest >= 0)
                    LogInfo(QStringLiteral(
                                "camera: format %1 does not exist for %2; the largest, %3x%4, is selected")
                                .arg(FSelectedResolution)
                                .arg(FCameraList->currentText())
                                .arg(formats[largest].Width)
                                .arg(formats[largest].Height));
                // This is -1 for a camera without formats; nothing is selected then and the switch
                // gets disabled.
                FSelectedResolution = largest;
            }
            FResolutionList->setCurrentIndex(FSelectedResolution);
            FVideoSwitch->setEnabled(FCameraList->currentIndex() != -1 &&
                                     FResolutionList->currentIndex() != -1);
        }
    }
    FCameraListReady = true;
    CamResUpdate();
    UpdateVideoStartCB();
}

void TCameraController::CamResUpdate() {
    // A running video owns the layers. Whoever wants the still picture has to clear FVideoRunning
    // first, as onVideoSwitch and stopForListChange do.
    if (FVideoRunning)
        return;
    EnsureLayersExist();
    const QString sightPath = GetCurrentSightPath();
    // With nothing selected, or a selection that differs from the lists, the view gets the
    // placeholder and the lists' indexes are taken over. Otherwise a black picture of the format's
    // size stands in for the video, with the sight over it. A call after a change may thus show
    // the placeholder and the next one, with the same valid indexes, the black picture.
    if (FSelectedCamera == -1 || FSelectedResolution == -1 ||
        FCameraList->currentIndex() != FSelectedCamera ||
        FResolutionList->currentIndex() != FSelectedResolution) {
        FCapture->Stop();
        showPlaceholder(32, true);
        clearOverlay(1);
        clearOverlay(2);
        FView->Update();
        FSelectedCamera = FCameraList->currentIndex();
        FSelectedResolution = FResolutionList->currentIndex();
        FLastSightPath.clear();
        FLastVideoWidth = FLastVideoHeight = 0;
        FLastRotateIndex = -1;
    } else {
        const QList<TCaptureFormat> formats = formatsOf(FSelectedCamera);
        const TCaptureFormat f =
            FSelectedResolution < formats.size() ? formats[FSelectedResolution] : TCaptureFormat{};
        const int w = f.Width, h = f.Height;
        TImageLayer& base = FView->Layer(0);
        base.RemoveAlpha();
        if (w > 0 && h > 0) {
            QImage blank(w, h, QImage::Format_RGB888);
            blank.fill(Qt::black);
            base.SetBitmap(blank);
        } else {
            base.SetBitmap(QImage());
        }
        base.PosX = base.PosY = 0;
        FView->LockUpdate();
        ResizeLayersIfNeeded(w, h);
        // Hidden first and shown again after a successful load, so an unusable sight file does not
        // leave the earlier sight in place.
        clearOverlay(1);
        QImage sight;
        if (w > 0 && h > 0 && LoadSightPicture(sightPath, QSize(w, h), 0, sight) == TSightLoad::slOk) {
            SetOverlayLayer(FView->Layer(1), sight);
            FView->Layer(1).Visible = true;
            sightLoaded();
        }
        TImageLayer& overlay = FView->Layer(2);
        // One pixel is enough: DrawSightCircles takes the drawing size from FLastVideoWidth and
        // FLastVideoHeight, set below, when they are above zero.
        overlay.SetBitmap(QImage(1, 1, QImage::Format_RGB888));
        overlay.FillAlpha(0);
        overlay.PosX = overlay.PosY = 0;
        FView->UnlockUpdate();
        FLastSightPath = sightPath;
        FLastVideoWidth = w;
        FLastVideoHeight = h;
        FLastRotateIndex = FRotate->currentIndex();
    }
    if (!FVideoRunning)
        RefreshDynamicSight();
}

void TCameraController::UpdateVideoStartCB() {
    // Video can be started once both lists have a selection.
    FVideoSwitch->setEnabled(FCameraList->currentIndex() != -1 && FResolutionList->currentIndex() != -1);
}

// ---- video ----

void TCameraController::onVideoSwitch(bool on) {
    // Source, camera and format stay locked while video is on; stopForListChange has to unlock
    // them itself, because it bypasses this handler.
    FUseBridge->setEnabled(!on);
    FCameraList->setEnabled(!on);
    FResolutionList->setEnabled(!on);
    if (UsesBridge()) {
        bridgeVideoSwitch(on);
        return;
    }
    if (FCameraList->currentIndex() != FSelectedCamera) {
        FVideoRunning = false;
        FCapture->Stop();
        CamResUpdate();
    }
    if (on) {
        // Must come before FVideoRunning is set, since CamResUpdate returns at once while it is.
        CamResUpdate();
        FView->SetLayersCurrent(0);
        TImageLayer& base = FView->Layer(0);
        base.RemoveAlpha();
        FVideoRunning = true;
        // No frame matches 0 x 0 and -1, so the first one resizes the layers and has the sight
        // loaded for its real size.
        FLastVideoWidth = FLastVideoHeight = 0;
        FLastRotateIndex = -1;
        FSightNeedsReload = true;
        FLastSightPath.clear();
        const int format = FResolutionList->currentIndex();
        const QList<TCaptureFormat> formats = FCapture->Formats(FSelectedCamera);
        if (!FCapture->Start(FSelectedCamera, format))
            LogError(QStringLiteral("camera: capture did not start"));
        // The size in the status line is that of the listed format, not one measured from a frame.
        const TCaptureFormat f = format >= 0 && format < formats.size() ? formats[format] : TCaptureFormat{};
        if (f.Width <= 0 || f.Height <= 0)
            setStatusText(QStringLiteral("Camera init..."));
        else
            setStatus(QStringLiteral("Resolution_Cap"), {f.Width, f.Height});
        FVideoInfo->clear();
    } else {
        // Cleared before CamResUpdate below, which would otherwise return without replacing the
        // last frame.
        FVideoRunning = false;
        FCapture->Stop();
        setStatus(QStringLiteral("Video_Stopped"));
        FVideoInfo->clear();
        CamResUpdate();
    }
}

// Another camera or resolution: running video stops (its switch is unticked without its handler).
void TCameraController::stopForListChange() {
    if (!FVideoRunning)
        return;
    FVideoRunning = false;
    {
        const QSignalBlocker block(FVideoSwitch);
        // As onVideoSwitch does not run, the source, the locked controls and the status line are
        // handled one by one below.
        FVideoSwitch->setChecked(false);
    }
    if (UsesBridge() && FBridge)
        FBridge->StopCapture();
    else
        FCapture->Stop();
    FUseBridge->setEnabled(true);
    FCameraList->setEnabled(true);
    FResolutionList->setEnabled(true);
    setStatus(QStringLiteral("Video_Stopped"));
}

void TCameraController::onCameraPicked(int index) {
    if (!FCameraListReady)
        return;
    // Set before USBCameraUpdate, which restores the list's selection from it. The video has to be
    // stopped before that too, because the formats of the new camera are not read while it runs.
    FSelectedCamera = index;
    stopForListChange();
    if (UsesBridge()) {
        // index is a position in the list; the bridge is asked with the camera's own Index.
        if (FBridge && index >= 0 && index < FBridgeCameras.size())
            FBridge->GetResolutions(FBridgeCameras[index].Index);
        return;
    }
    USBCameraUpdate();
}

void TCameraController::onResolutionPicked(int index) {
    if (!FCameraListReady)
        return;
    FSelectedResolution = index;
    stopForListChange();
    // Selection and lists agree now, so with a camera selected this shows a black picture in the
    // size of the new format.
    CamResUpdate();
    UpdateVideoStartCB();
}

void TCameraController::onRotationChanged() {
    // Without video there is nothing to turn, and onVideoSwitch resets the same fields when it
    // starts.
    if (!FVideoRunning)
        return;
    FSightNeedsReload = true;
    FLastRotateIndex = -1;
}

void TCameraController::onFrameReady() {
    // FFrameBusy is set if a frame is announced while an earlier one is still being handled, for
    // instance from an event loop run by a receiver of FrameOriented. The new frame is then not
    // taken from the capture.
    if (!FVideoRunning || FFrameBusy) {
        ++FFramesDropped;
        return;
    }
    TFlagGuard busy(FFrameBusy);
    if (FramesFrozen && FramesFrozen()) {
        QImage drained;
        // While frozen, the frame is taken and thrown away: layer 0 keeps its picture, and no old
        // frame waits in the capture for the moment of resuming.
        FCapture->TakeFrame(drained);
        ++FFramesDropped;
        return;
    }
    FView->SetLayersCurrent(0);
    // Written straight into the layer's bitmap, bypassing SetBitmap; ProcessVideoFrame therefore
    // calls ResetSize before it asks for the size.
    if (!FCapture->TakeFrame(FView->Layer(0).Bitmap))
        return;
    ProcessVideoFrame();
}

void TCameraController::ResumeLive() {
    // The next frame finds size and rotation changed, so it resizes the layers and reloads the
    // sight, as after a start.
    FLastVideoWidth = FLastVideoHeight = 0;
    FLastRotateIndex = -1;
    FSightNeedsReload = true;
    FView->Update();
}

void TCameraController::ProcessVideoFrame() {
    TImageLayer& base = FView->Layer(0);
    const int rotation = FRotate->currentIndex();
    const TViewOrientation o = Orientation();
    OrientFrame(base.Bitmap, o.MirrorH, o.MirrorV, rotation);
    base.ResetSize();
    if (base.HasAlpha())
        base.RemoveAlpha();
    base.PosX = base.PosY = 0;
    // Measured after orienting: a 640 x 480 frame given a quarter turn counts as 480 x 640, and
    // the sight is loaded to fit that.
    const int w = base.Width(), h = base.Height();
    if (w != FLastVideoWidth || h != FLastVideoHeight || rotation != FLastRotateIndex) {
        FLastVideoWidth = w;
        FLastVideoHeight = h;
        FLastRotateIndex = rotation;
        ResizeLayersIfNeeded(w, h);
        FSightNeedsReload = true;
    }
    // Sent when the frame has its final orientation and before the overlay is redrawn below.
    emit FrameOriented(o);
    // The preview follows the carriage: redrawn with the overlay only when what it shows changed.
    const bool exposureChanged = FExposure->Update(QSize(w, h), o);
    if (FSightNeedsReload) {
        // Cleared before loading, so a sight file that fails is not read again for each frame.
        // LoadCameraSight also redraws the overlay, which is why a changed exposure needs its own
        // redraw just in the other branch.
        FSightNeedsReload = false;
        LoadCameraSight(GetCurrentSightPath());
    } else if (exposureChanged) {
        RefreshDynamicSight();
    }
    FView->SetLayersCurrent(0);
    FView->Update();
    ++FFramesShown;
}

void TCameraController::onCaptureLost(const QString& reason) {
    LogWarning(QStringLiteral("camera: ") + reason);
    if (FVideoSwitch->isChecked())
        FVideoSwitch->setChecked(false); // stops video, says so and shows the placeholder
    // If the switch was already unticked no handler ran, so state and status are set here as well.
    FVideoRunning = false;
    setStatus(QStringLiteral("Video_Stopped"));
}

void TCameraController::onDevicesChanged() {
    // A burst of arrivals and removals gives one rescan, one second after the first of them.
    if (FCamUpdate && !FCamUpdate->isActive())
        FCamUpdate->start(1000);
}

// ---- sight ----

QString TCameraController::GetCurrentSightPath() const {
    const QString text = FSightPath->text().trimmed();
    if (text.isEmpty())
        return {};
    // A relative path counts from the program's folder, matching what onChooseSightFile enters.
    return QDir::isAbsolutePath(text) ? text : ProgramPath(text);
}

void TCameraController::sightProblem(const QString& path, int result) {
    QString id;
    // result carries a TSightLoad. slOk and slNoFile end in the default branch: an empty path is
    // no problem to report.
    switch (TSightLoad(result)) {
    case TSightLoad::slMissing:
        id = QStringLiteral("Sight_file_missing");
        break;
    case TSightLoad::slUnreadable:
        id = QStringLiteral("Sight_file_unreadable");
        break;
    case TSightLoad::slTooLarge:
        id = QStringLiteral("Sight_file_too_large");
        break;
    default:
        return;
    }
    const QString text = LangText(id) + QStringLiteral(" ") + QDir::toNativeSeparators(path);
    FVideoInfo->setText(text);
    // Kept so that sightLoaded can recognise this message and remove it.
    FSightProblem = text;
    // A path typed key by key is logged once, when the typing has paused.
    if (!FSightWarnTimer) {
        FSightWarnTimer = new QTimer(this);
        FSightWarnTimer->setSingleShot(true);
        connect(FSightWarnTimer, &QTimer::timeout, this, [this] {
            if (!FSightProblem.isEmpty())
                LogWarning(FSightProblem);
        });
    }
    // Starting a running timer begins its second anew, so five keys typed in quick succession give
    // one warning, for the last path.
    FSightWarnTimer->start(1000);
}

void TCameraController::sightLoaded() {
    if (FSightProblem.isEmpty())
        return;
    // The panel may show something else by now, which must stay.
    if (FVideoInfo->text() == FSightProblem)
        FVideoInfo->clear();
    FSightProblem.clear();
    // A path put right within the second is not logged.
    if (FSightWarnTimer)
        FSightWarnTimer->stop();
}

void TCameraController::LoadCameraSight(const QString& sightPath) {
    if (FView->LayersCount() < 2)
        return;
    const int current = FView->LayersCurrent();
    QSize size(FView->Layer(0).Width(), FView->Layer(0).Height());
    // Without a picture in layer 0 the sight is made for the view's own size.
    if (FView->Layer(0).Bitmap.isNull())
        size = FView->viewport()->size();
    QImage sight;
    // Without a size nothing is loaded. An empty path then counts as slNoFile and clears the
    // sight, another one as slOk with a null picture, which takes the second branch and leaves the
    // layer as it is.
    const TSightLoad r = size.width() > 0 && size.height() > 0
                             ? LoadSightPicture(sightPath, size, 0, sight)
                             : (sightPath.isEmpty() ? TSightLoad::slNoFile : TSightLoad::slOk);
    if (r == TSightLoad::slOk && !sight.isNull()) {
        FView->LockUpdate();
        SetOverlayLayer(FView->Layer(1), sight);
        FView->Layer(1).PosX = FView->Layer(1).PosY = 0;
        FView->Layer(1).Visible = true;
        FLastSightPath = sightPath;
        FView->UnlockUpdate();
        FView->SetLayersCurrent(current);
        sightLoaded();
    } else if (r == TSightLoad::slOk) {
        FView->SetLayersCurrent(current); // no usable size yet
        return;
    } else {
        clearOverlay(1);
        FLastSightPath.clear();
        sightProblem(sightPath, int(r));
    }
    FView->Update();
    RefreshDynamicSight();
}

void TCameraController::RefreshDynamicSight() {
    // DrawSightCircles repeats these tests, because onSightControl calls it directly.
    if (FLoading || FView->LayersCount() < 3 || !FVideoSwitch->isChecked())
        return;
    DrawSightCircles();
}

void TCameraController::DrawSightCircles() {
    // Controls and labels come before the tests, so a slider updates its label even when no video
    // is shown.
    readSightControls();
    showSightLabels();
    if (FLoading || FView->LayersCount() < 3)
        return;
    if (!FVideoSwitch->isChecked())
        return;
    // When OverlayReplaced answers true, layer 2 is not drawn here and the view is just repainted.
    if (OverlayReplaced && OverlayReplaced()) {
        FView->Update();
        return;
    }
    TImageLayer& overlay = FView->Layer(2);
    // The sight, a forced overlay or the exposure is each enough to show the layer. DrawSight
    // still gets the state of the show box, so the other two can appear without circles and
    // crosshair.
    if (FShowSight->isChecked() || (OverlayForced && OverlayForced()) || FExposure->Shown()) {
        overlay.Visible = true;
        QSize size(overlay.Width(), overlay.Height());
        if (FLastVideoWidth > 0 && FLastVideoHeight > 0)
            size = QSize(FLastVideoWidth, FLastVideoHeight);
        // The exposure lies lowest, the detection boxes and the sight over it.
        auto before = [this](QPainter& painter) {
            FExposure->Draw(painter);
            if (OverlayBefore)
                OverlayBefore(painter);
        };
        SetOverlayLayer(overlay, DrawSight(size, FSight, FShowSight->isChecked(), before));
        overlay.PosX = overlay.PosY = 0;
    } else {
        overlay.Visible = false;
    }
    FView->Update();
}

void TCameraController::onSightFileEdited() {
    FSightNeedsReload = true;
    FLastSightPath.clear();
    // With video running the next frame loads the file, once however many keys were typed since
    // the last one. Without video no frame would come, so it is loaded at once.
    if (!FVideoRunning && !FLoading)
        LoadCameraSight(GetCurrentSightPath());
}

void TCameraController::onChooseSightFile() {
    const QString last =
        FSettings ? FSettings->Str(QStringLiteral("Form1.OpenDialogCameraSight.FileName")) : QString();
    const QString file = QFileDialog::getOpenFileName(
        FPanel->window(), QString(), last.isEmpty() ? ProgramDir() : QFileInfo(last).absolutePath(),
        DialogFilter(LangText(QStringLiteral("Sight_files"))));
    if (file.isEmpty())
        return;
    if (FSettings)
        FSettings->SetValue(QStringLiteral("Form1.OpenDialogCameraSight.FileName"), file);
    // Changing the text runs onSightFileEdited, which loads the new sight.
    FSightPath->setText(QDir(ProgramDir()).relativeFilePath(file));
}

// The != works as an exclusive or. With a system capture that reports MirrorsFrames, an unticked
// box gives MirrorH true and a ticked one false; with the bridge, MirrorH simply follows the box.
TViewOrientation TCameraController::Orientation() const {
    // Bridge frames arrive unmirrored; a system capture may mirror them itself.
    return {FMirrorH->isChecked() != (!UsesBridge() && FCapture->MirrorsFrames()), FMirrorV->isChecked(),
            FRotate->currentIndex()};
}

// ---- status ----

void TCameraController::setStatus(const QString& id, std::initializer_list<int> args) {
    // The identifier and its numbers are kept, not the finished text, so that LanguageChanged can
    // build the line again in another language.
    FStatusId = id;
    FStatusArgs = QList<int>(args);
    FStatusLiteral.clear();
    LanguageChanged();
}

void TCameraController::setStatusText(const QString& text) {
    // An empty identifier marks the text as literal; LanguageChanged then shows it again
    // unchanged.
    FStatusId.clear();
    FStatusLiteral = text;
    FStatus->setText(text);
}

void TCameraController::LanguageChanged() {
    FExposure->RefreshText();
    if (FStatusId.isEmpty()) {
        FStatus->setText(FStatusLiteral);
        return;
    }
    // Exactly two numbers, such as 1280 and 720, are put into the text; with another count the
    // text is shown without them.
    if (FStatusArgs.size() == 2)
        FStatus->setText(LangFormat(FStatusId, {FStatusArgs[0], FStatusArgs[1]}));
    else
        FStatus->setText(LangText(FStatusId));
}

} // namespace qor
