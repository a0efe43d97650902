/*
 * Connects the tracker loop to a real device and real timers. An arriving controller is opened
 * after one delay and started after a second; its reports then go into the loop, whose replies
 * come back through WriteHID. The rate tick and the watchdog drive the same loop, and the
 * constructor sets the writer and the timers up before listening begins.
 */
#include "TDataModule3.h"

#include "qor_protocol.h"

#include <algorithm>

#include <QTimer>
#include <qor_hid/qor_hid.h>

namespace {

// The clock must already run when FLoop is built, because the loop's constructor reads it to set
// its first send time.
QElapsedTimer startedClock() {
    QElapsedTimer clock;
    clock.start();
    return clock;
}

} // namespace

TDataModule3::TDataModule3(vigil::TLoopState& state)
    : FClock(startedClock()), FLoop(state, [this] { return FClock.elapsed(); }),
      FClient(
          this,
          [this](const QString& path, uint16_t vendor, uint16_t product, bool arrived) {
              if (arrived)
                  HidCtlArrival(path, vendor, product);
              else
                  HidCtlRemoval(path);
          },
          [this](const uint8_t* data, size_t length) { FLoop.HidDeviceData(data, length); }) {
    FLoop.SetWriter([this](const uint8_t* record) { return WriteHID(record); });
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { FLoop.Timer1Timer(); });
    Timer1->start();
    TimerWatchdog = new QTimer(this);
    TimerWatchdog->setInterval(10);
    TimerWatchdog->setTimerType(Qt::PreciseTimer);
    connect(TimerWatchdog, &QTimer::timeout, this, [this] { FLoop.TimerWatchdogTimer(); });
    TimerWatchdog->start();
    // A controller already present arrives now, on this thread.
    FClient.Listen();
}

TDataModule3::~TDataModule3() {
    // Listening ends before the device is released, so no new arrival is taken during teardown.
    FClient.StopListening();
    FClient.Drop();
}

void TDataModule3::HidCtlArrival(const QString& path, uint16_t vendor, uint16_t product) {
    if (vendor != QOR_USB_VID || product != QOR_USB_PID)
        return;
    // With this object as context the shot is cancelled if the monitor is deleted during the wait.
    QTimer::singleShot(kArrivalDelayMs, this, [this, path] {
        qor_hid_device* device = qor_hid_open(path.toUtf8().constData());
        if (!device)
            return; // cannot be taken (gone again, or refused by the system)
        takeIntoUse(device, path);
    });
}

void TDataModule3::takeIntoUse(qor_hid_device* device, const QString& path) {
    FClient.Take(device, path); // the previous device is released
    // Ties the delayed start to this take: if the generation has changed when the shot fires,
    // DeviceReady is not called for it.
    const quint64 generation = FClient.Generation();
    QTimer::singleShot(kArrivalDelayMs, this, [this, generation] {
        if (generation == FClient.Generation())
            FLoop.DeviceReady();
    });
}

void TDataModule3::HidCtlRemoval(const QString& path) {
    if (FClient.Current() && path == FClient.CurrentPath())
        FClient.Drop();
}

bool TDataModule3::WriteHID(const uint8_t* record) {
    if (!FClient.Current())
        return false;
    uint8_t out[VIGIL_RECORD_SIZE];
    // The record is const and may be the loop's own buffer, so byte 0 is zeroed in a copy.
    std::copy(record, record + VIGIL_RECORD_SIZE, out);
    out[0] = 0;
    return qor_hid_write(FClient.Current(), out, sizeof out) > 0;
}
