// Feeds arbitrary bytes to the detector as a model file, then searches a small frame.
// Invariants: no crash; the message is terminated and either says the model is ready or keeps the
// stub's text; without a ready model the searches find nothing; Count never exceeds MaxCount.
#include "ocelle/Ocelle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char path[] = "/tmp/fuzz_ocelle_model_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    const bool written = size == 0 || write(fd, data, size) == ssize_t(size);
    close(fd);
    if (written) {
        char message[512];
        std::memset(message, '#', sizeof message);
        InitDeepEngine(path, message, int32_t(sizeof message));
        if (std::memchr(message, 0, sizeof message) == nullptr)
            std::abort();
        const std::string text = message;
        const bool ready = text.find(", ready.") != std::string::npos;
        if (!ready && text.find("STUB: Logic disabled. Pure DLL mode.") == std::string::npos)
            std::abort();
        std::vector<uint8_t> frame(64 * 48 * 3, 0x60);
        THoleDetection records[4];
        int32_t count = -1;
        DeepSearchAll(frame.data(), 64, 48, 64 * 3, 0.01, 4, records, &count);
        if (count < 0 || count > 4 || (!ready && count != 0))
            std::abort();
    }
    unlink(path);
    return 0;
}
