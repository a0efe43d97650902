/*
 * Creates matrices, sending large ones through a custom OpenCV allocator that requests huge pages.
 * newPicture chooses by byte count; OpenCV then calls allocate from create, and deallocate once
 * the last reference to the pixels is gone.
 */
#include "PixelMemory.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace warpkit {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeBlock = size_t(8) << 20;
constexpr size_t kAutoStep = 0x7fffffff; // "compute the step" marker of the allocator interface

// Allocates continuous matrices in huge-page aligned blocks marked for transparent huge pages.
class HugePageAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        // Works from the innermost dimension outwards: 3000 rows of 4000 three-byte pixels give
        // step[1] = 3, step[0] = 12000 and a total of 36,000,000 bytes.
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != kAutoStep) {
                    // A caller's own step may include row padding but must not be shorter than the
                    // row's data.
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= static_cast<size_t>(sizes[i]);
        }
        uchar* data = static_cast<uchar*>(data0);
        if (!data) {
            // aligned_alloc wants a size that is a multiple of the alignment, so 36,000,000 bytes
            // become 18 huge pages, 37,748,736 bytes.
            const size_t rounded = (total + kHugePage - 1) / kHugePage * kHugePage;
            data = static_cast<uchar*>(std::aligned_alloc(kHugePage, rounded));
            if (!data)
                throw std::bad_alloc();
            madvise(data, rounded, MADV_HUGEPAGE); // a hint; ignored where not supported
        }
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        // Marks memory that belongs to the caller, so that deallocate leaves it alone and frees
        // only the record.
        if (data0)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED))
            std::free(u->origdata);
        delete u;
    }
};

cv::MatAllocator* hugePageAllocator() {
    static auto* const allocator = new HugePageAllocator; // outlives every matrix
    return allocator;
}

} // namespace

cv::Mat newPicture(int rows, int cols, int type) {
    cv::Mat m;
    const double bytes = static_cast<double>(rows) * cols * CV_ELEM_SIZE(type);
    // The allocator has to be set before create, which is where the pixels are allocated.
    if (bytes >= static_cast<double>(kLargeBlock))
        m.allocator = hugePageAllocator();
    m.create(rows, cols, type);
    return m;
}

} // namespace warpkit
