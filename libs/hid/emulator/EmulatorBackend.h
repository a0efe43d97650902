#pragma once
// The controller emulator as a virtual backend of qor_hid: each added VirtualController is one HID
// device ("emulator:<n>") with the controller's IDs (or others, to test filtering). Install() makes
// it the process's backend, so the program and the tracker-monitor library reach the emulator
// through the same HID layer as a real controller.
#include "emulator/VirtualController.h"
#include "qor_hid/qor_hid.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qorhid {

class TEmulatorBackend {
public:
    TEmulatorBackend();
    ~TEmulatorBackend(); // uninstalls when installed; the controllers must outlive it
    TEmulatorBackend(const TEmulatorBackend&) = delete;
    TEmulatorBackend& operator=(const TEmulatorBackend&) = delete;

    // Adds a controller as a device; returns its path.
    std::string Add(qoremu::VirtualController& controller, uint16_t vendor = 0x0462,
                    uint16_t product = 0x573C);
    // Makes this the process's HID backend. False while qor_hid has open devices or listeners.
    bool Install();
    void Uninstall();

private:
    struct TEntry {
        qoremu::VirtualController* Controller;
        std::string Path;
        uint16_t Vendor, Product;
        int ListenerId;
    };
    struct THandle {
        std::shared_ptr<qoremu::DeviceHandle> Handle;
    };
    static const qor_hid_virtual_backend& table();
    void presence(const TEntry& e, bool arrived);

    std::mutex FMutex;
    std::vector<std::unique_ptr<TEntry>> FEntries;
    qor_hid_presence_cb FNotify = nullptr;
    void* FNotifyUser = nullptr;
    bool FInstalled = false;
};

} // namespace qorhid
