/*
 * Moves pixels between bitmaps and library matrices, either by copying rows or by letting a bitmap
 * take over the matrix memory. Each direction first maps the format to a matrix type or back and
 * gives up on an unknown one before any pixel is touched. Rows are addressed through each side's
 * own stride, because padding may differ, and are processed in bands that ForEachRowBand hands
 * out. Matrices stay in a TMatHandle until ownership passes on, so early returns release them.
 */
#include "calibration/ImageProcessingModule.h"

#include "ui/ParallelRows.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "32-bit bitmaps are copied as blue, green, red, alpha bytes");

namespace {

constexpr int kMatGrey = 0;
constexpr int kMatBgr = 16;
constexpr int kMatBgra = 24;

int bytesPerPixel(int matType) {
    switch (matType) {
    case kMatGrey:
        return 1;
    case kMatBgr:
        return 3;
    case kMatBgra:
        return 4;
    default:
        return 0;
    }
}

// Bitmap format for a matrix type, or Format_Invalid.
QImage::Format formatForMatType(int matType) {
    switch (matType) {
    case kMatGrey:
        return QImage::Format_Grayscale8;
    case kMatBgr:
        return QImage::Format_BGR888;
    case kMatBgra:
        return QImage::Format_ARGB32;
    default:
        return QImage::Format_Invalid;
    }
}

// Has the signature QImage expects of a cleanup function; MatToBitmapAdopt passes the matrix as
// its argument.
void releaseAdopted(void* mat) {
    ReleaseMat(static_cast<WarpkitMat*>(mat));
}

// Copies one row of red-green-blue pixels as blue-green-red.
void copySwapped(uchar* dst, const uchar* src, int width) {
    for (int x = 0; x < width; ++x, dst += 3, src += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

} // namespace

int MatTypeForFormat(QImage::Format format) {
    switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
        return kMatGrey;
    case QImage::Format_BGR888:
    case QImage::Format_RGB888:
        return kMatBgr;
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
        return kMatBgra;
    default:
        // Zero is the valid grey type, so refusal needs a negative value.
        return -1;
    }
}

WarpkitMat* BitmapToMat(const QImage& bitmap, bool flip) {
    const int type = MatTypeForFormat(bitmap.format());
    if (type < 0 || bitmap.isNull())
        return nullptr;
    const int width = bitmap.width();
    const int height = bitmap.height();
    TMatHandle mat(CreateMat(height, width, type));
    if (!mat)
        return nullptr;
    WarpkitMatInfo info{};
    if (!GetMatInfo(mat.get(), &info))
        return nullptr;
    uint8_t* data = GetMatData(mat.get());
    if (!data)
        return nullptr;
    // Only RGB888 stores its bytes in the opposite order; the other accepted formats are copied
    // byte for byte.
    const bool swap = bitmap.format() == QImage::Format_RGB888;
    // Pixel bytes only, without padding: a grey row 5 pixels wide copies 5 bytes, although QImage
    // aligns its rows to 4 bytes and uses 8.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel(type));
    const uchar* bits = bitmap.constBits();
    const qsizetype stride = bitmap.bytesPerLine();
    qor::ForEachRowBand(height, qint64(rowBytes), [&](int first, int end) {
        for (int c = first; c < end; ++c) {
            // With flip and a height of 480, matrix row 0 reads bitmap row 479. Each band writes
            // only its own matrix rows, so bands do not overlap.
            const uchar* src = bits + (flip ? height - 1 - c : c) * stride;
            uint8_t* dst = data + static_cast<size_t>(c) * static_cast<size_t>(info.step);
            if (swap)
                copySwapped(dst, src, width);
            else
                std::memcpy(dst, src, rowBytes);
        }
    });
    // Gives up ownership without releasing; from here the caller must call ReleaseMat.
    return mat.release();
}

bool MatToBitmap(WarpkitMat* mat, QImage& bitmap, bool flip) {
    WarpkitMatInfo info{};
    if (!GetMatInfo(mat, &info) || info.width <= 0 || info.height <= 0)
        return false;
    const QImage::Format format = formatForMatType(info.type);
    if (format == QImage::Format_Invalid)
        return false;
    const uint8_t* data = GetMatData(mat);
    if (!data)
        return false;
    QImage result(info.width, info.height, format);
    if (result.isNull())
        return false;
    const size_t rowBytes = static_cast<size_t>(info.width) * static_cast<size_t>(bytesPerPixel(info.type));
    // Taken once before the bands start, since bits() may detach the image and must not run inside
    // them.
    uchar* bits = result.bits();
    const qsizetype stride = result.bytesPerLine();
    qor::ForEachRowBand(info.height, qint64(rowBytes), [&](int first, int end) {
        for (int c = first; c < end; ++c)
            std::memcpy(bits + (flip ? info.height - 1 - c : c) * stride,
                        data + static_cast<size_t>(c) * static_cast<size_t>(info.step), rowBytes);
    });
    // The target is replaced only now, so every failure above leaves it as it was.
    bitmap = std::move(result);
    return true;
}

bool MatToBitmapAdopt(TMatHandle&& mat, QImage& bitmap, bool flip) {
    WarpkitMatInfo info{};
    if (!GetMatInfo(mat.get(), &info) || info.width <= 0 || info.height <= 0)
        return false;
    const QImage::Format format = formatForMatType(info.type);
    uint8_t* data = GetMatData(mat.get());
    if (format == QImage::Format_Invalid || !data)
        return false;
    // Wraps the matrix memory without copying and uses the matrix's own row step as the stride.
    QImage adopted(data, info.width, info.height, info.step, format, &releaseAdopted, mat.get());
    if (adopted.isNull())
        return false;
    // Must follow the null check: earlier, a failed wrap would leak the matrix; without it, handle
    // and bitmap would both release it.
    mat.release(); // now owned by the bitmap's cleanup
    if (flip) {
        const size_t rowBytes =
            static_cast<size_t>(info.width) * static_cast<size_t>(bytesPerPixel(info.type));
        // Row pairs (top, height - 1 - top) for top in the upper half, spread over the cores.
        qor::ForEachRowBand(info.height / 2, qint64(rowBytes) * 2, [&](int first, int end) {
            for (int top = first; top < end; ++top) {
                uint8_t* a = data + static_cast<size_t>(top) * static_cast<size_t>(info.step);
                // The mirror row of a. Only height / 2 pairs are visited, so with 5 rows 0 swaps
                // with 4, 1 with 3, and row 2 stays; going further would swap rows back.
                uint8_t* b =
                    data + static_cast<size_t>(info.height - 1 - top) * static_cast<size_t>(info.step);
                std::swap_ranges(a, a + rowBytes, b);
            }
        });
    }
    bitmap = std::move(adopted);
    return true;
}
