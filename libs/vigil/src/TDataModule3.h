#pragma once
// The monitor object: the controller as a second HID client, the rate tick and the watchdog timers,
// and the loop they drive. It lives on the thread that created it (the host's GUI thread); device
// input from the HID layer's threads is handed to that thread before the loop sees it.
#include "TrackerLoop.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;
struct qor_hid_device;
struct qor_hid_device_info;

struct TDataModule3 : public QObject {
    Q_OBJECT
public:
    // Pause before a new device is taken and again before the loop starts on it.
    static constexpr int kArrivalDelayMs = 400;

    explicit TDataModule3(vigil::TLoopState& state);
    ~TDataModule3() override;

    vigil::TTrackerLoop& Loop() { return FLoop; }
    bool HasDevice() const { return CurrentDevice != nullptr; }

private:
    struct TInputContext;
    static void presenceThunk(void* user, const qor_hid_device_info* info, int arrived);
    static void inputThunk(void* user, const uint8_t* data, size_t length);
    void HidCtlArrival(const QString& path, uint16_t vendor, uint16_t product);
    void HidCtlRemoval(const QString& path);
    void takeIntoUse(qor_hid_device* device, const QString& path);
    void dropCurrent();
    bool WriteHID(const uint8_t* record);

    QElapsedTimer FClock;
    vigil::TTrackerLoop FLoop;
    qor_hid_device* CurrentDevice = nullptr;
    QString FCurrentPath;
    TInputContext* FInputContext = nullptr;
    quint64 FGeneration = 0; // input of a dropped device that is still queued is discarded
    int FListener = 0;
    QTimer* Timer1 = nullptr;
    QTimer* TimerWatchdog = nullptr;
};
