// Fuzz target: the Gerber reader and the renderer behind processGerber, and the one-bit packing of
// what it drew.
#include "Api.h"
#include "FuzzLimits.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    rastra::GerberJob job;
    job.limits = rastrafuzz::smallLimits();
    // The resolution from the last byte, so that the corpus also explores scales.
    job.dpi = size ? 50.0 + 5.0 * data[size - 1] : 300.0;
    rastra::Raster r;
    rastra::Diagnostics diag;
    const int code = rastra::renderGerber(text, job, r, &diag);
    if (code == rastra::kOk &&
        (r.width <= 0 || r.height <= 0 || r.bits.size() != r.words * std::size_t(r.height)))
        __builtin_trap();
    // The one-bit picture handed over holds the raster's ink, packed beside it or in its own rows.
    if (code == rastra::kOk) {
        const std::size_t bytes = (std::size_t(r.width) + 7) / 8;
        std::vector<unsigned char> packed(bytes * std::size_t(r.height));
        rastra::packToMono(r, packed.data(), std::ptrdiff_t(bytes), true);
        std::uint64_t ink = 0;
        for (unsigned char b : packed)
            ink += std::uint64_t(std::popcount(b));
        if (ink != r.countInk())
            __builtin_trap();
        rastra::packToMonoInPlace(r, true);
        for (int y = 0; y < r.height; ++y)
            if (std::memcmp(r.row(y), packed.data() + std::size_t(y) * bytes, bytes) != 0)
                __builtin_trap();
    }
    // Warnings come only beside a success, and only the ones the library defines.
    if ((diag.warnings & ~rastra::kWarnNoEndCode) != 0 || (code != rastra::kOk && diag.warnings != 0))
        __builtin_trap();
    return 0;
}
