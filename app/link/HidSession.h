#pragma once
// The main window's HID session with the controller: recognises it among the HID devices (vendor
// 0x0462, product 0x573C), takes it into use, writes report records to it and hands its input reports
// to the GUI thread, where they overwrite their code's record before the handler runs.
#include "link/ReportRecords.h"

#include <QObject>
#include <QString>
#include <functional>
#include <qor_hid_qt/HidGuiClient.h>
#include <vector>

namespace qor {

class THidSession : public QObject {
    Q_OBJECT
public:
    explicit THidSession(QObject* parent = nullptr);
    ~THidSession() override;

    // Starts following arrivals and removals; devices already present arrive now.
    void Start();
    // Pause between taking a new device and sending it the information request (400 ms by default;
    // the tests use 0, which continues at once).
    void SetArrivalDelayMs(int ms) { FArrivalDelayMs = ms; }

    // Writes a record (byte 0 set to 0), padded to the device's output report length. False at once
    // when no controller is current.
    bool WriteHID(TReportRecord& record);
    bool HasDevice() const { return FClient.Current() != nullptr; }
    QString CurrentPath() const { return FClient.CurrentPath(); }

    TSessionRecords Records;
    int F_FPS_COUNTER = 0;  // reports written and received, code 31 excepted
    int64_t WritesSent = 0; // reports the device accepted, for the link's rate figures

    // After an input report of a handled code has replaced its record.
    std::function<void(uint8_t code)> OnInput;
    // After the current controller was removed (the device is already dropped).
    std::function<void()> OnRemoved;

    // The input handler: the bytes after the report ID.
    void HidCtlDeviceData(const uint8_t* data, size_t length);

private:
    void HidCtlArrival(const QString& path, uint16_t vendor, uint16_t product);
    void HidCtlRemoval(const QString& path);
    void takeIntoUse(qor_hid_device* device, const QString& path);

    struct TPending {
        qor_hid_device* Device;
        QString Path;
    };
    std::vector<TPending> FPending; // opened, waiting for the arrival delay
    int FArrivalDelayMs = 400;
    qorhid::THidGuiClient FClient; // the current controller
};

} // namespace qor
