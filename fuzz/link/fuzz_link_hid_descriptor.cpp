// HID report descriptors and udev HID_ID texts as the kernel hands them to the HID layer.
#include "HidParsers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)qorhid::OutputReportLength(data, size);
    uint16_t v = 0, p = 0;
    (void)qorhid::ParseHidId(std::string_view(reinterpret_cast<const char*>(data), size), v, p);
    return 0;
}
