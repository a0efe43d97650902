#pragma once
// The live camera view: the camera and resolution lists, video start and stop, each frame turned the
// way the camera is mounted and shown under the sight, device arrival and removal, and the sight
// overlay with its settings file. The main window creates it with the camera panel, the sight group
// and the capture source, and hands it the two saved list indices after loading the settings.
#include "camera/BridgeWire.h"
#include "camera/CaptureBackend.h"
#include "camera/CoordTransform.h"
#include "camera/SightOverlay.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QSlider;
class QTimer;
class TLayeredImageView;

namespace qor {

class TCameraBridge;
class TCameraPanel;
class TProgramEvents;
class TExposureOverlay;
class TSightGroup;
class TMainSettings;

class TCameraController : public QObject {
    Q_OBJECT
public:
    // `camUpdate` is the one-shot rescan timer of device changes; `settings` keeps the sight dialog's
    // last file. The sight settings file is `sightFile` ("settings_sight.ini" of the settings folder).
    TCameraController(TCameraPanel* panel, TSightGroup* sight, TCaptureBackend* capture, QTimer* camUpdate,
                      TMainSettings* settings, QString sightFile, QObject* parent = nullptr);
    ~TCameraController() override;

    // Start-up: the sight settings before the main settings, then the saved list indices after them
    // (this builds the camera list; video is never started here).
    void LoadSightSettings();
    void SettingsLoaded(int cameraIndex, int resolutionIndex);
    // Starts video on the first camera whose name contains `name` at its largest format, as if the
    // operator picked them and ticked "Видео старт". False when no such camera is listed.
    bool StartCamera(const QString& name);
    // The same once such a camera is listed (the list may still be on its way: the bridge answers, or
    // falls back, a moment after start-up); gives up after ten seconds with a log line.
    void StartCameraWhenListed(const QString& name);
    // The indices to save.
    int SelectedCameraIndex() const { return FSelectedCamera; }
    int SelectedResolutionIndex() const { return FSelectedResolution; }

    // Operations of the camera panel (also used by the tests).
    void USBCameraUpdate();
    void CamResUpdate();
    void ProcessVideoFrame();
    void RefreshDynamicSight();
    void DrawSightCircles();
    void LoadCameraSight(const QString& sightPath);
    // The sight file of ECameraSight1 as a path (relative names are of the program folder).
    QString GetCurrentSightPath() const;
    // Texts shown again in the active language.
    void LanguageChanged();

    // The camera bridge client (owned by the caller, alive until DetachBridge): its events are wired to
    // the panel and the start-up requests (hello, stop, camera list) are queued.
    void AttachBridge(TCameraBridge* bridge);
    // Before the bridge goes: its frame, log and error events are unwired, goodbye and a stop are
    // queued and given a moment to leave.
    void DetachBridge();
    TCameraBridge* Bridge() const { return FBridge; }
    // Whether video comes from the bridge ("Подключение через Python Bridge").
    bool UsesBridge() const;
    // A print pauses bridge frames (no stop request) and resumes them at its end.
    void PauseBridge();
    void ResumeBridge();
    // A print holds the camera: bridge video pauses, local video is switched off and comes back as it
    // was at the print's end; "Видео старт" is not usable meanwhile.
    void ConnectEvents(TProgramEvents* events);
    const TCamInfoArray& BridgeCameras() const { return FBridgeCameras; }

    bool VideoRunning() const { return FVideoRunning; }
    bool CameraListReady() const { return FCameraListReady; }
    int FramesShown() const { return FFramesShown; }
    int FramesDropped() const { return FFramesDropped; }
    int Rescans() const { return FRescans; }
    TLayeredImageView* View() const { return FView; }
    const TSightParams& Sight() const { return FSight; }
    // How the view turns and mirrors the camera's frame.
    TViewOrientation Orientation() const;
    // The exposure preview drawn under the sight ("Показать экспозицию").
    TExposureOverlay* Exposure() const { return FExposure; }

