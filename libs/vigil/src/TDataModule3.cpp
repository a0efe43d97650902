#include "TDataModule3.h"

#include "qor_protocol.h"

#include <algorithm>

#include <QThread>
#include <QTimer>
#include <qor_hid/qor_hid.h>

struct TDataModule3::TInputContext {
    TDataModule3* Module;
    quint64 Generation;
};

TDataModule3::TDataModule3(vigil::TLoopState& state) : FLoop(state, [this] { return FClock.elapsed(); }) {
    FClock.start();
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
    FListener = qor_hid_add_presence_listener(&TDataModule3::presenceThunk, this);
}

TDataModule3::~TDataModule3() {
    if (FListener > 0)
        qor_hid_remove_presence_listener(FListener);
    dropCurrent();
}

void TDataModule3::dropCurrent() {
    if (CurrentDevice)
        qor_hid_close(CurrentDevice); // waits for a running input callback
    delete FInputContext;
    FInputContext = nullptr;
    CurrentDevice = nullptr;
    FCurrentPath.clear();
    ++FGeneration;
}

void TDataModule3::presenceThunk(void* user, const qor_hid_device_info* info, int arrived) {
    auto* self = static_cast<TDataModule3*>(user);
    const QString path = QString::fromUtf8(info->path);
    const uint16_t vendor = info->vendor_id, product = info->product_id;
    auto handle = [self, path, vendor, product, arrived] {
        if (arrived)
            self->HidCtlArrival(path, vendor, product);
        else
            self->HidCtlRemoval(path);
    };
    if (QThread::currentThread() == self->thread())
        handle();
    else
        QMetaObject::invokeMethod(self, handle, Qt::QueuedConnection);
}

void TDataModule3::inputThunk(void* user, const uint8_t* data, size_t length) {
    auto* ctx = static_cast<TInputContext*>(user);
    TDataModule3* self = ctx->Module;
    if (QThread::currentThread() == self->thread()) {
        if (ctx->Generation == self->FGeneration)
            self->FLoop.HidDeviceData(data, length);
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(length));
    const quint64 generation = ctx->Generation;
    QMetaObject::invokeMethod(
        self,
        [self, bytes, generation] {
            if (generation == self->FGeneration)
                self->FLoop.HidDeviceData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          size_t(bytes.size()));
        },
        Qt::QueuedConnection);
}

void TDataModule3::HidCtlArrival(const QString& path, uint16_t vendor, uint16_t product) {
    if (vendor != QOR_USB_VID || product != QOR_USB_PID)
        return;
    QTimer::singleShot(kArrivalDelayMs, this, [this, path] {
        qor_hid_device* device = qor_hid_open(path.toUtf8().constData());
        if (!device)
            return; // cannot be taken (gone again, or refused by the system)
        takeIntoUse(device, path);
    });
}

void TDataModule3::takeIntoUse(qor_hid_device* device, const QString& path) {
    dropCurrent(); // the previous device is released
    CurrentDevice = device;
    FCurrentPath = path;
    FInputContext = new TInputContext{this, FGeneration};
    qor_hid_set_input_callback(device, &TDataModule3::inputThunk, FInputContext);
    const quint64 generation = FGeneration;
    QTimer::singleShot(kArrivalDelayMs, this, [this, generation] {
        if (generation == FGeneration)
            FLoop.DeviceReady();
    });
}

void TDataModule3::HidCtlRemoval(const QString& path) {
    if (CurrentDevice && path == FCurrentPath)
        dropCurrent();
}

bool TDataModule3::WriteHID(const uint8_t* record) {
    if (!CurrentDevice)
        return false;
    uint8_t out[VIGIL_RECORD_SIZE];
    std::copy(record, record + VIGIL_RECORD_SIZE, out);
    out[0] = 0;
    return qor_hid_write(CurrentDevice, out, sizeof out) > 0;
}
