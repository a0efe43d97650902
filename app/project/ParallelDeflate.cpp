/*
 * Pulls raw bytes from a producer in 4 MiB pieces, compresses a batch of them at once and appends
 * the results in reading order. The calling thread does the reading and appending, and a worker
 * touches just its own piece, so no locks are needed. One piece is held back between batches,
 * because compression must know whether a piece ends the stream.
 */
#include "project/ParallelDeflate.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>
#include <zlib.h>

namespace qor {

namespace {

constexpr qint64 PieceSize = qint64(4) << 20;

struct TPiece {
    std::vector<char> Raw;
    qint64 RawSize = 0;
    std::vector<char> Packed;
    quint32 Crc = 0;
    bool Last = false;
    bool Ok = false;
};

void CompressPiece(TPiece& p, int level);

// Runs on worker threads: nothing may escape, a piece that cannot get its memory fails.
void Compress(TPiece& p, int level) noexcept {
    try {
        CompressPiece(p, level);
    } catch (const std::bad_alloc&) {
        p.Ok = false;
    }
}

void CompressPiece(TPiece& p, int level) {
    z_stream z{};
    p.Ok = false;
    // Negative window bits give raw Deflate; a zlib header and trailer around each piece would
    // break the joined stream.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    // The 16 spare bytes leave room for the sync flush marker, as a single deflate call must take
    // the whole piece.
    p.Packed.resize(deflateBound(&z, uLong(p.RawSize)) + 16);
    z.next_in = reinterpret_cast<Bytef*>(p.Raw.data());
    z.avail_in = uInt(p.RawSize);
    z.next_out = reinterpret_cast<Bytef*>(p.Packed.data());
    z.avail_out = uInt(p.Packed.size());
    const int rc = deflate(&z, p.Last ? Z_FINISH : Z_SYNC_FLUSH);
    p.Ok = p.Last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
    p.Packed.resize(p.Packed.size() - z.avail_out);
    deflateEnd(&z);
    p.Crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(p.Raw.data()), uInt(p.RawSize)));
}

} // namespace

bool DeflateParallel(const TRawProducer& producer, int level, TDeflated& out,
                     const std::function<void(qint64)>& progress) {
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<TPiece> batch(size_t(threads) + 1); // one piece read ahead tells which one is last
    out = TDeflated{};
    out.Crc = quint32(crc32(0, nullptr, 0));
    auto fill = [&](TPiece& p) -> bool {
        p.Raw.resize(size_t(PieceSize));
        p.RawSize = 0;
        // The producer may deliver less than asked, so reading goes on until the piece is full or
        // the data ends. RawSize 0 therefore means nothing is left.
        while (p.RawSize < PieceSize) {
            const qint64 n = producer(p.Raw.data() + p.RawSize, PieceSize - p.RawSize);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            p.RawSize += n;
        }
        return true;
    };
    // batch.back() holds the piece read ahead.
    if (!fill(batch.back()))
        return false;
    bool end = batch.back().RawSize == 0;
    if (end) { // an empty member is one final empty block
        batch[0] = TPiece{};
        batch[0].Last = true;
        Compress(batch[0], level);
        out.Data = QByteArray(batch[0].Packed.data(), qsizetype(batch[0].Packed.size()));
        return batch[0].Ok;
    }
    while (!end) {
        int count = 0;
        while (count < threads && !end) {
            // With 10 MiB and four threads, the slots get 4, 4 and 2 MiB; the next read gives 0,
            // so the third is marked Last and count is 3.
            std::swap(batch[size_t(count)], batch.back());
            if (!fill(batch.back()))
                return false;
            end = batch.back().RawSize == 0;
            batch[size_t(count)].Last = end;
            ++count;
        }
        std::vector<std::thread> workers;
        for (int i = 1; i < count; ++i) {
            try {
                workers.emplace_back(Compress, std::ref(batch[size_t(i)]), level);
            } catch (const std::system_error&) {
                Compress(batch[size_t(i)], level);
            }
        }
        Compress(batch[0], level);
        // Joining comes before the first look at Ok, and before any return that would destroy a
        // running thread.
        for (auto& w : workers)
            w.join();
        for (int i = 0; i < count; ++i) {
            const TPiece& p = batch[size_t(i)];
            if (!p.Ok)
                return false;
            out.Data.append(p.Packed.data(), qsizetype(p.Packed.size()));
            // Combining needs the raw length of the appended piece, so the order must match that
            // of the data.
            out.Crc = quint32(crc32_combine(out.Crc, p.Crc, z_off_t(p.RawSize)));
            out.RawSize += p.RawSize;
        }
        if (progress)
            progress(out.RawSize);
    }
    return true;
}

} // namespace qor
