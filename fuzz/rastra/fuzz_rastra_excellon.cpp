// Fuzz target: the Excellon reader and the renderer behind processExcellon.
#include "Api.h"
#include "FuzzLimits.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    rastra::ExcellonJob job;
    job.limits = rastrafuzz::smallLimits();
    const std::uint8_t last = size ? data[size - 1] : 0;
    job.dpi = 50.0 + 5.0 * last;
    job.borderPixels = last & 7;
    job.options.uniform = (last & 8) != 0;
    job.options.uniformDiameterMm = 0.3;
    job.options.defaultMetric = (last & 16) != 0;
    rastra::Raster r;
    rastra::ExcellonCounts counts;
    rastra::Diagnostics diag;
    const int code = rastra::renderExcellon(text, job, r, counts, &diag);
    if (code == rastra::kOk && (r.width <= 0 || r.height <= 0 || counts.holes() < 0))
        __builtin_trap();
    // Warnings come only beside a success, and only the ones the library defines.
    if ((diag.warnings & ~rastra::kWarnNoEndCode) != 0 || (code != rastra::kOk && diag.warnings != 0))
        __builtin_trap();
    return 0;
}
