#pragma once
// The object behind a matrix handle, and checks shared by the exports.
#include "warpkit/Warpkit.h"

#include <opencv2/core.hpp>

#include <cstddef>

struct WarpkitMat {
    cv::Mat mat;
};

namespace warpkit {

// Wraps a matrix into a new handle for the caller (who releases it with ReleaseMat).
inline WarpkitMat* handOver(cv::Mat&& m) {
    auto* h = new WarpkitMat;
    h->mat = std::move(m);
    return h;
}

// Whether a block of the given size could be held in the machine's memory at all. Requests beyond it
// are refused up front instead of being left to the allocator.
bool fitsInMemory(double bytes) noexcept;

} // namespace warpkit
