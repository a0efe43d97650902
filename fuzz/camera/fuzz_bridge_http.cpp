// The camera bridge's HTTP framing, both ways: any bytes as a request head the server reads, and as an
// answer the client reads, fed in pieces whose sizes the input chooses, then the close.
#include "bridge/BridgeHttp.h"
#include "camera/BridgeHttpClient.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    qorbridge::THttpLimits limits;
    limits.MaxUri = 256;
    limits.MaxHead = 1024;
    (void)qorbridge::ParseRequestHead(bytes, limits);

    qor::TAnswerReader answer(4096);
    size_t at = 0;
    unsigned piece = size ? data[0] : 1;
    while (at < size && answer.State() == qor::TAnswerReader::TState::sMore) {
        const size_t n = std::min<size_t>(size - at, 1 + piece % 97);
        answer.Feed(bytes.data() + at, n);
        piece = piece * 33 + n;
        at += n;
    }
    answer.Closed();
    if (answer.State() == qor::TAnswerReader::TState::sDone && answer.Body().size() > 4096)
        __builtin_trap(); // the cap was not kept
    return 0;
}
