// Feeds random bytes through the stream-frame hunter into the virtual controller, as qor-emulator
// does with what arrives over TCP or the pseudo-terminal.
#include "emulator/StreamFrame.h"
#include "emulator/VirtualController.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qoremu::ControllerOptions options;
    options.restartDelayMs = 2;
    qoremu::VirtualController vc(options);
    vc.plug();
    auto handle = vc.open();
    qoremu::FrameHunter hunter;
    for (size_t i = 0; i < size; ++i) {
        if (!hunter.feed(data[i])) {
            continue;
        }
        if (!handle || !handle->isOpen()) {
            vc.advance(3);
            vc.plug();
            handle = vc.open();
        }
        if (handle) {
            handle->write(hunter.frame().data(), hunter.frame().size());
        }
        vc.advance(1);
        uint8_t r[64];
        while (handle && handle->read(r, sizeof r, 0) > 0) {
        }
    }
    return 0;
}
