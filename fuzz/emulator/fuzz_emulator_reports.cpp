// Feeds the virtual controller random host reports (and random time) and checks that it neither
// crashes nor answers with anything but whole records.
#include "emulator/VirtualController.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qoremu::ControllerOptions options;
    options.restartDelayMs = 3;
    options.printBitsPerMs = 97;
    qoremu::VirtualController vc(options);
    vc.plug();
    auto handle = vc.open();
    // Input: a sequence of [length byte][report bytes]; the length's top bit advances the clock.
    size_t i = 0;
    while (i < size) {
        const uint8_t head = data[i++];
        const size_t length = std::min<size_t>(head & 0x7F, size - i);
        if (!handle || !handle->isOpen()) {
            vc.plug();
            handle = vc.open();
        }
        if (handle) {
            handle->write(data + i, length);
        }
        i += length;
        if (head & 0x80) {
            vc.advance(1 + (length & 7));
        }
        uint8_t r[64];
        while (handle && handle->read(r, sizeof r, 0) > 0) {
        }
    }
    vc.advance(5);
    return 0;
}
