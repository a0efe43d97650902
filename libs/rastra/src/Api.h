#pragma once
// The C++ face of the rasteriser: what the exported C functions do, with the options spelled out, for
// the tests, the fuzzers and the benchmark helpers.
#include "Excellon.h"
#include "Gerber.h"
#include "Raster.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace rastra {

struct GerberJob {
    double dpi = 1000;
    double scaleX = 1.0;
    double scaleY = 1.0;
    Limits limits;
};

struct ExcellonJob {
    double dpi = 1000;
    double scaleX = 1.0;
    double scaleY = 1.0;
    int borderPixels = 0;
    bool invert = false; // holes white on black
    ExcellonOptions options;
    Limits limits;
};

struct Diagnostics {
    int line = 0;
    std::string message;
    int warnings = 0; // Warning bits of a render that succeeded
};

// Reads a whole file; kOk, kCannotOpen, or kMemoryLimit when it is larger than limits.maxInputBytes.
int readFileText(const std::string& path, const Limits& limits, std::string& out);

// Text to raster. The result is kOk or the code of the first failure. `admit` (see render) sees the
// picture's size before its memory is taken.
int renderGerber(std::string_view text, const GerberJob& job, Raster& out, Diagnostics* diag = nullptr,
                 const Admit& admit = {});
int renderExcellon(std::string_view text, const ExcellonJob& job, Raster& out, ExcellonCounts& counts,
                   Diagnostics* diag = nullptr, const Admit& admit = {});

// Where a render to memory puts its picture: asked once for width x height pixels, after every limit
// passed and before the renderer takes memory of its own; returns the top row and sets the row stride,
// or returns null to refuse the picture (the render then ends with kMemoryLimit).
using PictureBuffer = std::function<unsigned char*(int width, int height, std::ptrdiff_t& stride)>;

// How a picture in memory holds its pixels: a byte each (0 and 255), or one bit each (packToMono, 0 for
// the byte 0 and 1 for 255).
enum class Depth { kGrey8, kMono };

// File to bitmap file, as the exported functions do.
int gerberToBmp(const std::string& input, const std::string& output, const GerberJob& job, int& offsetX,
                int& offsetY, Diagnostics* diag = nullptr);
int excellonToBmp(const std::string& input, const std::string& output, const ExcellonJob& job, int& holes,
                  int& offsetX, int& offsetY, Diagnostics* diag = nullptr);

// File to a picture in the caller's memory (ink 0 on 255, or inverted for Excellon), 8-bit grey or one
// bit a pixel.
int gerberToBuffer(const std::string& input, const GerberJob& job, const PictureBuffer& buffer, int& offsetX,
                   int& offsetY, Diagnostics* diag = nullptr, Depth depth = Depth::kGrey8);
int excellonToBuffer(const std::string& input, const ExcellonJob& job, const PictureBuffer& buffer,
                     int& holes, int& offsetX, int& offsetY, Diagnostics* diag = nullptr,
                     Depth depth = Depth::kGrey8);

} // namespace rastra
