// Finds 67-byte stream frames (0xAA 0x55, 64 message bytes, 0x55) in a byte stream, one byte at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fanlink {

inline constexpr std::size_t kMessageSize = 64;
inline constexpr std::size_t kFrameSize = kMessageSize + 3;
inline constexpr uint8_t kFrameStart1 = 0xAA;
inline constexpr uint8_t kFrameStart2 = 0x55;
inline constexpr uint8_t kFrameEnd = 0x55;

// Writes the frame of one 64-byte message into out.
void buildFrame(const uint8_t* message, std::array<uint8_t, kFrameSize>& out);

class FrameHunter {
public:
    enum class State { Hunting, AfterStart, InMessage, ExpectEnd };

    // Takes one byte; returns true when it completed a frame, whose message is then in message().
    bool push(uint8_t byte);
    // A read time-out: whatever was collected is dropped.
    void reset() { FState = State::Hunting; }

    // Feeds a block of bytes and calls onFrame(message) for every completed frame.
    template <class F>
    void feed(const uint8_t* data, std::size_t size, F&& onFrame) {
        for (std::size_t i = 0; i < size; ++i)
            if (push(data[i]))
                onFrame(FMessage.data());
    }

    const uint8_t* message() const { return FMessage.data(); }
    State state() const { return FState; }

private:
    State FState = State::Hunting;
    std::size_t FCount = 0;
    std::array<uint8_t, kMessageSize> FMessage{};
};

} // namespace fanlink
