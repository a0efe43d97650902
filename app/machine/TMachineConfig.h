#pragma once
// The machine configuration pages' handlers: the X drive page (mode, labels, print speed range), the
// tuning charts and their upload, the jog step limits, the resolution and the camera-laser offset.
// Finds the controls by object name under the main window and passes the derived values to the link.
//
// Wiring (hub), after TMachineLink:
//   FMachine = new TMachineConfig(this, FLink, this);
//   ... LoadSeting() ...; FMachine->SettingsLoaded();   // draws the charts, starts an upload when online
//   in ChangeLanguage: FMachine->UpdateTrackAndPowerLabels(); FMachine->RefreshStepperTrackLabels();
#include "machine/ChartSettings.h"
#include "machine/Resolution.h"

#include <QObject>
#include <functional>
#include <memory>

class QWidget;

namespace qor {

class TMachineLink;

class TMachineConfig : public QObject {
    Q_OBJECT
public:
    TMachineConfig(QWidget* mainWindow, TMachineLink* link, QObject* parent = nullptr);
    ~TMachineConfig() override;

    void SettingsLoaded();
    void UpdateTrackAndPowerLabels();
    void RefreshStepperTrackLabels();
    void GenTuningChartX();
    void GenTuningChartY();
    void EditDPIChange();
    void EditBiasChange();
    void ButtonSetBiasClick();
    void ButtonGoBiasClick();
    void TabSheet11Show();
    // The tuning charts' titles in the active language (also run on every language switch).
    void RefreshChartTitles();

    const TResolution& Resolution() const { return FResolution; }
    // The print speed slider's change handler (print page).
    std::function<void()> OnPrintSpeedChange;
    // Who keeps the camera-laser offset (the marker set): it gets the page's offset at once and every
    // change after.
    void SetLaserOffsetSink(std::function<void(int32_t x, int32_t y)> sink);

private:
    template <class T>
    T* find(const char* name) const;
    void periodMoved(bool xAxis, bool longest);
    void refreshPeriodLabels(bool xAxis);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* FMain;
    TMachineLink* FLink;
    bool FLoaded = false;
    TResolution FResolution;
    std::unique_ptr<TTuningChart> FChartX, FChartY;
    std::function<void(int32_t x, int32_t y)> FLaserOffsetSink;
};

} // namespace qor
