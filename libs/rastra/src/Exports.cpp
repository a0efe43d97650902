// The exported C functions: argument checks, then the C++ pipeline of Api.h, with every exception
// turned into a result code at the boundary.
#include "rastra/rastra.h"

#include "Api.h"

#include <cmath>
#include <exception>
#include <new>
#include <string>

namespace {

// Both limits are themselves accepted. NaN and infinity fail the finite test, so neither can reach
// a job.
bool validDpi(double dpi) {
    return std::isfinite(dpi) && dpi >= RASTRA_MIN_DPI && dpi <= RASTRA_MAX_DPI;
}
// Accepts 0.001 to 1000 inclusive. Zero and negative factors fail, so a scale can neither collapse
// nor mirror the picture.
bool validScale(double s) {
    return std::isfinite(s) && s >= 0.001 && s <= 1000.0;
}
// Looks only at the pointer and the first character: null and empty paths fail here, while a path
// to a file that does not exist passes on to the pipeline.
bool validPath(const char* p) {
    return p != nullptr && p[0] != '\0';
}

// Runs f at once and converts its result to int32_t. std::bad_alloc is caught ahead of the
// catch-all to keep its own code; anything else thrown, std::length_error for example, becomes
// kUnknownError. A C caller could not handle a C++ exception.
template <class F>
int32_t guarded(F&& f) {
    try {
        return static_cast<int32_t>(f());
    } catch (const std::bad_alloc&) {
        return rastra::kMemoryLimit;
    } catch (...) {
        return rastra::kUnknownError;
    }
}

// Where a picture goes: a bitmap file, or the caller's memory through its buffer function.
struct Target {
    // Used only when buffer is null.
    const char* outputPath = nullptr;
    // Selects the mode: when it is set, the picture goes to memory and outputPath is ignored.
    RastraPictureBuffer buffer = nullptr;
    // Handed back unchanged as the first argument of buffer, so a caller can find its own state
    // there.
    void* context = nullptr;
    // Takes effect in buffer mode only; the calls that write a bitmap file are not given it.
    rastra::Depth depth = rastra::Depth::kGrey8;

