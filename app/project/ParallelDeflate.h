#pragma once
// One raw Deflate stream built from independently compressed pieces on several threads (each piece
// ends on a byte boundary with a sync flush, the last one finishes the stream), with the CRC-32 and
// size of the raw data: what a ZIP member needs to be stored already compressed.
#include <QByteArray>
#include <functional>

namespace qor {

struct TDeflated {
    QByteArray Data;    // raw Deflate stream
    quint32 Crc = 0;    // CRC-32 of the raw bytes
    qint64 RawSize = 0; // raw bytes
};

// Fills buffer with up to size raw bytes; returns how many (0 at the end), or -1 on failure.
using TRawProducer = std::function<qint64(char* buffer, qint64 size)>;

// Compresses everything producer gives. progress (may be empty) gets the raw bytes done so far.
bool DeflateParallel(const TRawProducer& producer, int level, TDeflated& out,
                     const std::function<void(qint64)>& progress = {});

} // namespace qor
