/*
 * Streams a grey picture to and from an 8-bit BMP. The writer prepares headers and palette up
 * front, then maps a running file offset to header bytes, pixels or padding, so a caller may fetch
 * pieces of any size until it gets 0. The reader moves through the device strictly forwards,
 * without seeking, and turns palette indices into grey values as the rows arrive.
 */
#include "project/BmpStream.h"

#include "ui/LargeImage.h"
#include "ui/PictureBudget.h"

#include <QtEndian>
#include <cstring>

namespace qor {

namespace {

constexpr int FileHeader = 14;
constexpr int InfoHeader = 40;
constexpr int MaxSide = 1 << 20;
// The side limit alone would admit 2^40 pixels, so the area has its own limit.
constexpr qint64 MaxPixels = qint64(3) << 30;
// The largest information header Windows defines (BITMAPV5HEADER).
constexpr qint64 MaxInfoHeader = 124;

// Skips N bytes a piece at a time; false when the device ends first.
bool Skip(QIODevice& device, qint64 n) {
    char buffer[4096];
    while (n > 0) {
        const qint64 got = device.read(buffer, qMin<qint64>(n, sizeof buffer));
        if (got <= 0)
            return false;
        n -= got;
    }
    return true;
}

void Put16(QByteArray& b, int at, quint16 v) {
    // Fields lie at offsets such as 2 and 10, which are not four-byte aligned; qToLittleEndian
    // accepts that and fixes the byte order on any host.
    qToLittleEndian(v, b.data() + at);
}
void Put32(QByteArray& b, int at, quint32 v) {
    qToLittleEndian(v, b.data() + at);
}

} // namespace

// A Grayscale8 picture is shared through QImage's reference count; any other format costs a
// converted copy for the writer's lifetime.
TBmpWriter::TBmpWriter(const QImage& image)
    : FImage(image.format() == QImage::Format_Grayscale8 ? image
                                                         : image.convertToFormat(QImage::Format_Grayscale8)) {
    // Rounds up to a multiple of four: width 5 gives (5 + 3) & ~3 = 8.
    FStride = (FImage.width() + 3) & ~3;
    const int offBits = FileHeader + InfoHeader + 256 * 4;
    FHeader = QByteArray(offBits, '\0');
    FHeader[0] = 'B';
    FHeader[1] = 'M';
    // Size() needs FStride and the full header length, so both are set before this. A size beyond
    // 32 bits is stored as 0xFFFFFFFF, while Read() still goes by the true one.
    Put32(FHeader, 2, quint32(qMin<qint64>(Size(), 0xFFFFFFFF)));
    Put32(FHeader, 10, quint32(offBits));
    Put32(FHeader, 14, InfoHeader);
    Put32(FHeader, 18, quint32(FImage.width()));
    Put32(FHeader, 22, quint32(FImage.height())); // positive: bottom row first
    Put16(FHeader, 26, 1);
    Put16(FHeader, 28, 8);
    Put32(FHeader, 34, quint32(qMin<qint64>(qint64(FStride) * FImage.height(), 0xFFFFFFFF)));
    Put32(FHeader, 38, 2835); // 72 dpi
    Put32(FHeader, 42, 2835);
    Put32(FHeader, 46, 256);
    // Multiplying repeats the level in blue, green and red and leaves the fourth byte 0: 128
    // becomes 0x808080.
    for (int i = 0; i < 256; ++i)
        Put32(FHeader, FileHeader + InfoHeader + 4 * i, quint32(i * 0x010101));
}

qint64 TBmpWriter::Read(char* buffer, qint64 size) {
    qint64 written = 0;
    while (written < size && FOffset < Size()) {
        if (FOffset < FHeader.size()) {
            const qint64 n = qMin(size - written, FHeader.size() - FOffset);
            std::memcpy(buffer + written, FHeader.constData() + FOffset, size_t(n));
            written += n;
            FOffset += n;
            continue;
        }
        const qint64 pos = FOffset - FHeader.size();
        const int row = int(pos / FStride);
        const int col = int(pos % FStride);
        const uchar* line = FImage.constScanLine(FImage.height() - 1 - row);
        // Stops at the row's end at the latest. With width 5 and stride 8, resuming at column 3
        // gives 2 pixels and 3 zeros; at column 6, no pixels and 2 zeros.
        const qint64 n = qMin<qint64>(size - written, FStride - col);
        // The row's pixels, then its padding to four bytes.
        const qint64 pixels = qBound<qint64>(0, qint64(FImage.width()) - col, n);
        std::memcpy(buffer + written, line + col, size_t(pixels));
        std::memset(buffer + written + pixels, 0, size_t(n - pixels));
        written += n;
        FOffset += n;
    }
    return written;
}

QImage ReadBmp(QIODevice& device, QString* error, TPictureBudget* budget) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    QByteArray head = device.read(FileHeader + InfoHeader);
    if (head.size() != FileHeader + InfoHeader || head[0] != 'B' || head[1] != 'M')
        return fail(QStringLiteral("not a BMP file"));
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(head.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(head.constData() + at); };
    const qint64 offBits = u32(10);
    const qint64 infoSize = u32(14);
    const qint32 width = qint32(u32(18));
    const qint32 rawHeight = qint32(u32(22));
    const int bits = u16(28);
    const quint32 compression = u32(30);
    // Widened before qAbs because -2147483648 has no positive 32-bit counterpart. A negative
    // height means the rows are stored top down.
    const qint64 height = qAbs(qint64(rawHeight));
    if (infoSize < InfoHeader || infoSize > MaxInfoHeader)
        return fail(QStringLiteral("damaged BMP header"));
    // What is left of the file after the headers: no size the header states may exceed it.
    const qint64 left = device.isSequential() ? -1 : device.size() - device.pos();
    // A sequential device has left = -1 and skips this test; there a short file shows up as a
    // failed read further on.
    if (left >= 0 && offBits - FileHeader - InfoHeader > left)
        return fail(QStringLiteral("truncated BMP file"));
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide ||
        qint64(width) * height > MaxPixels)
        return fail(QStringLiteral("BMP size %1 x %2 is out of range").arg(width).arg(height));
    // Forms read whole are charged 5 per pixel, four for the decoded picture and one for the grey
    // copy. A 1000 x 1000 picture thus takes 5000000, or 1000000 in the row-by-row form.
    if (budget && !budget->Take(qint64(width) * height * (bits != 8 || compression != 0 ? 5 : 1)))
        return fail(QStringLiteral("not enough memory for a %1 x %2 picture").arg(width).arg(height));
    if (bits != 8 || compression != 0) {
        // Any other form: the whole file through the image reader (its picture and the grey copy).
        QByteArray all = head + device.readAll();
        QImage image;
        if (!image.loadFromData(all, "BMP"))
            return fail(QStringLiteral("unreadable BMP file"));
        return image.convertToFormat(QImage::Format_Grayscale8);
    }
    // Zero stands for the full 256 entries. A larger count is cut to 256, and its surplus entries
    // are skipped as part of the gap before the pixels.
    quint32 colours = u32(46);
    if (colours == 0 || colours > 256)
        colours = 256;
    const qint64 paletteAt = FileHeader + infoSize;
    // Keeps the gap computed below from going negative: a 40-byte header with 256 colours needs
    // offBits of at least 14 + 40 + 1024 = 1078.
    if (offBits < paletteAt + qint64(colours) * 4)
        return fail(QStringLiteral("damaged BMP header"));
    if (infoSize > InfoHeader && !Skip(device, infoSize - InfoHeader))
        return fail(QStringLiteral("truncated BMP file"));
    const QByteArray palette = device.read(qint64(colours) * 4);
    if (palette.size() != qint64(colours) * 4)
        return fail(QStringLiteral("truncated BMP file"));
    uchar grey[256] = {};
    bool identity = true;
    for (quint32 i = 0; i < colours; ++i) {
        const uchar* p = reinterpret_cast<const uchar*>(palette.constData()) + 4 * i;
        // Entries are stored blue, green, red, so p[2] is red. If each grey equals its index, as
        // in the writer's files, the rows need no translation.
        grey[i] = uchar(qGray(p[2], p[1], p[0]));
        identity = identity && grey[i] == i;
    }
    const qint64 gap = offBits - paletteAt - qint64(colours) * 4;
    if (gap > 0 && !Skip(device, gap))
        return fail(QStringLiteral("truncated BMP file"));
    const int stride = (width + 3) & ~3;
    // A file shorter than its rows is refused before memory is taken for them.
    if (!device.isSequential() && device.size() - device.pos() < qint64(stride) * height)
        return fail(QStringLiteral("truncated BMP file"));
    QImage image = NewLargeImage(width, int(height), QImage::Format_Grayscale8);
    if (image.isNull())
        return fail(QStringLiteral("not enough memory for a %1 x %2 picture").arg(width).arg(height));
    char pad[4];
    for (qint64 r = 0; r < height; ++r) {
        // In a bottom-up file the first stored row is the picture's last.
        uchar* line = image.scanLine(int(rawHeight > 0 ? height - 1 - r : r));
        // Padding, at most three bytes, is consumed too, so the next read starts on a row. One
        // short row rejects the whole picture.
        if (device.read(reinterpret_cast<char*>(line), width) != width ||
            (stride > width && device.read(pad, stride - width) != stride - width))
            return fail(QStringLiteral("truncated BMP file"));
        if (!identity)
            for (int x = 0; x < width; ++x)
                line[x] = grey[line[x]];
    }
    return image;
}

} // namespace qor
