#include "FrameHunter.h"

#include <cstring>

namespace fanlink {

void buildFrame(const uint8_t* message, std::array<uint8_t, kFrameSize>& out) {
    out[0] = kFrameStart1;
    out[1] = kFrameStart2;
    std::memcpy(out.data() + 2, message, kMessageSize);
    out[kFrameSize - 1] = kFrameEnd;
}

bool FrameHunter::push(uint8_t byte) {
    switch (FState) {
    case State::Hunting:
        if (byte == kFrameStart1)
            FState = State::AfterStart;
        return false;
    case State::AfterStart:
        // Only 0x55 right after 0xAA starts a message; anything else (0xAA too) goes back to hunting.
        if (byte == kFrameStart2) {
            FCount = 0;
            FState = State::InMessage;
        } else {
            FState = State::Hunting;
        }
        return false;
    case State::InMessage:
        FMessage[FCount++] = byte;
        if (FCount == kMessageSize)
            FState = State::ExpectEnd;
        return false;
    case State::ExpectEnd:
        FState = State::Hunting;
        return byte == kFrameEnd; // a wrong trailer drops the message silently
    }
    return false;
}

} // namespace fanlink