    bool valid() const { return buffer ? true : validPath(outputPath); }
    // Adapts the C callback to the pipeline's PictureBuffer type. The lambda holds this, not a
    // copy, so the Target must outlive every use of the result; the temporaries made by the
    // callers below live until the export call returns.
    rastra::PictureBuffer picture() const {
        return [this](int width, int height, std::ptrdiff_t& stride) -> unsigned char* {
            // Starts at 0 so that a callback which sets no row size yields a stride of 0, not an
            // indeterminate value.
            int64_t rowBytes = 0;
            unsigned char* p = buffer(context, width, height, &rowBytes);
            stride = static_cast<std::ptrdiff_t>(rowBytes);
            return p;
        };
    }
};

// Common path of the Gerber entry points, for file and memory output alike. The checks run before
// guarded, so a bad argument returns kBadArguments without a job being built. warnings may be
// null; offsetX and offsetY may not.
int32_t gerberExport(double dpi, int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4,
                     int32_t reserved5, int32_t reserved6, int32_t reserved7, double scaleX, double scaleY,
                     const Target& target, const char* inputPath, int32_t* offsetX, int32_t* offsetY,
                     int32_t* warnings) {
    // Outputs are cleared before the checks, each behind its own null test, so a rejected or
    // failed run leaves zeros in them, not values from an earlier call.
    if (warnings)
        *warnings = 0;
    if (offsetX)
        *offsetX = 0;
    if (offsetY)
        *offsetY = 0;
    if (!validDpi(dpi) || !validScale(scaleX) || !validScale(scaleY) || !target.valid() ||
        !validPath(inputPath) || !offsetX || !offsetY)
        return rastra::kBadArguments;
    // A nonzero reserved argument is refused, not ignored.
    if (reserved1 || reserved2 || reserved3 || reserved4 || reserved5 || reserved6 || reserved7)
        return rastra::kBadArguments;
    return guarded([&] {
        rastra::GerberJob job;
        job.dpi = dpi;
        job.scaleX = scaleX;
        job.scaleY = scaleY;
        // Results land in locals first, so the caller's variables receive them only after success.
        int ox = 0, oy = 0;
        rastra::Diagnostics diag;
        // Both routes fill the same ox, oy and diag; only the buffer route carries a depth.
        const int code =
            target.buffer
                ? rastra::gerberToBuffer(inputPath, job, target.picture(), ox, oy, &diag, target.depth)
                : rastra::gerberToBmp(inputPath, target.outputPath, job, ox, oy, &diag);
        // On any other code, or when an exception leaves the lambda, the zeros written at the top
        // stand, the warning count included.
        if (code == rastra::kOk) {
            *offsetX = ox;
            *offsetY = oy;
            if (warnings)
                *warnings = diag.warnings;
        }
        return code;
    });
}

// Drill counterpart of gerberExport with the same order: clear the outputs, check the arguments,
// run the job, publish on success. holeCount is required like the offsets, while warnings may be
// null.
int32_t excellonExport(double dpi, int32_t metricFormat, double borderPixels, int32_t invertPolarity,
                       double diameterAllowanceMm, double scaleX, double scaleY, int32_t uniformDrills,
                       int32_t uniformDiameterInMm, double uniformDiameter, const Target& target,
                       const char* inputPath, int32_t* holeCount, int32_t* offsetX, int32_t* offsetY,
                       int32_t* warnings) {
    if (warnings)
        *warnings = 0;
    if (holeCount)
        *holeCount = 0;
    if (offsetX)
        *offsetX = 0;
    if (offsetY)
        *offsetY = 0;
    if (!validDpi(dpi) || !validScale(scaleX) || !validScale(scaleY) || !target.valid() ||
        !validPath(inputPath) || !holeCount || !offsetX || !offsetY)
        return rastra::kBadArguments;
    // The range is checked on the double because the value is later rounded to an int: 100000
    // fits, whereas NaN or a huge number has no int value.
    if (!std::isfinite(borderPixels) || borderPixels < 0 || borderPixels > 100000)
        return rastra::kBadArguments;
    // The allowance may shrink or widen tools, so its size is limited to 1000 mm in either
    // direction.
    if (!std::isfinite(diameterAllowanceMm) || std::fabs(diameterAllowanceMm) > 1000)
        return rastra::kBadArguments;
    // Stays 0 when uniformDrills is 0; uniformDiameter is then not checked at all, so its value
    // does not matter.
    double uniformMm = 0;
    if (uniformDrills) {
        // Converted to millimetres before the upper limit is tested: 0.02 inch becomes 0.508 mm
        // and passes, 40 inches becomes 1016 mm and is refused.
        uniformMm = uniformDiameterInMm ? uniformDiameter : uniformDiameter * 25.4;
        if (!std::isfinite(uniformDiameter) || !(uniformDiameter > 0) || !(uniformMm <= 1000))
            return rastra::kBadArguments;
    }
    return guarded([&] {
        rastra::ExcellonJob job;
        job.dpi = dpi;
        job.scaleX = scaleX;
        job.scaleY = scaleY;
        // Rounds to the nearest whole pixel with halves going up: 2.4 gives 2 and 2.5 gives 3.
        job.borderPixels = static_cast<int>(std::lround(borderPixels));
        // Integer flags from the C interface count as true for any nonzero value, here and in the
        // two flags below.
        job.invert = invertPolarity != 0;
        job.options.defaultMetric = metricFormat != 0;
        job.options.diameterAllowanceMm = diameterAllowanceMm;
        job.options.uniform = uniformDrills != 0;
        // Replaces the 0.5 mm default of ExcellonOptions even with uniform off, when it stores 0.
        job.options.uniformDiameterMm = uniformMm;
        int holes = 0, ox = 0, oy = 0;
        rastra::Diagnostics diag;
        const int code = target.buffer
                             ? rastra::excellonToBuffer(inputPath, job, target.picture(), holes, ox, oy,
                                                        &diag, target.depth)
                             : rastra::excellonToBmp(inputPath, target.outputPath, job, holes, ox, oy, &diag);
        // The hole count is published together with the offsets and only on kOk, so a nonzero
        // count implies that the run succeeded.
        if (code == rastra::kOk) {
            *holeCount = holes;
            *offsetX = ox;
            *offsetY = oy;
            if (warnings)
                *warnings = diag.warnings;
        }
        return code;
    });
}

} // namespace

