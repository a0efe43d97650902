#include "link/HidSession.h"

#include "shell/Log.h"

#include <QByteArray>
#include <QThread>
#include <QTimer>
#include <qor_hid/qor_hid.h>

namespace qor {

// The input callback's context: the session and the device generation it belongs to.
struct THidSession::TInputContext {
    THidSession* Session;
    quint64 Generation;
};

THidSession::THidSession(QObject* parent) : QObject(parent) {}

THidSession::~THidSession() {
    if (FListener > 0)
        qor_hid_remove_presence_listener(FListener);
    dropCurrent();
    for (qor_hid_device* d : FPending)
        qor_hid_close(d);
}

void THidSession::dropCurrent() {
    if (FCurrent)
        qor_hid_close(FCurrent); // waits for a running input callback
    delete FInputContext;
    FInputContext = nullptr;
    FCurrent = nullptr;
    FCurrentPath.clear();
    ++FGeneration;
}

void THidSession::Start() {
    if (FListener <= 0)
        FListener = qor_hid_add_presence_listener(&THidSession::presenceThunk, this);
}

void THidSession::presenceThunk(void* user, const qor_hid_device_info* info, int arrived) {
    auto* self = static_cast<THidSession*>(user);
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

void THidSession::inputThunk(void* user, const uint8_t* data, size_t length) {
    auto* ctx = static_cast<TInputContext*>(user);
    THidSession* self = ctx->Session;
    if (QThread::currentThread() == self->thread()) {
        if (ctx->Generation == self->FGeneration)
            self->HidCtlDeviceData(data, length);
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    const quint64 generation = ctx->Generation;
    QMetaObject::invokeMethod(
        self,
        [self, bytes, generation] {
            if (generation == self->FGeneration)
                self->HidCtlDeviceData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                       size_t(bytes.size()));
        },
        Qt::QueuedConnection);
}

void THidSession::HidCtlArrival(const QString& path, uint16_t vendor, uint16_t product) {
    if (vendor != QOR_USB_VID || product != QOR_USB_PID)
        return;
    qor_hid_device* device = qor_hid_open(path.toUtf8().constData());
    if (!device) {
        LogWarning(QStringLiteral("controller %1 could not be opened").arg(path));
        return;
    }
    if (FArrivalDelayMs <= 0) {
        takeIntoUse(device, path);
        return;
    }
    FPending.push_back(device);
    QTimer::singleShot(FArrivalDelayMs, this, [this, device, path] {
        std::erase(FPending, device);
        takeIntoUse(device, path);
    });
}

void THidSession::takeIntoUse(qor_hid_device* device, const QString& path) {
    dropCurrent(); // the previous controller is released
    FCurrent = device;
    FCurrentPath = path;
    FInputContext = new TInputContext{this, FGeneration};
    qor_hid_set_input_callback(device, &THidSession::inputThunk, FInputContext);
    LogInfo(QStringLiteral("controller arrived: %1").arg(path));
    TReportRecord& info = Records[QOR_CODE_GET_INFO];
    info.fill(0);
    info[QOR_REPORT_CODE_OFFSET] = QOR_CODE_GET_INFO;
    WriteHID(info);
}

void THidSession::HidCtlRemoval(const QString& path) {
    if (!FCurrent || path != FCurrentPath)
        return;
    dropCurrent();
    LogInfo(QStringLiteral("controller removed: %1").arg(path));
    if (OnRemoved)
        OnRemoved();
}

bool THidSession::WriteHID(TReportRecord& record) {
    if (!FCurrent)
        return false;
    record[0] = 0;
    const int n = qor_hid_write(FCurrent, record.data(), record.size());
    ++F_FPS_COUNTER;
    if (n > 0)
        ++WritesSent;
    return n > 0;
}

void THidSession::HidCtlDeviceData(const uint8_t* data, size_t length) {
    if (length < 2)
        return; // malformed
    const uint8_t code = TSessionRecords::InputCode(data, length);
    if (code == QOR_CODE_TRACKER)
        return;
    ++F_FPS_COUNTER;
    if (!TSessionRecords::IsHandled(code))
        return;
    Records.Store(data, length);
    if (OnInput)
        OnInput(code);
}

} // namespace qor
