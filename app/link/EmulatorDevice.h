#pragma once
// `QOR --emulator`: a controller emulator in real time, plugged in and installed as the process's HID
// backend, so that the link (and the tracker-monitor library) talk to it through the HID layer as to a
// real controller. Create it before the machine link and destroy it after.
#include "emulator/EmulatorBackend.h"
#include "emulator/VirtualController.h"

#include <memory>

namespace qor {

class TEmulatorDevice {
public:
    TEmulatorDevice();
    ~TEmulatorDevice();
    TEmulatorDevice(const TEmulatorDevice&) = delete;
    TEmulatorDevice& operator=(const TEmulatorDevice&) = delete;

    // False when the HID layer was already in use (the backend could not be switched).
    bool Installed() const { return FInstalled; }
    qoremu::VirtualController& Controller() { return *FController; }

private:
    std::unique_ptr<qoremu::VirtualController> FController;
    std::unique_ptr<qorhid::TEmulatorBackend> FBackend;
    bool FInstalled = false;
};

} // namespace qor
