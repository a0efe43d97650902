// The delivered engine: no model, no detection.
#include "Engine.h"

namespace ocelle {

int32_t LoadModel(const char* /*APath*/, std::string& AMessage) {
    AMessage = "STUB: Logic disabled. Pure DLL mode.";
    return OCELLE_OK;
}

size_t FindHoles(const TFrame& /*AFrame*/, double /*AThreshold*/, std::span<THoleDetection> /*AOut*/) {
    return 0;
}

} // namespace ocelle