// Naming only outputPath leaves the Target's buffer null, which selects the file route. The final
// nullptr drops the warning count.
extern "C" RASTRA_API int32_t processGerber(double dpi, int32_t reserved1, int32_t reserved2,
                                            int32_t reserved3, int32_t reserved4, int32_t reserved5,
                                            int32_t reserved6, int32_t reserved7, double scaleX,
                                            double scaleY, const char* outputPath, const char* inputPath,
                                            int32_t* offsetX, int32_t* offsetY) {
    return gerberExport(dpi, reserved1, reserved2, reserved3, reserved4, reserved5, reserved6, reserved7,
                        scaleX, scaleY, Target{outputPath}, inputPath, offsetX, offsetY, nullptr);
}

// Same run as processGerber, but the warning count reaches the caller when warnings is not null.
extern "C" RASTRA_API int32_t processGerberEx(double dpi, int32_t reserved1, int32_t reserved2,
                                              int32_t reserved3, int32_t reserved4, int32_t reserved5,
                                              int32_t reserved6, int32_t reserved7, double scaleX,
                                              double scaleY, const char* outputPath, const char* inputPath,
                                              int32_t* offsetX, int32_t* offsetY, int32_t* warnings) {
    return gerberExport(dpi, reserved1, reserved2, reserved3, reserved4, reserved5, reserved6, reserved7,
                        scaleX, scaleY, Target{outputPath}, inputPath, offsetX, offsetY, warnings);
}

// File output for drill data. A caller that needs the warning count has to use processExcellonEx,
// since nullptr is passed for it here.
extern "C" RASTRA_API int32_t processExcellon(double dpi, int32_t metricFormat, double borderPixels,
                                              int32_t invertPolarity, double diameterAllowanceMm,
                                              double scaleX, double scaleY, int32_t uniformDrills,
                                              int32_t uniformDiameterInMm, double uniformDiameter,
                                              const char* outputPath, const char* inputPath,
                                              int32_t* holeCount, int32_t* offsetX, int32_t* offsetY) {
    return excellonExport(dpi, metricFormat, borderPixels, invertPolarity, diameterAllowanceMm, scaleX,
                          scaleY, uniformDrills, uniformDiameterInMm, uniformDiameter, Target{outputPath},
                          inputPath, holeCount, offsetX, offsetY, nullptr);
}

// Differs from processExcellon only in forwarding warnings, which may be null.
extern "C" RASTRA_API int32_t processExcellonEx(double dpi, int32_t metricFormat, double borderPixels,
                                                int32_t invertPolarity, double diameterAllowanceMm,
                                                double scaleX, double scaleY, int32_t uniformDrills,
                                                int32_t uniformDiameterInMm, double uniformDiameter,
                                                const char* outputPath, const char* inputPath,
                                                int32_t* holeCount, int32_t* offsetX, int32_t* offsetY,
                                                int32_t* warnings) {
    return excellonExport(dpi, metricFormat, borderPixels, invertPolarity, diameterAllowanceMm, scaleX,
                          scaleY, uniformDrills, uniformDiameterInMm, uniformDiameter, Target{outputPath},
                          inputPath, holeCount, offsetX, offsetY, warnings);
}

