// The frame hunter: which byte streams yield messages, and how a read time-out drops a partial frame.
#include "FrameHunter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fanlink;

namespace {

using Bytes = std::vector<uint8_t>;

// Since 13 is odd, the 64 products differ in their low eight bits, so no byte value occurs twice
// in a message and a shifted or lost byte shows. msg(1) starts 1, 12, 27.
Bytes msg(uint8_t seed) {
    Bytes m(64);
    for (std::size_t i = 0; i < 64; ++i)
        m[i] = static_cast<uint8_t>(seed ^ (i * 13));
    return m;
}

// Two start bytes, 64 message bytes and the trailer make 67. Another trailer value builds a frame
// that the hunter must drop.
Bytes frameOf(const Bytes& m, uint8_t trailer = 0x55) {
    Bytes f{0xAA, 0x55};
    f.insert(f.end(), m.begin(), m.end());
    f.push_back(trailer);
    return f;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds the stream; a byte value of -1 in the schedule stands for a read time-out.
std::vector<Bytes> run(const std::vector<int>& stream) {
    // One hunter takes the whole stream, so a partial frame carries over from byte to byte until
    // reset() drops it. When push() returns true a frame is complete, and its message is copied
    // out before the next byte goes in.
    FrameHunter h;
    std::vector<Bytes> out;
    for (int v : stream) {
        if (v < 0) {
            h.reset();
            continue;
        }
        if (h.push(static_cast<uint8_t>(v)))
            out.emplace_back(h.message(), h.message() + kMessageSize);
    }
    return out;
}

// Widened to int so that -1 can be added as a time-out without being mistaken for the byte 0xFF.
std::vector<int> ints(const Bytes& b) {
    return std::vector<int>(b.begin(), b.end());
}

TEST(FanlinkFrameHunter, Streams) {
    const Bytes a = msg(1), b = msg(2);
    // A message that itself contains the start bytes and the trailer value.
    Bytes tricky(64, 0xAA);
    // The frame now reads AA 55 AA 55 and so on up to 55 55, so restarting at the inner pair or
    // ending at the first 55 would cut the message wrongly.
    tricky[1] = 0x55;
    tricky[63] = 0x55;
    const Bytes whole = frameOf(a);
    // The cut after 30 bytes falls inside the message: the start bytes and 28 message bytes come
    // before it, 36 message bytes and the trailer after it.
    const Bytes half1(whole.begin(), whole.begin() + 30);
    const Bytes half2(whole.begin() + 30, whole.end());
    struct Case {
        std::string name;
        std::vector<int> stream;
        std::vector<Bytes> expected;
    };
    std::vector<int> withTimeout = ints(half1);
    withTimeout.push_back(-1);
    const auto tail = ints(half2);
    withTimeout.insert(withTimeout.end(), tail.begin(), tail.end());
    std::vector<int> timeoutBetween = ints(frameOf(a));
    timeoutBetween.push_back(-1);
    const auto second = ints(frameOf(b));
    timeoutBetween.insert(timeoutBetween.end(), second.begin(), second.end());

    // In the AA AA 55 row the stray AA takes the frame's own AA as its second byte. That fails,
    // the search begins anew behind it, and the 55 that follows starts nothing.
    const std::vector<Case> cases = {
        {"one frame", ints(frameOf(a)), {a}},
        {"two frames back to back", ints(cat({frameOf(a), frameOf(b)})), {a, b}},
        {"garbage before", ints(cat({Bytes{0x00, 0x55, 0x13, 0xAA, 0x00}, frameOf(a)})), {a}},
        {"start bytes inside the message", ints(frameOf(tricky)), {tricky}},
        {"AA AA 55 is no start at the second AA", ints(cat({Bytes{0xAA}, frameOf(a)})), {}},
        {"wrong trailer dropped, next frame found", ints(cat({frameOf(a, 0x56), frameOf(b)})), {b}},
        {"trailer 0xAA dropped", ints(frameOf(a, 0xAA)), {}},
        {"truncated frame", ints(half1), {}},
        {"time-out inside a frame drops it", withTimeout, {}},
        {"time-out between frames is harmless", timeoutBetween, {a, b}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.stream), c.expected);
    }
}

TEST(FanlinkFrameHunter, FeedMatchesBytewise) {
    // The loose 0xAA spoils the first frame and the trailer 0 the second, which leaves msg(9) to
    // be found.
    const Bytes stream = cat({Bytes{1, 2, 0xAA}, frameOf(msg(7)), frameOf(msg(8), 0), frameOf(msg(9))});
    FrameHunter h;
    std::vector<Bytes> out;
    h.feed(stream.data(), stream.size(), [&](const uint8_t* m) { out.emplace_back(m, m + kMessageSize); });
    EXPECT_EQ(out, run(ints(stream)));
    // Without this, two empty results would also count as a match.
    EXPECT_FALSE(out.empty());
}

TEST(FanlinkFrameHunter, BuildFrame) {
    const Bytes m = msg(3);
    std::array<uint8_t, kFrameSize> f;
    buildFrame(m.data(), f);
    EXPECT_EQ(Bytes(f.begin(), f.end()), frameOf(m));
}

} // namespace