    // Overlay hooks of the vision features (layer 2): `OverlayBefore` draws under the sight (the
    // detection boxes), `OverlayForced` shows the layer even with the sight switched off, and
    // `OverlayReplaced` draws the whole layer itself instead of the sight when it returns true.
    std::function<void(QPainter&)> OverlayBefore;
    std::function<bool()> OverlayForced;
    std::function<bool()> OverlayReplaced;
    // While it returns true, frames are still taken from the camera but no longer shown: the view keeps
    // the frame being marked.
    std::function<bool()> FramesFrozen;
    // Live video takes the view again: the next frame resizes the layers and reloads the sight.
    void ResumeLive();
    // Bridge video runs but its last frame is older than StaleFrameMs: the view marks it as stale.
    static constexpr int StaleFrameMs = 1000;
    bool FrameMarkedStale() const;

signals:
    // A frame was turned for the view, before anything is drawn over it: the view it is shown in.
    void FrameOriented(const qor::TViewOrientation& view);

private:
    void onVideoSwitch(bool on);
    void onPrintStarted();
    void onPrintEnded();
    void stopForListChange();
    void onCameraPicked(int index);
    void onResolutionPicked(int index);
    void onRotationChanged();
    void onFrameReady();
    void OnBridgeFrame(const QImage& frame);
    void OnBridgeLog(const QString& msg);
    void OnBridgeError(const QString& msg, bool fatal);
    void BridgeCamerasReceived(const TCamInfoArray& cameras);
    void BridgeResolutionsReceived(int camIndex, const TResInfoArray& res);
    void CBUsePythonBridgeClick(bool checked);
    void bridgeVideoSwitch(bool on);
    void bridgeCameraListUpdate();
    void uncheckVideoSwitch();
    // The formats of a camera of the current source (the bridge's last resolution list for it).
    QList<TCaptureFormat> formatsOf(int camera);
    void splash(const char* id, const char* russian);
    void onCaptureLost(const QString& reason);
    void setupStaleMark();
    void checkStaleFrame();
    void onDevicesChanged();
    void onSightControl();
    void onSightFileEdited();
    void onChooseSightFile();
    void onChooseColour(QAbstractButton* button, QColor TSightParams::*field);
    void EnsureLayersExist();
    void ResizeLayersIfNeeded(int width, int height);
    void UpdateVideoStartCB();
    void showPlaceholder(int keyAlpha, bool resample);
    void clearOverlay(int index);
    void setStatus(const QString& id, std::initializer_list<int> args = {});
    void setStatusText(const QString& text);
    void sightProblem(const QString& path, int result);
    // A sight picture loaded: a sight problem still shown goes away and is not logged.
    void sightLoaded();
    void readSightControls();
    void showSightControls();
    void showSightLabels();
    void showColour(QAbstractButton* button, const QColor& c);

    TCameraPanel* FPanel;
    TSightGroup* FSightGroup;
    TCaptureBackend* FCapture;
    QTimer* FCamUpdate;
    TMainSettings* FSettings;
    QString FSightFile;
    TLayeredImageView* FView = nullptr;
    QComboBox* FCameraList = nullptr;
    QComboBox* FResolutionList = nullptr;
    QAbstractButton* FVideoSwitch = nullptr;
    QComboBox* FRotate = nullptr;
    QAbstractButton* FMirrorH = nullptr;
    QAbstractButton* FMirrorV = nullptr;
    QLabel* FStatus = nullptr;
    QLabel* FVideoInfo = nullptr;
    QLineEdit* FSightPath = nullptr;
    QAbstractButton* FShowSight = nullptr;
    QAbstractButton* FUseBridge = nullptr;
    TExposureOverlay* FExposure = nullptr;
    TCameraBridge* FBridge = nullptr;
    TCamInfoArray FBridgeCameras;
    TResInfoArray FBridgeResolutions; // the list shown, for the camera FBridgeResolutionsCam
    int FBridgeResolutionsCam = -1;

    bool FVideoRunning = false;
    bool FVideoBeforePrint = false;
    bool FCameraListReady = false;
    bool FFrameBusy = false;
    int FSelectedCamera = 0;
    int FSelectedResolution = 4;
    int FLastVideoWidth = 0;
    int FLastVideoHeight = 0;
    int FLastRotateIndex = -1;
    QString FLastSightPath;
    bool FSightNeedsReload = false;
    QString FSightProblem;             // the sight problem shown in the video panel, until a sight loads
    QTimer* FSightWarnTimer = nullptr; // logs the problem once the path has stopped changing
    bool FLoading = true;              // until the saved indices arrived
    bool FSightLoading = false;
    TSightParams FSight;
    QString FStatusId;
    QList<int> FStatusArgs;
    QString FStatusLiteral;
    int FFramesShown = 0;
    int FFramesDropped = 0;
    int FRescans = 0;
    QLabel* FStaleMark = nullptr; // over the view while the bridge's last frame is stale
    QTimer* FStaleTimer = nullptr;
    QElapsedTimer FLastBridgeFrame;
};

} // namespace qor
