#pragma once
// The 67-byte stream frame of the serial and TCP links: 0xAA 0x55, the 64-byte record, 0x55.
// FrameHunter finds frames in a byte stream the way the router's reader does.
#include "emulator/Report.h"

#include <array>
#include <cstdint>

namespace qoremu {

using StreamFrame = std::array<uint8_t, 67>;

StreamFrame encodeFrame(const Report& r);

class FrameHunter {
public:
    // Feeds one byte; true when it completed a frame, which frame() then holds.
    bool feed(uint8_t byte);
    // A pause in the stream: a frame in progress is dropped.
    void reset() { FState = State::Hunting; }
    const Report& frame() const { return FFrame; }

private:
    enum class State { Hunting, AfterHead, InMessage, Trailer };
    State FState = State::Hunting;
    Report FFrame{};
    size_t FCount = 0;
};

} // namespace qoremu
