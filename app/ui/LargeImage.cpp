#include "ui/LargeImage.h"

#include <cstdint>
#include <sys/mman.h>

namespace qor {

namespace {

constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
constexpr qsizetype WorthAdvising = qsizetype(16) << 20;

} // namespace

QImage NewLargeImage(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    if (image.isNull() || image.sizeInBytes() < WorthAdvising)
        return image;
    // constBits() does not detach or touch the pixels; only whole 2 MB pages inside the buffer.
    const auto begin = reinterpret_cast<std::uintptr_t>(image.constBits());
    const std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t last = (begin + std::uintptr_t(image.sizeInBytes())) & ~(HugePage - 1);
#ifdef MADV_HUGEPAGE
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a hint; failure is fine
#endif
    return image;
}

} // namespace qor
