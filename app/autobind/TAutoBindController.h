#pragma once
// The calibration page's "Автопривязка" group: starts the automatic registration, shows which marker
// and which step it is at (on the page and in the log), stops it ("Стоп" restores the markers), shows
// the registration error and offers to re-bind the worst marker when the error exceeds the threshold.
// The run is driven by a timer, so the window stays usable. The main window fills the hooks.
#include "autobind/TAutoBindSequencer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QSpinBox;

namespace qor {

class TCalibrationPage;

class TAutoBindController : public QObject {
    Q_OBJECT
public:
    TAutoBindController(TCalibrationPage* page, TMarkerSet& markers, TCameraMachineMap& map,
                        QObject* parent = nullptr);
    ~TAutoBindController() override;

    // Hooks filled by the main window.
    TAutoBindHooks Machine;
    // The artwork's holes, size and scales; false when there is no calibration image.
    std::function<bool(TAutoBindSetup&)> Job;
    // Marks the hole the run starts at on the calibration view (the camera was not over it).
    std::function<void(QPointF bit)> ShowFirstHole;

    void ButtonAutoBindClick();
    void ButtonAutoBindStopClick();
    void ButtonAutoBindRebindClick();

    bool Running() const { return FSequencer && FSequencer->Running(); }
    const TAutoBindSequencer* Sequencer() const { return FSequencer.get(); }
    QString Text() const;
    int Threshold() const;
    void SetThreshold(int um);

signals:
    void Finished(int state); // TAutoBindState

private:
    void start(bool rebind);
    void progress(const TAutoBindProgress& p);
    void finished(TAutoBindState state);
    void say(const QString& text);
    void enable();
    QString targetName(int target) const;

    TMarkerSet& FMarkers;
    TCameraMachineMap& FMap;
    QAbstractButton* FStart = nullptr;
    QAbstractButton* FStop = nullptr;
    QAbstractButton* FRebind = nullptr;
    QSpinBox* FThreshold = nullptr;
    QLabel* FLabel = nullptr;
    QTimer FTimer;
    QElapsedTimer FClock;
    std::unique_ptr<TAutoBindSequencer> FSequencer;
    TAutoBindSetup FSetup;
    int FWorst = -1; // marker offered for re-binding
};

} // namespace qor
