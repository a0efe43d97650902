/*
 * Decides how large a picture the program will hold and reads picture files within that bound. The
 * reader limit is derived from physical memory and set once for the whole process; reading and
 * budgeting both install it first, so neither depends on a call at start-up. The budget then
 * narrows the limit to the memory available at that moment. A read that fails is sorted into too
 * large or unsupported by the size found in the file's header.
 */
#include "shell/ImageLimits.h"

#include "shell/LangDictionary.h"
#include "shell/Log.h"

#include <QImageReader>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace qor {

int ImageAllocationLimitMb(uint64_t physicalBytes) {
    // 16 GB of memory gives 8192 MB. With 1 GB the half is 512 and is raised to 1024, as is an
    // unknown size passed as 0. The upper bound keeps the cast to int exact.
    const uint64_t half = physicalBytes / 2 / (1024 * 1024);
    const uint64_t mb = std::clamp<uint64_t>(half, 1024, uint64_t(std::numeric_limits<int>::max()));
    return int(mb);
}

uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it cannot tell. The product below is taken in 64 bits, since
    // it can exceed a 32-bit long.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

void InstallImageAllocationLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        const int mb = ImageAllocationLimitMb(PhysicalMemoryBytes());
        QImageReader::setAllocationLimit(mb);
        LogInfo(QStringLiteral("pictures: reader limit %1 MB").arg(mb));
    });
}

namespace {
// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
uint64_t AvailableMemoryBytes() {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v = 0;
        // sscanf matches from the start of the line, so other lines give 0 and are passed over;
        // the blank in the format takes any run of spaces before the number.
        if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
            kb = v;
            break;
        }
    }
    std::fclose(f);
    return kb * 1024;
}
} // namespace

uint64_t PictureMemoryBudget() {
    InstallImageAllocationLimit();
    // A reader limit of 0 means no limit in Qt, so it becomes the largest value and not a budget
    // of nothing.
    const uint64_t limit = QImageReader::allocationLimit() > 0
                               ? uint64_t(QImageReader::allocationLimit()) * 1024 * 1024
                               : std::numeric_limits<uint64_t>::max();
    const uint64_t available = AvailableMemoryBytes();
    return available == 0 ? limit : std::min(limit, available);
}

bool PictureFitsInMemory(QSize size, double bytesPerPixel) {
    if (size.isEmpty())
        return false;
    // Computed in double because the product overflows int: 20000 x 20000 at 4 bytes is 1.6
    // billion bytes, about 1526 MB. An empty or invalid size was already refused above.
    const double need = double(size.width()) * double(size.height()) * bytesPerPixel;
    return need <= double(PictureMemoryBudget());
}

TPictureReadResult ReadPicture(const QString& path, QImage& picture) {
    InstallImageAllocationLimit();
    TPictureReadResult result;
    QImageReader reader(path);
    reader.setAutoTransform(false);
    // Taken before read(), so that the stated size is still known when decoding fails; on success
    // the decoded image's own size replaces it.
    result.Size = reader.size();
    QImage image = reader.read();
    if (!image.isNull()) {
        result.Status = TPictureRead::prOk;
        result.Size = image.size();
        picture = std::move(image);
        return result;
    }
    // The readers count every picture at 32 bits a pixel against the limit: a stated size over it is a
    // picture that cannot be held rather than a broken file.
    const QSize s = result.Size;
    if (s.isValid() && !s.isEmpty()) {
        // With a limit of 1024 MB, 20000 x 20000 px comes to about 1526 MB and is reported as too
        // large; 16000 x 16000 px is about 977 MB, so its failure stays unsupported.
        const double bytes = double(s.width()) * double(s.height()) * 4.0;
        const double limit = double(QImageReader::allocationLimit()) * 1024.0 * 1024.0;
        if (bytes > limit)
            result.Status = TPictureRead::prTooLarge;
    }
    if (result.Status == TPictureRead::prTooLarge)
        LogWarning(QStringLiteral("pictures: %1 (%2 x %3 px) cannot be held in memory")
                       .arg(path)
                       .arg(s.width())
                       .arg(s.height()));
    return result;
}

QString NotEnoughMemoryText(QSize size) {
    return LangText(QStringLiteral("Error_not_enough_memory_for_image")) +
           QStringLiteral(" (%1 × %2 px)").arg(size.width()).arg(size.height());
}

} // namespace qor
