// Fuzz target: the Gerber reader and the renderer behind processGerber.
#include "Api.h"
#include "FuzzLimits.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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
    // Warnings come only beside a success, and only the ones the library defines.
    if ((diag.warnings & ~rastra::kWarnNoEndCode) != 0 || (code != rastra::kOk && diag.warnings != 0))
        __builtin_trap();
    return 0;
}
