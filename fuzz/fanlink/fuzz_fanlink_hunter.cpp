// Frame hunter fuzz target: arbitrary byte streams cut into arbitrary reads with time-outs between some
// of them. Every delivered message must sit between a real frame start and trailer in the stream, and
// block feeding must agree with byte-by-byte feeding.
#include "FrameHunter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fanlink;
    if (size < 2)
        return 0;
    const std::size_t chunk = std::size_t(data[0] % 97) + 1; // read size
    const bool timeouts = data[1] & 1;                       // a time-out after every read
    data += 2;
    size -= 2;

    FrameHunter blockwise;
    FrameHunter bytewise;
    std::vector<std::size_t> ends; // stream index of the trailer of each delivered frame
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t n = std::min(chunk, size - pos);
        std::size_t i = pos;
        std::vector<const uint8_t*> fromBlock;
        blockwise.feed(data + pos, n, [&](const uint8_t* m) { fromBlock.push_back(m); });
        std::size_t k = 0;
        for (; i < pos + n; ++i) {
            if (bytewise.push(data[i])) {
                if (k >= fromBlock.size() ||
                    std::memcmp(bytewise.message(), data + i - kMessageSize, kMessageSize) != 0)
                    std::abort();
                ++k;
                ends.push_back(i);
            }
        }
        if (k != fromBlock.size())
            std::abort();
        pos += n;
        if (timeouts) {
            blockwise.reset();
            bytewise.reset();
        }
    }
    for (std::size_t e : ends)
        if (e < kFrameSize - 1 || data[e] != kFrameEnd || data[e - kMessageSize - 1] != kFrameStart2 ||
            data[e - kMessageSize - 2] != kFrameStart1)
            std::abort();
    return 0;
}
