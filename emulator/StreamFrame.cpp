/*
 * Wraps a record in its stream frame and recovers records from a byte stream with a four-state
 * machine that takes one byte per call.
 */
#include "emulator/StreamFrame.h"

#include "qor_protocol.h"

#include <algorithm>

namespace qoremu {

StreamFrame encodeFrame(const Report& r) {
    StreamFrame f{};
    f[0] = QOR_FRAME_HEAD0;
    f[1] = QOR_FRAME_HEAD1;
    std::copy(r.begin(), r.end(), f.begin() + 2);
    f[66] = QOR_FRAME_TRAILER;
    return f;
}

bool FrameHunter::feed(uint8_t byte) {
    switch (FState) {
    case State::Hunting:
        if (byte == QOR_FRAME_HEAD0) {
            FState = State::AfterHead;
        }
        return false;
    case State::AfterHead:
        if (byte == QOR_FRAME_HEAD1) {
            FState = State::InMessage;
            FCount = 0;
        } else {
            FState = State::Hunting;
        }
        return false;
    case State::InMessage:
        FFrame[FCount++] = byte;
        if (FCount == FFrame.size()) {
            FState = State::Trailer;
        }
        return false;
    case State::Trailer:
        // The hunt restarts whatever this byte is. A wrong trailer leaves the 64 bytes in FFrame
        // but does not report them, so frame() counts only after feed() returned true.
        FState = State::Hunting;
        return byte == QOR_FRAME_TRAILER;
    }
    return false;
}

} // namespace qoremu
