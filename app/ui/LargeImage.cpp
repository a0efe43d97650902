#include "ui/LargeImage.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <vector>

namespace qor {

namespace {

constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
constexpr qsizetype WorthAdvising = qsizetype(16) << 20;

// Takes the pages of [first, last) from the kernel now, a part per processor, so that the cost of
// fresh memory is paid in parallel instead of by the one thread that later fills the picture.
void PopulateInParallel(std::uintptr_t first, std::uintptr_t last) {
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t parts = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const std::uintptr_t part = ((last - first) / parts + HugePage - 1) & ~(HugePage - 1);
    auto populate = [](std::uintptr_t at, std::uintptr_t size) {
        madvise(reinterpret_cast<void*>(at), size, MADV_POPULATE_WRITE); // failure: faulted in later
    };
    std::vector<std::thread> threads;
    for (std::uintptr_t at = first + part; at < last; at += part) {
        try {
            threads.emplace_back(populate, at, std::min(part, last - at));
        } catch (const std::system_error&) {
            populate(at, std::min(part, last - at));
        }
    }
    populate(first, std::min(part, last - first));
    for (auto& t : threads)
        t.join();
#else
    Q_UNUSED(first);
    Q_UNUSED(last);
#endif
}

} // namespace

QImage NewLargeImage(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    if (image.isNull() || image.sizeInBytes() < WorthAdvising)
        return image;
    // constBits() does not detach or touch the pixels; only whole 2 MB pages inside the buffer.
    const auto begin = reinterpret_cast<std::uintptr_t>(image.constBits());
    const std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t last = (begin + std::uintptr_t(image.sizeInBytes())) & ~(HugePage - 1);
    if (last <= first)
        return image;
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a hint; failure is fine
#endif
    PopulateInParallel(first, last);
    return image;
}

} // namespace qor
