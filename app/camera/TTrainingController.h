#pragma once
// The page "Обучение": the training round that measures the camera-to-machine scales, the right-button
// drag in the camera view that moves the carriage (once on release, or every 100 ms with "Постоянный
// контроль"), the training crosses of "Прицел 2", the 100 ms timer that also reports the carriage
// position to the print view, and the training profiles of "settings_train.ini".
#include "camera/CoordTransform.h"
#include "shell/ProfileFile.h"
#include "shell/ProgramEvents.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QTimer;

namespace qor {

class IMessenger;
class TProfileCombo;

class TCameraController;
class TTrainingPage;

class TTrainingController : public QObject {
    Q_OBJECT
public:
    TTrainingController(TTrainingPage* page, TCameraController* camera, QTimer* timerTraining,
                        TCameraMachineMap& map, QString profileFile, QObject* parent = nullptr);
    ~TTrainingController() override;

    // The messaging service (profile names, messages and the message window) and the program events
    // (carriage moves only while on line); both may stay unset.
    void SetMessenger(IMessenger* messenger) { FMessenger = messenger; }
    void ConnectEvents(TProgramEvents* events) { FEvents = events; }

    // Hooks filled by the main window.
    std::function<QPoint()> CarriagePosition;
    std::function<void(int x, int y)> GoTo;
    std::function<bool()> DatasetMarking;             // right clicks belong to the dataset
    std::function<void(int x, int y)> OnCarriageMove; // every tick once motion was requested

    void LoadTrainProfileList();
    // The motion-request flag: raised by every motion the program commands, never lowered.
    void RaiseMotionRequest() { FMotionRequested = true; }
    // Scales measured in the camera's own axes (a training round, or the automatic registration's two
    // jogs): into the map and the edits, rounded to 5 decimals, and so into the selected profile.
    void StoreTrainedScales(double scaleX, double scaleY);
    // The selected training profile holds both scales (a profile without them reads as 1.0, untrained).
    bool HasTrainedScale();
    bool MotionRequested() const { return FMotionRequested; }

    // Handlers.
    void IEVCameraMouseDown(Qt::MouseButton button, QPoint pixel);
    void IEVCameraMouseMove(QPoint pixel);
    void IEVCameraMouseUp(Qt::MouseButton button, QPoint pixel);
    void CheckBoxcbEnableTrainingClick(bool on);
    void EditSightScaleXChange();
    void EditSightScaleYChange();
    void TimerTrainingTimer();
    void CBoxProfileTrainChange(int index);
    void BtnAddProfileTrainClick();
    void BtnDeleteProfileTrainClick();
    // Layer 2 as the two aiming crosses when "Прицел 2" is checked; false (nothing drawn) otherwise.
    bool DrawTrainLayer();

    bool Sight2() const;
    bool RightDragActive() const { return FRightDragActive; }
    const TCameraMachineMap& Map() const { return FMap; }
    const TProfileFile& Profiles() const { return FProfiles; }

signals:
    void Sight2Toggled(bool on);

private:
    void GoToResult();
    // Scales of a profile that did not say their axes hold in the view shown with the first frame.
    void pinScaleAxes(const TViewOrientation& shown);
    void SaveTrainProfileSettings(const QString& name);
    void LoadTrainProfileSettings(const QString& name);
    void showResult();
    QPoint carriage() const;
    QPoint toCamera(QPoint shown) const;

    TTrainingPage* FPage;
    TCameraController* FCamera;
    QTimer* FTimer;
    TCameraMachineMap& FMap;
    TProfileFile FProfiles;
    QAbstractButton* FTraining;
    QAbstractButton* FLiveTracking;
    QAbstractButton* FSight2;
    QLineEdit* FScaleX;
    QLineEdit* FScaleY;
    QComboBox* FProfileBox;
    std::unique_ptr<TProfileCombo> FProfileCombo;

    bool FTrainProfileLoading = false;
    bool FRightDragActive = false;
    bool FMotionRequested = false;
    QPoint FPointerPixel;

    IMessenger* FMessenger = nullptr;
    QPointer<TProgramEvents> FEvents;
};

} // namespace qor