namespace {

// Builds a buffer-mode Target for both Gerber memory entry points, which differ only in depth. The
// seven zeros satisfy the reserved-argument check.
int32_t gerberToMemory(double dpi, double scaleX, double scaleY, const char* inputPath,
                       RastraPictureBuffer buffer, void* context, rastra::Depth depth, int32_t* offsetX,
                       int32_t* offsetY, int32_t* warnings) {
    // Tested here because a null buffer would turn the Target into a file target. This return
    // comes before gerberExport, so the outputs are not touched.
    if (!buffer)
        return rastra::kBadArguments;
    return gerberExport(dpi, 0, 0, 0, 0, 0, 0, 0, scaleX, scaleY, Target{nullptr, buffer, context, depth},
                        inputPath, offsetX, offsetY, warnings);
}

// Drill version of gerberToMemory. Only the buffer is tested here; the other arguments are checked
// in excellonExport.
int32_t excellonToMemory(double dpi, int32_t metricFormat, double borderPixels, int32_t invertPolarity,
                         double diameterAllowanceMm, double scaleX, double scaleY, int32_t uniformDrills,
                         int32_t uniformDiameterInMm, double uniformDiameter, const char* inputPath,
                         RastraPictureBuffer buffer, void* context, rastra::Depth depth, int32_t* holeCount,
                         int32_t* offsetX, int32_t* offsetY, int32_t* warnings) {
    if (!buffer)
        return rastra::kBadArguments;
    return excellonExport(dpi, metricFormat, borderPixels, invertPolarity, diameterAllowanceMm, scaleX,
                          scaleY, uniformDrills, uniformDiameterInMm, uniformDiameter,
                          Target{nullptr, buffer, context, depth}, inputPath, holeCount, offsetX, offsetY,
                          warnings);
}

} // namespace

// Grey output: the depth is fixed here. The callback is told the picture's size and supplies the
// memory and its row size.
extern "C" RASTRA_API int32_t processGerberToBuffer(double dpi, double scaleX, double scaleY,
                                                    const char* inputPath, RastraPictureBuffer buffer,
                                                    void* context, int32_t* offsetX, int32_t* offsetY,
                                                    int32_t* warnings) {
    return gerberToMemory(dpi, scaleX, scaleY, inputPath, buffer, context, rastra::Depth::kGrey8, offsetX,
                          offsetY, warnings);
}

// Grey drill output into the caller's memory; holeCount and both offsets are required, as in the
// file functions.
extern "C" RASTRA_API int32_t processExcellonToBuffer(double dpi, int32_t metricFormat, double borderPixels,
                                                      int32_t invertPolarity, double diameterAllowanceMm,
                                                      double scaleX, double scaleY, int32_t uniformDrills,
                                                      int32_t uniformDiameterInMm, double uniformDiameter,
                                                      const char* inputPath, RastraPictureBuffer buffer,
                                                      void* context, int32_t* holeCount, int32_t* offsetX,
                                                      int32_t* offsetY, int32_t* warnings) {
    return excellonToMemory(dpi, metricFormat, borderPixels, invertPolarity, diameterAllowanceMm, scaleX,
                            scaleY, uniformDrills, uniformDiameterInMm, uniformDiameter, inputPath, buffer,
                            context, rastra::Depth::kGrey8, holeCount, offsetX, offsetY, warnings);
}

// Takes the same route as processGerberToBuffer; the kMono depth is the one difference.
extern "C" RASTRA_API int32_t processGerberToMonoBuffer(double dpi, double scaleX, double scaleY,
                                                        const char* inputPath, RastraPictureBuffer buffer,
                                                        void* context, int32_t* offsetX, int32_t* offsetY,
                                                        int32_t* warnings) {
    return gerberToMemory(dpi, scaleX, scaleY, inputPath, buffer, context, rastra::Depth::kMono, offsetX,
                          offsetY, warnings);
}

// Matches processExcellonToBuffer except for kMono. A check meant for all four drill entry points
// belongs in excellonExport, which they share.
extern "C" RASTRA_API int32_t processExcellonToMonoBuffer(
    double dpi, int32_t metricFormat, double borderPixels, int32_t invertPolarity, double diameterAllowanceMm,
    double scaleX, double scaleY, int32_t uniformDrills, int32_t uniformDiameterInMm, double uniformDiameter,
    const char* inputPath, RastraPictureBuffer buffer, void* context, int32_t* holeCount, int32_t* offsetX,
    int32_t* offsetY, int32_t* warnings) {
    return excellonToMemory(dpi, metricFormat, borderPixels, invertPolarity, diameterAllowanceMm, scaleX,
                            scaleY, uniformDrills, uniformDiameterInMm, uniformDiameter, inputPath, buffer,
                            context, rastra::Depth::kMono, holeCount, offsetX, offsetY, warnings);
}
