#pragma once
// Pictures of real boards at the machine's resolution are large: a two-layer board at 2400 DPI is
// 9000 x 4000 px, a print image may be 20000 x 20000 px. Qt's image readers refuse anything above
// 128 MB (counted at 32 bits a pixel) unless told otherwise, so the program sizes that limit once from
// the machine's memory: real boards load, absurd headers (a 100000 x 100000 picture) are still refused.
// Pictures are read through ReadPicture, which tells a picture that cannot be held from one that
// cannot be read.
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

namespace qor {

// The allocation limit in megabytes for a machine with this much physical memory: half of it, at least
// 1 GB, at most what the reader's limit can express.
int ImageAllocationLimitMb(uint64_t physicalBytes);
// The machine's physical memory; 0 when it cannot be told.
uint64_t PhysicalMemoryBytes();
// Sets the readers' limit from the machine's memory. Every call after the first does nothing.
void InstallImageAllocationLimit();

enum class TPictureRead { prOk, prUnsupported, prTooLarge };

struct TPictureReadResult {
    TPictureRead Status = TPictureRead::prUnsupported;
    QSize Size; // the size the file states, when it states one
};

// Reads a picture file (installing the limit first). prTooLarge: the file states a size that the
// limit or the memory cannot hold. `picture` is only assigned on success.
TPictureReadResult ReadPicture(const QString& path, QImage& picture);

// Memory a new picture may take: what the system has available now, at most the readers' limit above
// (the share of the machine one picture may hold). 0 when it cannot be told.
uint64_t PictureMemoryBudget();
// Whether a picture of `size` taking `bytesPerPixel` (counting every copy the step holds at once) fits
// the budget. Checked before the memory is taken, so a picture too large is refused with a message
// instead of failing part way or pushing the machine into swap.
bool PictureFitsInMemory(QSize size, double bytesPerPixel);

// The dictionary text for a picture of this size that cannot be held (both languages carry it).
QString NotEnoughMemoryText(QSize size);

} // namespace qor
