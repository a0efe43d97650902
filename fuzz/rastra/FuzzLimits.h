#pragma once
// Limits that keep one fuzz input to milliseconds: small pictures, few objects, little drawing work.
#include "Raster.h"

namespace rastrafuzz {

inline rastra::Limits smallLimits() {
    rastra::Limits l;
    l.maxPixels = 1u << 22;
    l.maxSide = 1 << 13;
    l.maxInstances = 100000;
    l.maxWeight = 500000;
    l.maxWork = 20000000;
    l.maxInputBytes = 1u << 20;
    return l;
}

} // namespace rastrafuzz
