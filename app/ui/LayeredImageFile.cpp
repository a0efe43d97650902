/*
 * Turns a layer stack into one binary stream and back, with the pixel planes cut into chunks that
 * up to four threads pack or inflate at once. Save buffers each record header in TWriter, and
 * WritePlane sends it ahead of the chunks. Load calls ReadStack, which uses ReadLayer for the
 * records and ReadPlane for their planes; a refusal travels up as a thrown TLoadError and becomes
 * a reason and a text in Load. Both directions run strictly forward through the device, so a field
 * added or moved on one side must change on the other too.
 */
#include "ui/LayeredImageFile.h"

#include "ui/AtomicSave.h"
#include "ui/LargeImage.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Pixels are copied between QImage rows and the file with memcpy. A 32-bit pixel is one integer in
// memory, so only a little-endian machine lays it out as the B,G,R,A bytes of the file.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "32-bit pixels are stored in memory order");

namespace {

constexpr char Magic[8] = {'Q', 'O', 'R', 'I', 'E', 'N', 0x1A, 0x0A};
constexpr int FileHeaderSize = 32;
// 40 bytes of fixed fields plus the 4-byte CRC that follows the name: a name of 5 bytes gives a
// record header of 49.
constexpr int LayerHeaderFixed = 44;
constexpr int PlaneHeaderSize = 20;
constexpr int MaxNameBytes = 1 << 20;
constexpr quint32 ChunkTarget = 1u << 20; // raw bytes per chunk, rounded to whole rows
// Far above what WritePlane makes: its largest chunk is a single row of 2^20 pixels at 4 bytes,
// which is 4 MiB. The limit bounds the buffer that a chunk header can demand on reading.
constexpr quint32 MaxChunkRaw = 64u << 20;
// zlib cannot compress better than about 1032 : 1; a plane claiming more than that of the bytes left
// in the file is damaged, and is refused before anything is allocated for it.
constexpr qint64 MaxDeflateRatio = 1040;

#ifdef QOR_FUZZING
// The fuzz build skips the checksums so that mutated inputs reach the parsing behind them.
constexpr bool VerifyChecksums = false;
#else
constexpr bool VerifyChecksums = true;
#endif

// These numbers are stored in the file, so a value must not be reused or renumbered.
enum : quint8 { pfNone = 0, pfGrey8 = 1, pfRgb24 = 3, pfRgb32 = 4, pfArgb32 = 5 };
enum : quint8 { lfVisible = 1, lfSelected = 2, lfAlpha = 4 };
enum : quint8 { pcZlib = 1 };

// CRC-32 as zlib computes it, with libdeflate's faster code: on loading a large picture the checksum
// takes about as long as the inflation.
quint32 Crc(const void* data, size_t size, quint32 crc = 0) {
    return libdeflate_crc32(crc, data, size);
}

// ---- writing ---------------------------------------------------------------------------------

class TWriter {
public:
    explicit TWriter(QIODevice& device) : FDevice(device) {}
    void U8(quint8 v) { FBuf.append(char(v)); }
    void U16(quint16 v) { Raw(qToLittleEndian(v)); }
    void U32(quint32 v) { Raw(qToLittleEndian(v)); }
    void I32(qint32 v) { Raw(qToLittleEndian(v)); }
    void U64(quint64 v) { Raw(qToLittleEndian(v)); }
    void Bytes(const char* data, qsizetype size) { FBuf.append(data, size); }
    // Appends the CRC-32 of everything buffered since Mark().
    void Mark() { FMark = FBuf.size(); }
    // The checksum is computed before U32 appends it, so it does not cover itself.
    void CrcSinceMark() { U32(Crc(FBuf.constData() + FMark, size_t(FBuf.size() - FMark))); }
    // Sends the buffered headers and starts again empty. The mark goes back to 0 with the buffer,
    // so no flush may fall between Mark() and CrcSinceMark(): the CRC would then miss the bytes
    // already sent. A short write counts as failure.
    bool Flush() {
        const bool ok = FDevice.write(FBuf) == FBuf.size();
        FBuf.clear();
        FMark = 0;
        return ok;
    }
    // Flushing first keeps the headers ahead of the payload they describe. The payload then goes
    // straight to the device, without a copy in the buffer.
    bool Write(const void* data, size_t size) {
        return Flush() && FDevice.write(static_cast<const char*>(data), qint64(size)) == qint64(size);
    }

private:
    template <class T>
    void Raw(T v) {
        FBuf.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    QIODevice& FDevice;
    QByteArray FBuf;
    qsizetype FMark = 0;
};

quint8 FormatCode(const QImage& image) {
    if (image.isNull())
        return pfNone;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return pfGrey8;
    case QImage::Format_RGB888:
        return pfRgb24;
    case QImage::Format_RGB32:
        return pfRgb32;
    case QImage::Format_ARGB32:
        return pfArgb32;
    default:
        return pfNone;
    }
}

int BytesPerPixel(quint8 code) {
    switch (code) {
    case pfGrey8:
        return 1;
    case pfRgb24:
        return 3;
    case pfRgb32:
    case pfArgb32:
        return 4;
    default:
        return 0;
    }
}

// Expects a code for which BytesPerPixel is not 0; anything unlisted, not just pfArgb32, comes out
// as ARGB32. ReadLayer refuses unknown codes before it calls this.
QImage::Format QtFormat(quint8 code) {
    switch (code) {
    case pfGrey8:
        return QImage::Format_Grayscale8;
    case pfRgb24:
        return QImage::Format_RGB888;
    case pfRgb32:
        return QImage::Format_RGB32;
    default:
        return QImage::Format_ARGB32;
    }
}

// Runs job(0) .. job(count - 1) at once, one per thread (the caller's thread takes job 0).
// Runs job(0 .. count-1) at the same time. An exception of a job (such as std::bad_alloc) never escapes
// its thread: the first one is thrown again here once every job has ended.
void RunTogether(int count, const std::function<void(int)>& job) {
    // One slot per job, so the threads can record failures without a lock.
    std::vector<std::exception_ptr> failures(size_t(std::max(count, 1)));
    const auto guarded = [&](int i) {
        try {
            job(i);
        } catch (...) {
            failures[size_t(i)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < count; ++i) {
        try {
            threads.emplace_back(guarded, i);
        } catch (const std::system_error&) {
            guarded(i); // no thread to be had: do it here
        }
    }
    // Job 0 runs even for a count of 0. Both callers put at least one chunk in a batch before they
    // call.
    guarded(0);
    // Every thread must be joined before anything is thrown: the threads use guarded and failures
    // by reference, and destroying a joinable std::thread ends the program.
    for (auto& t : threads)
        t.join();
    for (const auto& f : failures)
        if (f)
            std::rethrow_exception(f);
}

// hardware_concurrency() may return 0 when the number is unknown, which the clamp turns into 1.
// The result is also the batch size, so it limits how many chunks are held in memory at once.
int Parallelism() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// One place in a batch, filled again for each following batch so that the vectors can keep their
// capacity. The calling thread sets the rows, one worker fills in the results, and the calling
// thread reads them after RunTogether has joined.
struct TChunk {
    int Y0 = 0;
    int Rows = 0;
    std::vector<uchar> Raw;
    std::vector<uchar> Packed;
    quint32 RawSize = 0;
    quint32 PackedSize = 0;
    quint32 RawCrc = 0;
    bool Ok = false;
    bool Same = false; // read beside a reference picture: these rows equal the reference's
};

// Chunks are compressed a batch at a time on several threads and written in order.
bool WritePlane(TWriter& w, const QImage& image, int bpp, int level, QString* error) {
    const size_t rowBytes = size_t(image.width()) * size_t(bpp);
    const int height = image.height();
    // A 4000 x 3000 picture at 4 bytes has rows of 16000 bytes, so a chunk takes 1048576 / 16000 =
    // 65 rows. That makes (3000 + 64) / 65 = 47 chunks, the last with 10 rows. A row longer than
    // ChunkTarget still gets a chunk of its own. The width must not be 0, or the division fails.
    const int rowsPerChunk = int(std::max<size_t>(1, ChunkTarget / rowBytes));
    const quint32 chunks = quint32((height + rowsPerChunk - 1) / rowsPerChunk);
    // The layer's record header may still be in the buffer here; the mark starts the plane's
    // checksum after it. Both leave together with the first chunk.
    w.Mark();
    w.U8(pcZlib);
    w.U8(0);
    w.U16(0);
    w.U64(quint64(rowBytes) * quint64(height));
    w.U32(chunks);
    w.CrcSinceMark();
    std::vector<TChunk> batch(static_cast<size_t>(Parallelism()));
    auto compress = [&](int i) {
        TChunk& c = batch[size_t(i)];
        c.RawSize = quint32(rowBytes * size_t(c.Rows));
        c.Raw.resize(c.RawSize);
        // Copied row by row because QImage pads its scan lines to 4 bytes: a grey row of 5 pixels
        // takes 8 bytes in memory but 5 in the file.
        for (int r = 0; r < c.Rows; ++r)
            std::memcpy(c.Raw.data() + size_t(r) * rowBytes, image.constScanLine(c.Y0 + r), rowBytes);
        // Goes in as the capacity of Packed and comes back as the length really used. Packed keeps
        // its larger size, so PackedSize is what counts when writing.
        uLongf packedSize = compressBound(uLong(c.RawSize));
        c.Packed.resize(packedSize);
        c.Ok = compress2(c.Packed.data(), &packedSize, c.Raw.data(), uLong(c.RawSize), level) == Z_OK;
        c.PackedSize = quint32(packedSize);
        c.RawCrc = Crc(c.Raw.data(), c.RawSize);
    };
    for (int y = 0; y < height;) {
        int count = 0;
        for (; count < int(batch.size()) && y < height; ++count, y += rowsPerChunk) {
            batch[size_t(count)].Y0 = y;
            batch[size_t(count)].Rows = std::min(rowsPerChunk, height - y);
        }
        RunTogether(count, compress);
        // Chunks carry no row number in the file; the reader places them by their order alone.
        // They are therefore written by index, whichever thread finished first.
        for (int i = 0; i < count; ++i) {
            const TChunk& c = batch[size_t(i)];
            if (!c.Ok) {
                if (error)
                    *error = QStringLiteral("compression failed");
                return false;
            }
            w.U32(c.RawSize);
            w.U32(c.PackedSize);
            w.U32(c.RawCrc);
            if (!w.Write(c.Packed.data(), c.PackedSize)) {
                if (error)
                    *error = QStringLiteral("cannot write the file");
                return false;
            }
        }
    }
    return true;
}

// ---- reading ---------------------------------------------------------------------------------

class TReader {
public:
    explicit TReader(QIODevice& device) : FDevice(device) {}
    // Fewer bytes than asked for count as failure, so a caller never goes on with a half-filled
    // buffer. A size of 0 succeeds without touching the device.
    bool Read(void* data, qint64 size) {
        return size == 0 || FDevice.read(static_cast<char*>(data), size) == size;
    }
    qint64 Remaining() const { return FDevice.size() - FDevice.pos(); }

private:
    QIODevice& FDevice;
};

quint32 U32At(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}

using R = TLayeredImageReason;

struct TLoadError {
    R Reason;
};

// Where a plane or record is read from: the layer, and whether its alpha plane.
struct TWhere {
    int Layer = -1;
    bool Alpha = false;
};

// Leaves the whole read at once: the exception passes through ReadPlane, ReadLayer and ReadStack
// up to Load. The calling thread raises it, not the inflating workers, which report through
// TChunk::Ok.
[[noreturn]] void Fail(R::TCode code, TWhere where = {}, int value = 0) {
    R r;
    r.Code = code;
    r.Layer = where.Layer;
    r.Alpha = where.Alpha;
    r.Value = value;
    throw TLoadError{r};
}

// A refusal for a plane of width x height pixels.
[[noreturn]] void FailPixels(R::TCode code, TWhere where, int width, int height) {
    R r;
    r.Code = code;
    r.Layer = where.Layer;
    r.Alpha = where.Alpha;
    r.Width = width;
    r.Height = height;
    throw TLoadError{r};
}

// Lets the decompressors be freed on the way out when a refusal is thrown in the middle of a
// plane.
struct TDecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using TDecompressor = std::unique_ptr<libdeflate_decompressor, TDecompressorFree>;

// Inflates one chunk (a zlib stream, its Adler-32 checked) into exactly rawSize bytes. libdeflate
// inflates a whole buffer about twice as fast as zlib.
bool InflateChunk(libdeflate_decompressor* d, const uchar* packed, quint32 packedSize, uchar* raw,
                  quint32 rawSize) {
    // With a null pointer for the actual output size, libdeflate reports a stream that yields
    // fewer than rawSize bytes as an error, just as it does one that yields more.
    return libdeflate_zlib_decompress(d, packed, packedSize, raw, rawSize, nullptr) == LIBDEFLATE_SUCCESS;
}

// Checks a plane's size against what is left of the file before anything is allocated for it.
void CheckPlane(TReader& r, int width, int height, int bpp, TWhere what) {
    // Computed in 64 bits: the largest plane ReadLayer lets through, 2^20 x 2^20 at 4 bytes, is
    // 2^42 bytes. With 1000 bytes left in the file, a plane may claim at most 1,040,000 raw bytes.
    const qint64 rawSize = qint64(width) * height * bpp;
    if (rawSize > r.Remaining() * MaxDeflateRatio)
        Fail(R::lrTruncated, what);
}

QImage AllocatePlane(int width, int height, QImage::Format format, TWhere what, TPictureBudget* budget) {
    // The budget is charged before the allocation: 1000 x 1000 pixels in ARGB32 cost 1000000 * 32
    // / 8 = 4,000,000 bytes. Without a budget, only a failed allocation refuses the plane.
    if (budget && !budget->Take(qint64(width) * height * QImage::toPixelFormat(format).bitsPerPixel() / 8))
        FailPixels(R::lrBudget, what, width, height);
    QImage image = qor::NewLargeImage(width, height, format);
    if (image.isNull())
        FailPixels(R::lrMemory, what, width, height);
    return image;
}

// Reads a plane of width x height pixels of the given format. With a reference picture of that size
// and format, the pixels are compared with it as they are inflated: when every byte is the same, the
// result shares the reference's pixels, and no memory is taken for a second copy.
QImage ReadPlane(TReader& r, int width, int height, QImage::Format format, int bpp, TWhere what,
                 TPictureBudget* budget, const QImage* reference = nullptr) {
    CheckPlane(r, width, height, bpp, what);
    uchar head[PlaneHeaderSize];
    if (!r.Read(head, PlaneHeaderSize))
        Fail(R::lrTruncated, what);
    if (VerifyChecksums && U32At(head + 16) != Crc(head, 16))
        Fail(R::lrPlaneHeader, what);
    if (head[0] != pcZlib)
        Fail(R::lrCompression, what, head[0]);
    const size_t rowBytes = size_t(width) * size_t(bpp);
    const quint64 rawSize = qFromLittleEndian<quint64>(head + 4);
    const quint32 chunks = U32At(head + 12);
    // The size in the plane header must agree with the layer's, since the layer's size is what the
    // picture is allocated by. Each chunk holds at least one row, so there cannot be more chunks
    // than rows.
    if (rawSize != quint64(rowBytes) * quint64(height) || chunks == 0 || chunks > quint32(height))
        Fail(R::lrPlaneMismatch, what);
    bool sharing = reference && reference->width() == width && reference->height() == height &&
                   reference->format() == format;
    // Stays null while the rows still match the reference; neither budget nor memory is taken
    // until a batch differs.
    QImage image;
    if (!sharing)
        image = AllocatePlane(width, height, format, what, budget);
    // Chunks are read a batch at a time, then inflated on several threads straight into their rows.
    const qsizetype stride = sharing ? reference->bytesPerLine() : image.bytesPerLine();
    // Rows without padding are contiguous: a chunk then inflates straight into the picture.
    const bool contiguous = size_t(stride) == rowBytes;
    std::vector<TChunk> batch(static_cast<size_t>(Parallelism()));
    // One decompressor per place in the batch: a place is worked on by one thread at a time.
    std::vector<TDecompressor> decompressors(batch.size());
    // A failed allocation ends up in Load as lrMemory without a pixel size.
    for (auto& d : decompressors) {
        d.reset(libdeflate_alloc_decompressor());
        if (!d)
            throw std::bad_alloc();
    }
    auto inflate = [&](int i) {
        TChunk& c = batch[size_t(i)];
        // Evaluated anew for each chunk, as sharing can end between two batches. Chunks of one
        // batch cover separate rows, so the workers write to the same picture without a lock.
        const bool direct = contiguous && !sharing;
        uchar* target = direct ? image.bits() + stride * c.Y0 : nullptr;
        if (!direct) {
            c.Raw.resize(c.RawSize);
            target = c.Raw.data();
        }
        // The checksum is taken only when inflation succeeded, that is, when the target is filled
        // completely.
        c.Ok =
            InflateChunk(decompressors[size_t(i)].get(), c.Packed.data(), c.PackedSize, target, c.RawSize) &&
            (!VerifyChecksums || Crc(target, c.RawSize) == c.RawCrc);
        if (!c.Ok || direct)
            return;
        // The inflated rows stay in c.Raw after the comparison: if any chunk of the batch differs,
        // they are copied from there into the new picture.
        if (sharing) {
            c.Same = true;
            for (int row = 0; row < c.Rows && c.Same; ++row)
                c.Same = std::memcmp(reference->constScanLine(c.Y0 + row), target + size_t(row) * rowBytes,
                                     rowBytes) == 0;
            return;
        }
        uchar* bits = image.bits();
        for (int row = 0; row < c.Rows; ++row)
            std::memcpy(bits + stride * (c.Y0 + row), c.Raw.data() + size_t(row) * rowBytes, rowBytes);
    };
    int y = 0;
    for (quint32 c = 0; c < chunks;) {
        int count = 0;
        for (; count < int(batch.size()) && c < chunks; ++count, ++c) {
            uchar ch[12];
            if (!r.Read(ch, 12))
                Fail(R::lrTruncated, what);
            TChunk& chunk = batch[size_t(count)];
            chunk.RawSize = U32At(ch);
            chunk.PackedSize = U32At(ch + 4);
            chunk.RawCrc = U32At(ch + 8);
            // Ensures that a chunk holds whole rows and stays inside the picture before a worker
            // writes it. With rows of 4000 bytes, a raw size of 1,048,000 means 262 rows; starting
            // at row 2900 of 3000 it would end at 3162 and is refused. A raw size of 0 would bring
            // the plane no further. rowBytes is not 0, as ReadLayer refuses a width of 0.
            if (chunk.RawSize == 0 || chunk.RawSize > MaxChunkRaw || chunk.RawSize % rowBytes != 0 ||
                y + qint64(chunk.RawSize / rowBytes) > height)
                Fail(R::lrChunk, what);
            // Checked before the resize, so a damaged length cannot demand more memory than the
            // file has bytes left.
            if (qint64(chunk.PackedSize) > r.Remaining())
                Fail(R::lrTruncated, what);
            chunk.Packed.resize(chunk.PackedSize);
            if (!r.Read(chunk.Packed.data(), chunk.PackedSize))
                Fail(R::lrTruncated, what);
            chunk.Y0 = y;
            chunk.Rows = int(chunk.RawSize / rowBytes);
            y += chunk.Rows;
        }
        // The device is read on the calling thread alone; just the inflating and comparing are
        // spread out. The results may be looked at once this returns.
        RunTogether(count, inflate);
        for (int i = 0; i < count; ++i)
            if (!batch[size_t(i)].Ok)
                Fail(R::lrPixelsDamaged, what);
        if (!sharing)
            continue;
        if (std::all_of(batch.begin(), batch.begin() + count, [](const TChunk& k) { return k.Same; }))
            continue;
        // The plane differs from the reference: from here on it is a picture of its own, made of the
        // reference's rows read so far and this batch's rows.
        sharing = false;
        image = AllocatePlane(width, height, format, what, budget);
        // Earlier batches were found equal to the reference, so its rows stand in for theirs. If
        // four chunks of 262 rows matched and the second batch differs, rows 0 to 1047 come from
        // the reference and those from 1048 on from Raw.
        const int batchStart = batch[0].Y0;
        for (int row = 0; row < batchStart; ++row)
            std::memcpy(image.scanLine(row), reference->constScanLine(row), rowBytes);
        for (int i = 0; i < count; ++i) {
            const TChunk& k = batch[size_t(i)];
            for (int row = 0; row < k.Rows; ++row)
                std::memcpy(image.scanLine(k.Y0 + row), k.Raw.data() + size_t(row) * rowBytes, rowBytes);
        }
    }
    // The chunk check keeps y from passing height, so a difference here means that the chunks
    // ended too early.
    if (y != height)
        Fail(R::lrPixelsIncomplete, what);
    return sharing ? *reference : image;
}

TImageLayer ReadLayer(TReader& r, int index, TPictureBudget* budget, const QImage* likeBitmap = nullptr) {
    const TWhere what{index, false};
    uchar fixed[40];
    // The fixed part is read by itself because it holds the name length, which tells how much
    // follows. What remains is the name and the 4-byte CRC.
    if (!r.Read(fixed, 40))
        Fail(R::lrTruncated, what);
    if (std::memcmp(fixed, "LAYR", 4) != 0)
        Fail(R::lrRecordMissing, what);
    const quint32 headerSize = U32At(fixed + 4);
    const quint32 nameBytes = U32At(fixed + 36);
    // The name length is tested first, so the sum cannot wrap around and the header buffer stays
    // at 1 MiB plus 44 bytes at most. A 4-byte name needs a header size of exactly 48.
    if (nameBytes > MaxNameBytes || headerSize != LayerHeaderFixed + nameBytes)
        Fail(R::lrLayerHeader, what);
    std::vector<uchar> header(headerSize);
    std::memcpy(header.data(), fixed, 40);
    if (!r.Read(header.data() + 40, headerSize - 40))
        Fail(R::lrTruncated, what);
    if (VerifyChecksums && U32At(header.data() + headerSize - 4) != Crc(header.data(), headerSize - 4))
        Fail(R::lrLayerHeader, what);

    const qint32 posX = qFromLittleEndian<qint32>(fixed + 8);
    const qint32 posY = qFromLittleEndian<qint32>(fixed + 12);
    const quint32 width = U32At(fixed + 16);
    const quint32 height = U32At(fixed + 20);
    const quint32 bw = U32At(fixed + 24);
    const quint32 bh = U32At(fixed + 28);
    const quint8 format = fixed[32];
    const quint8 flags = fixed[33];
    const int bpp = BytesPerPixel(format);
    // An unknown flag bit, such as 8, refuses the file instead of being dropped, since its meaning
    // could change how the rest has to be read.
    if ((format != pfNone && bpp == 0) || (flags & ~(lfVisible | lfSelected | lfAlpha)) != 0)
        Fail(R::lrFormat, what);
    const bool empty = format == pfNone;
    // A layer without a bitmap must have a bitmap size of 0 x 0 and no alpha flag; one with a
    // bitmap needs both sides from 1 to MaxSide. The displayed size has only the upper limit.
    if ((empty && (bw != 0 || bh != 0 || (flags & lfAlpha))) ||
        (!empty && (bw == 0 || bh == 0 || bw > quint32(TLayeredImageFile::MaxSide) ||
                    bh > quint32(TLayeredImageFile::MaxSide))) ||
        width > quint32(TLayeredImageFile::MaxSide) || height > quint32(TLayeredImageFile::MaxSide))
        Fail(R::lrSize, what);
    // Widened before qAbs, because the absolute value of the smallest 32-bit integer does not fit
    // in 32 bits.
    if (qAbs(qint64(posX)) > TLayeredImageFile::MaxPosition ||
        qAbs(qint64(posY)) > TLayeredImageFile::MaxPosition)
        Fail(R::lrPosition, what);

    TImageLayer layer;
    layer.PosX = posX;
    layer.PosY = posY;
    layer.Visible = flags & lfVisible;
    layer.Selected = flags & lfSelected;
    layer.Name = QString::fromUtf8(reinterpret_cast<const char*>(header.data() + 40), qsizetype(nameBytes));
    if (!empty) {
        layer.Bitmap = ReadPlane(r, int(bw), int(bh), QtFormat(format), bpp, what, budget, likeBitmap);
        if (flags & lfAlpha) {
            const TWhere alphaWhat{index, true};
            layer.Alpha = ReadPlane(r, int(bw), int(bh), QImage::Format_Grayscale8, 1, alphaWhat, budget);
        }
    }
    layer.SetSize(int(width), int(height));
    return layer;
}

void ReadStack(QIODevice& device, TLayerStack& out, const QImage* likeBase, TPictureBudget* budget) {
    TReader r(device);
    uchar head[FileHeaderSize];
    // A whole header of other bytes is another program's file; a shorter one is a cut file.
    const bool whole = r.Read(head, 10);
    if (!whole || std::memcmp(head, Magic, 8) != 0)
        Fail(whole ? R::lrForeign : R::lrNotLayered);
    // The version is judged before the rest of the header is read, so a file of another version is
    // reported as such and not as truncated or damaged.
    const quint16 version = qFromLittleEndian<quint16>(head + 8);
    if (version != TLayeredImageFile::Version)
        Fail(R::lrVersion, {}, version);
    if (!r.Read(head + 10, FileHeaderSize - 10))
        Fail(R::lrTruncated);
    if (qFromLittleEndian<quint16>(head + 10) != FileHeaderSize ||
        (VerifyChecksums && U32At(head + 28) != Crc(head, 28)))
        Fail(R::lrFileHeader);
    const quint32 count = U32At(head + 20);
    const quint32 current = U32At(head + 24);
    if (count < 1 || count > quint32(TLayeredImageFile::MaxLayers) || current >= count)
        Fail(R::lrFileHeader);

    TLayerStack stack;
    stack.Background = QColor::fromRgba(U32At(head + 16));
    // A new stack already holds one layer, so the base is assigned to it and the others are added
    // on top. Only the base is compared with the reference picture.
    stack.Layer(0) = ReadLayer(r, 0, budget, likeBase);
    for (quint32 i = 1; i < count; ++i)
        stack.Add(ReadLayer(r, int(i), budget));
    char end[4];
    if (!r.Read(end, 4) || std::memcmp(end, "QEND", 4) != 0)
        Fail(R::lrTruncated);
    // Must come after the loop, since each Add makes the new layer current.
    stack.SetCurrent(int(current));
    // The caller's stack is first touched here, after the end tag; whatever was thrown earlier
    // leaves it unchanged.
    out = std::move(stack);
}

} // namespace

bool TLayeredImageFile::Save(const TLayerStack& stack, QIODevice& device, QString* error, int level) {
    level = qBound(1, level, 9);
    TWriter w(device);
    w.Mark();
    w.Bytes(Magic, 8);
    w.U16(Version);
    w.U16(FileHeaderSize);
    w.U32(0);
    w.U32(stack.Background.rgba());
    w.U32(quint32(stack.Count()));
    w.U32(quint32(stack.Current()));
    w.CrcSinceMark();
    for (int i = 0; i < stack.Count(); ++i) {
        const TImageLayer& layer = stack.Layer(i);
        // Format, size and pixels are all taken from this picture, not from layer.Bitmap, so that
        // the record agrees with its plane. FormatCode has codes for just four formats.
        const QImage bitmap = TImageLayer::NormalizedBitmap(layer.Bitmap);
        const quint8 format = FormatCode(bitmap);
        const bool alpha = format != pfNone && layer.HasAlpha();
        const QByteArray name = layer.Name.toUtf8();
        // These limits and the position limit below are the ones ReadLayer applies, so a layer it
        // would refuse for them fails here, before its record is begun.
        if (name.size() > MaxNameBytes || bitmap.width() > MaxSide || bitmap.height() > MaxSide) {
            if (error)
                *error = QStringLiteral("layer %1 is too large for the file").arg(i);
            return false;
        }
        if (qAbs(qint64(layer.PosX)) > MaxPosition || qAbs(qint64(layer.PosY)) > MaxPosition) {
            if (error)
                *error = QStringLiteral("layer %1 lies too far from the canvas (%2, %3)")
                             .arg(i)
                             .arg(layer.PosX)
                             .arg(layer.PosY);
            return false;
        }
        w.Mark();
        w.Bytes("LAYR", 4);
        w.U32(quint32(LayerHeaderFixed + name.size()));
        w.I32(layer.PosX);
        w.I32(layer.PosY);
        // The displayed size is cut to MaxSide, as a larger one would be refused on loading. A
        // layer without a bitmap stores 0.
        w.U32(quint32(format == pfNone ? 0 : qMin(layer.Width(), MaxSide)));
        w.U32(quint32(format == pfNone ? 0 : qMin(layer.Height(), MaxSide)));
        w.U32(quint32(bitmap.width()));
        w.U32(quint32(bitmap.height()));
        w.U8(format);
        w.U8(quint8((layer.Visible ? lfVisible : 0) | (layer.Selected ? lfSelected : 0) |
                    (alpha ? lfAlpha : 0)));
        w.U16(0);
        w.U32(quint32(name.size()));
        w.Bytes(name.constData(), name.size());
        w.CrcSinceMark();
        if (format != pfNone) {
            if (!WritePlane(w, bitmap, BytesPerPixel(format), level, error))
                return false;
            if (alpha && !WritePlane(w, layer.Alpha, 1, level, error))
                return false;
        }
    }
    w.Bytes("QEND", 4);
    // Needed for more than the end tag: the headers of layers without a bitmap stay in the buffer
    // until a chunk is written, and in a stack without any bitmap the whole file is sent here.
    if (!w.Flush()) {
        if (error)
            *error = QStringLiteral("cannot write the file");
        return false;
    }
    return true;
}

bool TLayeredImageFile::Save(const TLayerStack& stack, const QString& path, QString* error, int level) {
    QSaveFile file(path);
    if (!OpenAtomic(file)) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!Save(stack, file, error, level)) {
        // Discards what was written so far, so the target path keeps its old content.
        file.cancelWriting();
        return false;
    }
    // The target is replaced only here. Write errors that showed up late are reported here as
    // well, so the result must be checked even after a successful Save.
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString TLayeredImageFile::ReasonText(const TLayeredImageReason& reason) {
    // The reasons whose text needs no number; those with a version, codec or pixel size have their
    // own case below. A code found in neither place gives an empty text.
    static const std::pair<R::TCode, const char*> plain[] = {
        {R::lrForeign, "not a layered image file"},
        {R::lrNotLayered, "not a layered image file"},
        {R::lrTruncated, "the file is truncated"},
        {R::lrFileHeader, "the file header is damaged"},
        {R::lrRecordMissing, "layer record not found, the file is damaged"},
        {R::lrLayerHeader, "the layer header is damaged"},
        {R::lrFormat, "unknown pixel format or flags"},
        {R::lrSize, "the layer size is out of range"},
        {R::lrPosition, "the layer position is out of range"},
        {R::lrPlaneHeader, "the plane header is damaged"},
        {R::lrPlaneMismatch, "the plane header does not match the layer"},
        {R::lrChunk, "a chunk does not fit the picture"},
        {R::lrPixelsDamaged, "the pixel data is damaged"},
        {R::lrPixelsIncomplete, "the pixel data is incomplete"},
    };
    QString text;
    switch (reason.Code) {
    case R::lrNone:
        return {};
    case R::lrVersion:
        text = QStringLiteral("unsupported layered image format version %1").arg(reason.Value);
        break;
    case R::lrCompression:
        text = QStringLiteral("unknown compression %1").arg(reason.Value);
        break;
    case R::lrBudget:
        text =
            QStringLiteral("the pictures of the file need more memory than the machine has (%1 x %2 pixels)")
                .arg(reason.Width)
                .arg(reason.Height);
        break;
    // The width is 0 when Load caught a std::bad_alloc, which brings no picture size with it.
    case R::lrMemory:
        text =
            reason.Width > 0
                ? QStringLiteral("not enough memory for %1 x %2 pixels").arg(reason.Width).arg(reason.Height)
                : QStringLiteral("not enough memory to load the file");
        break;
    default:
        for (const auto& [code, english] : plain)
            if (code == reason.Code)
                text = QString::fromLatin1(english);
        break;
    }
    if (reason.Layer < 0)
        return text;
    // Gives, for example, "layer 2 alpha: the pixel data is damaged". The last two strings go into
    // one arg call, so a percent sign in the first is not taken for a placeholder.
    return QStringLiteral("layer %1%2: %3")
        .arg(reason.Layer)
        .arg(reason.Alpha ? QStringLiteral(" alpha") : QString(), text);
}

bool TLayeredImageFile::Load(QIODevice& device, TLayerStack& stack, QString* error, const QImage& likeBase,
                             TLayeredImageReason* reason, TPictureBudget* budget) {
    R why;
    // Both kinds of failure end as a reason: a refusal brings its own, while a std::bad_alloc,
    // also one passed on by RunTogether from a worker, becomes lrMemory for the file as a whole.
    // On success the reason is set to lrNone, so a value left from an earlier call does not
    // remain.
    try {
        ReadStack(device, stack, likeBase.isNull() ? nullptr : &likeBase, budget);
        if (reason)
            *reason = why;
        return true;
    } catch (const TLoadError& e) {
        why = e.Reason;
    } catch (const std::bad_alloc&) {
        why.Code = R::lrMemory;
    }
    if (error)
        *error = ReasonText(why);
    if (reason)
        *reason = why;
    return false;
}

bool TLayeredImageFile::Load(const QString& path, TLayerStack& stack, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // Loads without a reference picture and without a budget. The path is put in front of the text
    // the inner call has left in *error.
    if (!Load(file, stack, error)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, *error);
        return false;
    }
    return true;
}
