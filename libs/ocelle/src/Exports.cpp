// The C exports: argument checks, bounded copies, and no exception leaves the library.
#include "Engine.h"

#include <algorithm>
#include <cstdio>
#include <string>

// DeepSearchAll fills the caller's array in place, so both sides must agree on the record size.
static_assert(sizeof(THoleDetection) == 20, "THoleDetection is five packed 32-bit floats");

namespace {

bool ValidFrame(const void* APixels, int32_t AWidth, int32_t AHeight, int32_t AStride) {
    // The product is taken in 64 bits: a width of 715827883 needs 2147483649 bytes a row, more
    // than int32_t holds. A width of 640 needs a stride of at least 1920.
    return APixels && AWidth > 0 && AHeight > 0 && AStride > 0 && int64_t{AStride} >= int64_t{AWidth} * 3;
}

} // namespace

extern "C" {

OCELLE_API int32_t InitDeepEngine(const char* ModelPath, char* Message, int32_t MessageSize) {
    try {
        std::string message;
        const int32_t status = ocelle::LoadModel(ModelPath, message);
        if (Message && MessageSize > 0)
            std::snprintf(Message, static_cast<size_t>(MessageSize), "%s", message.c_str());
        return status;
    } catch (...) {
        // An exception gives an empty text and still OCELLE_OK, so the status does not tell
        // whether a model is loaded.
        if (Message && MessageSize > 0)
            Message[0] = '\0';
        return OCELLE_OK;
    }
}

OCELLE_API bool DeepSearchHole(const void* Pixels, int32_t Width, int32_t Height, int32_t Stride,
                               double Threshold, double* X, double* Y, double* Conf) {
    if (!ValidFrame(Pixels, Width, Height, Stride) || !X || !Y || !Conf)
        return false;
    try {
        THoleDetection best{};
        const ocelle::TFrame frame{static_cast<const uint8_t*>(Pixels), Width, Height, Stride};
        // Detections come best first, so room for one yields the strongest. It lands in a local,
        // which leaves the caller's variables untouched on failure.
        if (ocelle::FindHoles(frame, Threshold, std::span(&best, 1)) == 0)
            return false;
        *X = best.X;
        *Y = best.Y;
        *Conf = best.Conf;
        return true;
    } catch (...) {
        return false;
    }
}

OCELLE_API int32_t DeepSearchAll(const void* Pixels, int32_t Width, int32_t Height, int32_t Stride,
                                 double Threshold, int32_t MaxCount, THoleDetection* Detections,
                                 int32_t* Count) {
    if (!Count)
        return OCELLE_OK;
    *Count = 0;
    if (!Detections || MaxCount <= 0 || !ValidFrame(Pixels, Width, Height, Stride))
        return OCELLE_OK;
    try {
        const ocelle::TFrame frame{static_cast<const uint8_t*>(Pixels), Width, Height, Stride};
        // Records go straight into the caller's array; if the search throws, some may already be
        // filled, but *Count returns to 0.
        const size_t found =
            ocelle::FindHoles(frame, Threshold, std::span(Detections, static_cast<size_t>(MaxCount)));
        *Count = static_cast<int32_t>(std::min(found, static_cast<size_t>(MaxCount)));
    } catch (...) {
        *Count = 0;
    }
    return OCELLE_OK;
}

} // extern "C"
