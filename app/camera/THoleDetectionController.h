#pragma once
// The page "Поиск отверстий": one-shot centring of the camera on a drilled hole ("Авто центр") with
// the circle search or the neural detector, the periodic neural search on the live video (one worker
// thread at a time) with its boxes on the camera overlay, the track bars and the vision profiles of
// "settings_vision.ini". The main window creates it and fills the hooks.
#include "camera/CoordTransform.h"
#include "camera/HoleSearch.h"
#include "camera/VisionRules.h"
#include "shell/ProfileFile.h"
#include "shell/ProgramEvents.h"

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QSlider;
class QTabWidget;
class QThread;
class QTimer;

namespace qor {

class IMessenger;
class TProfileCombo;

class TCameraController;
class THoleDetectionPage;

class THoleDetectionController : public QObject {
    Q_OBJECT
public:
    // `timerHoleAI` drives the periodic search; `videoInfo` is the camera panel's status text.
    THoleDetectionController(THoleDetectionPage* page, TCameraController* camera, QTimer* timerHoleAI,
                             QLabel* videoInfo, TCameraMachineMap& map, QString profileFile,
                             QObject* parent = nullptr);
    ~THoleDetectionController() override;

    // The messaging service (profile names, messages and the message window) and the program events
    // (carriage moves only while on line); both may stay unset.
    void SetMessenger(IMessenger* messenger) { FMessenger = messenger; }
    void ConnectEvents(TProgramEvents* events) { FEvents = events; }

    // Hooks filled by the main window.
    std::function<QPoint()> CarriagePosition;
    std::function<void(int x, int y)> GoTo;
    std::function<bool()> Sight2Checked; // the training crosses replace the overlay
    // The neural detector's exports (the linked library unless replaced).
    TOcelleApi Ocelle = LinkedOcelle();

    // Start-up, after the main settings: the profile list and the selected profile.
    void LoadCVProfileList();

    // Handlers.
    void btnSnapToCameraCenterClick();
    void chkCVUseNeuralClick();
    void CamSensChange(QObject* sender);
    void edtCVNeuralPathChange();
    // The neural page's status: the engine's message for the model file, or that the file is missing.
    void ShowModelState();
    void btnBrowseModelClick();
    void CBoxProfileCVChange(int index);
    void BtnAddProfileCVClick();
    void BtnDeleteProfileCVClick();
    // "Прицел 2" switched: the periodic search pauses while it is on.
    void Sight2Changed(bool on);
    // Draws the detection boxes (part of the overlay redraw).
    void DrawDetections(QPainter& painter, QSize size) const;
    bool DetectionsShown() const;

    TCVParams Params() const;
    // The neural page's model is loaded and ready (its last load said so).
    bool ModelLoaded() const { return FModelLoaded; }
    bool HoleAIBusy() const { return FHoleAIBusy; }
    int FoundCount() const { return FFoundCount; }
    const std::array<THoleDetection, OCELLE_MAX_DETECTIONS>& Detections() const { return FDetections; }
    const TProfileFile& Profiles() const { return FProfiles; }
    // Periodic searches that ended (well or not), for tests.
    int SearchesEnded() const { return FSearchesEnded; }

signals:
    // After the carriage was sent to centre a hole (target in steps).
    void Centred(QPoint target);
    void SearchEnded(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showParams(const TCVParams& p);
    void showLabels();
    void SaveCVProfileSettings(const QString& name);
    void LoadCVProfileSettings(const QString& name);
    void searchDone(std::vector<THoleDetection> found, const QString& error);
    QString modelPath() const;

    THoleDetectionPage* FPage;
    TCameraController* FCamera;
    QTimer* FTimer;
    QLabel* FVideoInfo;
    TCameraMachineMap& FMap;
    TProfileFile FProfiles;
    QSlider* FBlur;
    QSlider* FThreshold;
    QSlider* FMinR;
    QSlider* FMaxR;
    QSlider* FNeuralThreshold;
    QLineEdit* FNeuralPath;
    QTabWidget* FMethod;
    QAbstractButton* FUseNeural;
    QLabel* FNeuralStatus;
    QComboBox* FProfileBox;
    std::unique_ptr<TProfileCombo> FProfileCombo;

    bool FProfileLoading = false;
    bool FHoleAIBusy = false;
    bool FModelLoaded = false;
    QPointer<QThread> FWorker;
    int FFoundCount = 0;
    std::array<THoleDetection, OCELLE_MAX_DETECTIONS> FDetections{};
    int FSearchesEnded = 0;

    IMessenger* FMessenger = nullptr;
    QPointer<TProgramEvents> FEvents;
};

} // namespace qor
