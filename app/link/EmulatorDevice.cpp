/*
 * Builds a real-time virtual controller, hands it to an emulator backend and swaps that backend in
 * under the HID layer; the controller is started and plugged in only when the swap succeeded.
 */
#include "link/EmulatorDevice.h"

#include "shell/Log.h"

namespace qor {

TEmulatorDevice::TEmulatorDevice()
    : FController(std::make_unique<qoremu::VirtualController>(qoremu::ControllerOptions{},
                                                              qoremu::VirtualController::Clock::RealTime)),
      FBackend(std::make_unique<qorhid::TEmulatorBackend>()) {
    FBackend->Add(*FController);
    FInstalled = FBackend->Install();
    if (!FInstalled) {
        LogError(QStringLiteral("controller emulator: the HID layer is already in use"));
        return;
    }
    FController->start();
    FController->plug();
    LogInfo(QStringLiteral("controller emulator started"));
}

TEmulatorDevice::~TEmulatorDevice() {
    // The backend was given a reference to the controller, so it is destroyed before the
    // controller is.
    FController->stop();
    FBackend.reset(); // uninstalls; the link must have released the device before
    FController.reset();
}

} // namespace qor
