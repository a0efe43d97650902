#pragma once
// The laser test and the lights of the navigation page: the laser check box (continuous, or a timed
// flash in its modes 1..4), the flash button with its length list (offsets page), the power slider
// and the frequency list, the two light sliders with their labels, and the light rows that follow the
// pin assignment (pin page).
#include "link/HidSession.h"

#include <QObject>
#include <array>
#include <functional>

class QAbstractButton;
class QAbstractSlider;
class QComboBox;
class QLabel;
class QTimer;

namespace qor {

class TNavigationPage;

// The controls the laser test works with, from the pages that hold them; any may be null.
struct TLaserControls {
    QAbstractButton* Enable = nullptr;               // CheckBoxEnableLazer
    QComboBox* FlashMode = nullptr;                  // CBoxFlash
    QAbstractSlider* Power = nullptr;                // TrackBarLazerPower
    QLabel* PowerLabel = nullptr;                    // LLazerPower
    QComboBox* Frequency = nullptr;                  // CBoxLazerLightFreq
    std::array<QAbstractSlider*, 2> Lights{};        // TBarLight1, TBarLight2
    std::array<QLabel*, 2> LightLabels{};            // LLight1, LLight2
    std::array<QAbstractButton*, 2> LightSwitches{}; // CBoxEnableLight1, CBoxEnableLight2
    QAbstractButton* FlashButton = nullptr;          // ButtonFlashLazer (offsets page)
    QComboBox* FlashLength = nullptr;                // CBoxFlashLazer (offsets page)
    std::array<QComboBox*, 2> LightPorts{};          // CBoxLed1Port, CBoxLed2Port (pin page)

    // The navigation page's share.
    static TLaserControls Of(TNavigationPage& page);
};

class TLaserTest : public QObject {
    Q_OBJECT
public:
    // `flash` is the hub's TimerFlashLazer (its own timer when null).
    TLaserTest(THidSession& session, QTimer* flash, QObject* parent = nullptr);

    // Connects the controls (once).
    void Bind(const TLaserControls& controls);

    // End of a timed laser flash (TimerFlashLazer): the laser goes off and the check box clears.
    void TimerFlashLazerTimer();
    // Light rows follow the pin assignment: light 1 usable only with a port assigned
    // (CBoxLed1Port not on "Disabled"); the light panel is as high as the rows in use.
    void ApplyLaserLightState();

    std::function<void()> OnFlashEnd; // the poll cycle starts again

private:
    void laserClicked();
    void laserFlash(int ms);
    void laserWrite(int power);
    void powerChanged(int power);
    void putFrequency();
    void lightsChanged();

    THidSession& FSession;
    TLaserControls FC;
    QTimer* FFlash = nullptr;
};

} // namespace qor
