// Configuration-string fuzz target: the serial, TCP and HID parsers on arbitrary text. Accepted results
// must respect the documented ranges, and a serial port must never leave /dev.
#include "RouteConfig.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fanlink;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto com = parseComConfig(text)) {
        const std::string path = comDevicePath(com->port);
        if (com->baud <= 0 || com->dataBits < 5 || com->dataBits > 8 || com->stopBits < 1 ||
            com->stopBits > 2 || (com->parity != 'N' && com->parity != 'E' && com->parity != 'O') ||
            path.rfind("/dev/", 0) != 0 || path.find("/../") != std::string::npos ||
            path.find(':') != std::string::npos)
            std::abort();
    }
    if (const auto tcp = parseTcpConfig(text)) {
        if (tcp->port == 0 || (!tcp->server && tcp->host.size() > 63) || (tcp->reject && !tcp->server))
            std::abort();
    }
    (void)parseHidConfig(text);
    return 0;
}
