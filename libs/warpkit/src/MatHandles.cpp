// Matrix handles: creation, release, pixel access and the information record.
#include "DebugNotice.h"
#include "Messages.h"
#include "PixelMemory.h"
#include "WarpkitMat.h"

#include <unistd.h>

namespace warpkit {

bool fitsInMemory(double bytes) noexcept {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return bytes < 1e12; // unknown: refuse only the absurd
    // The limit is all physical memory, not what is free, so a request that passes can still fail
    // in the allocator.
    return bytes <= static_cast<double>(pages) * static_cast<double>(pageSize);
}

} // namespace warpkit

extern "C" WARPKIT_API WarpkitMat* CreateMat(int32_t rows, int32_t cols, int32_t type) {
    try {
        const int t = type & CV_MAT_TYPE_MASK;
        // Multiplied in double because the byte count can exceed 32 bits: 50000 x 50000 with three
        // 8-bit channels is 7.5e9.
        const double bytes =
            static_cast<double>(rows) * static_cast<double>(cols) * static_cast<double>(CV_ELEM_SIZE(t));
        // The signs need their own tests, since two negative sizes multiply to a positive byte
        // count.
        if (rows < 0 || cols < 0 || !warpkit::fitsInMemory(bytes)) {
            warpkit::ShowMessageInfo(warpkit::msg::kCreateMatFailed);
            return nullptr;
        }
        return warpkit::handOver(warpkit::newPicture(rows, cols, t));
    } catch (...) {
        // No exception may cross the C interface, so a failed allocation ends here as a null
        // handle.
        warpkit::ShowMessageInfo(warpkit::msg::kCreateMatFailed);
        return nullptr;
    }
}

extern "C" WARPKIT_API void ReleaseMat(WarpkitMat* mat) {
    delete mat;
}

extern "C" WARPKIT_API uint8_t* GetMatData(WarpkitMat* mat) {
    // The pointer is only lent: the matrix keeps the pixels, and it must not be used after
    // ReleaseMat.
    return mat ? mat->mat.data : nullptr;
}

extern "C" WARPKIT_API int32_t GetMatInfo(WarpkitMat* mat, WarpkitMatInfo* info) {
    if (!mat || !info)
        return 0;
    const cv::Mat& m = mat->mat;
    info->width = m.cols;
    info->height = m.rows;
    info->step = static_cast<int32_t>(m.step[0]);
    info->channels = m.channels();
    info->type = m.type();
    return 1;
}
