#pragma once
// The monitor object: the controller as a second HID client, the rate tick and the watchdog timers,
// and the loop they drive. It lives on the thread that created it (the host's GUI thread); device
// input from the HID layer's threads is handed to that thread before the loop sees it.
#include "TrackerLoop.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <qor_hid_qt/HidGuiClient.h>

class QTimer;

struct TDataModule3 : public QObject {
    Q_OBJECT
public:
    // Pause before a new device is taken and again before the loop starts on it.
    static constexpr int kArrivalDelayMs = 400;

    explicit TDataModule3(vigil::TLoopState& state);
    ~TDataModule3() override;

    vigil::TTrackerLoop& Loop() { return FLoop; }
    bool HasDevice() const { return FClient.Current() != nullptr; }

private:
    void HidCtlArrival(const QString& path, uint16_t vendor, uint16_t product);
    void HidCtlRemoval(const QString& path);
    void takeIntoUse(qor_hid_device* device, const QString& path);
    bool WriteHID(const uint8_t* record);

    QElapsedTimer FClock; // runs from construction, before the loop reads it
    vigil::TTrackerLoop FLoop;
    qorhid::THidGuiClient FClient; // the controller, as a second client
    QTimer* Timer1 = nullptr;
    QTimer* TimerWatchdog = nullptr;
};
