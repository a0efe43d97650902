#pragma once
// The laser test and the lights of the navigation page: the laser check box (continuous, or a timed
// flash in its modes 1..4), the flash button with its length list, the power slider and the frequency
// list, the two light sliders with their labels, and the light rows that follow the pin assignment.
#include "link/HidSession.h"

#include <QObject>
#include <functional>

class QTimer;

namespace qor {

class TControlFinder;

class TLaserTest : public QObject {
    Q_OBJECT
public:
    // Uses the hub's "TimerFlashLazer" when there is one (else its own timer) and connects the controls.
    TLaserTest(THidSession& session, const TControlFinder& controls, QObject* parent = nullptr);

    // End of a timed laser flash (TimerFlashLazer): the laser goes off and the check box clears.
    void TimerFlashLazerTimer();
    // Light rows follow the pin assignment: light 1 usable only with a port assigned
    // (CBoxLed1Port not on "Disabled"); the light panel is as high as the rows in use.
    void ApplyLaserLightState();

    std::function<void()> OnFlashEnd; // the poll cycle starts again

private:
    void connectControls();
    void laserClicked();
    void laserFlash(int ms);
    void laserWrite(int power);
    void powerChanged(int power);
    void putFrequency();
    void lightsChanged();

    THidSession& FSession;
    const TControlFinder& FControls;
    QTimer* FFlash = nullptr;
};

} // namespace qor
