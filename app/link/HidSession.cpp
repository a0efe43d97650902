/*
 * Keeps at most one controller in use and passes reports both ways. An arrival is filtered by
 * vendor and product, opened, and parked in FPending until the arrival delay is over; takeIntoUse
 * then makes it current and requests its information. Input reports replace their code's record
 * before OnInput runs, and WriteHID sends records through the same current device.
 */
#include "link/HidSession.h"

#include "shell/Log.h"

#include <QTimer>
#include <qor_hid/qor_hid.h>

namespace qor {

THidSession::THidSession(QObject* parent)
    : QObject(parent), FClient(
                           this,
                           [this](const QString& path, uint16_t vendor, uint16_t product, bool arrived) {
                               if (arrived)
                                   HidCtlArrival(path, vendor, product);
                               else
                                   HidCtlRemoval(path);
                           },
                           [this](const uint8_t* data, size_t length) { HidCtlDeviceData(data, length); }) {}

THidSession::~THidSession() {
    // Listening ends before the handles are released. Devices still in FPending have not been
    // passed to FClient, so this session has to close them itself.
    FClient.StopListening();
    FClient.Drop();
    for (const TPending& p : FPending)
        qor_hid_close(p.Device);
}

void THidSession::Start() {
    FClient.Listen();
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
    FPending.push_back({device, path});
    QTimer::singleShot(FArrivalDelayMs, this, [this, device, path] {
        // A controller removed during the wait was closed then: nothing to take.
        if (std::erase_if(FPending, [device](const TPending& p) { return p.Device == device; }) == 0)
            return;
        takeIntoUse(device, path);
    });
}

void THidSession::takeIntoUse(qor_hid_device* device, const QString& path) {
    FClient.Take(device, path); // the previous controller is released
    LogInfo(QStringLiteral("controller arrived: %1").arg(path));
    // The record may still hold an earlier answer, so it is cleared and the request carries
    // nothing but its code.
    TReportRecord& info = Records[QOR_CODE_GET_INFO];
    info.fill(0);
    info[QOR_REPORT_CODE_OFFSET] = QOR_CODE_GET_INFO;
    WriteHID(info);
}

void THidSession::HidCtlRemoval(const QString& path) {
    std::erase_if(FPending, [&path](const TPending& p) {
        if (p.Path != path)
            return false;
        qor_hid_close(p.Device); // gone before its arrival wait ended
        return true;
    });
    // A device that was still waiting never became current, so its removal ends here without
    // OnRemoved.
    if (!FClient.Current() || path != FClient.CurrentPath())
        return;
    FClient.Drop();
    LogInfo(QStringLiteral("controller removed: %1").arg(path));
    if (OnRemoved)
        OnRemoved();
}

bool THidSession::WriteHID(TReportRecord& record) {
    if (!FClient.Current())
        return false;
    record[0] = 0;
    const int n = qor_hid_write(FClient.Current(), record.data(), record.size());
    // Counts the attempt even if the write fails; WritesSent below advances only when the device
    // took the report.
    ++F_FPS_COUNTER;
    if (n > 0)
        ++WritesSent;
    return n > 0;
}

void THidSession::HidCtlDeviceData(const uint8_t* data, size_t length) {
    if (length < 2)
        return; // malformed
    const uint8_t code = TSessionRecords::InputCode(data, length);
    // Tracker reports leave before the counter and the record store, so they affect neither.
    if (code == QOR_CODE_TRACKER)
        return;
    ++F_FPS_COUNTER;
    // A code outside the handled list has already been counted, but its record stays as it was and
    // OnInput is not called.
    if (!TSessionRecords::IsHandled(code))
        return;
    Records.Store(data, length);
    if (OnInput)
        OnInput(code);
}

} // namespace qor
