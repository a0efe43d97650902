#pragma once
// The detector behind the exports. The exports check and copy arguments; an engine only sees a
// valid frame and a bounded output.
#include "ocelle/Ocelle.h"

#include <cstdint>
#include <span>
#include <string>

namespace ocelle {

struct TFrame {
    const uint8_t* Pixels; // bottom row first, BGR
    int32_t Width;
    int32_t Height;
    int32_t Stride;
};

// Loads the model at APath (may be empty); AMessage receives the status text for the user.
int32_t LoadModel(const char* APath, std::string& AMessage);

// Writes up to AOut.size() detections of at least AThreshold, best first, and returns how many.
size_t FindHoles(const TFrame& AFrame, double AThreshold, std::span<THoleDetection> AOut);

} // namespace ocelle
