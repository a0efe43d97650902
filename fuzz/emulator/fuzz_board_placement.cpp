// The board placement and resolution of the command lines (--board-placement X,Y,DEG, --board-dpi N):
// any text is either refused with a reason or gives values within the documented limits.
#include "emulator/BoardArguments.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qoremu::BoardPlacement p;
    std::string error;
    if (qoremu::parseBoardPlacement(text, p, &error)) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > 1e9 || std::abs(p.y) > 1e9 ||
            !(std::abs(p.rotationDeg) <= 360))
            std::abort();
        qoremu::VirtualCameraOptions o = qoremu::withBoard({}, nullptr, 2540, &p);
        if (!qoremu::VirtualCamera::check(o).empty())
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    double dpi = 0;
    error.clear();
    if (qoremu::parseBoardDpi(text, dpi, &error)) {
        if (!(dpi >= 25 && dpi <= 25400))
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
