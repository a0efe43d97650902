#pragma once
// Reader of Gerber RS-274X files (Ucamco Gerber Layer Format, 2017 and later revisions, with the common
// deprecated codes) into an Artwork in output pixel units.
#include "MacroExpression.h"
#include "Raster.h"

#include <string>
#include <string_view>
#include <vector>

namespace rastra {

struct ReadOptions {
    double pixelsPerMm = 1.0; // output resolution
    double scaleX = 1.0;      // extra drawing scale, 1 = true size
    double scaleY = 1.0;
    double tolerancePx = 0.05; // arcs are flattened within this distance, in output pixels
    Limits limits;
};

struct ReadResult {
    int code = kOk;       // kOk, kGerberError / kExcellonError, kMemoryLimit
    int line = 0;         // line of the input where reading stopped with an error
    std::string message;  // what went wrong, for tests and logs
    bool endCode = false; // the file's end code (Gerber M02/M00, Excellon M30/M00) was reached
};

ReadResult readGerber(std::string_view text, const ReadOptions& opt, Artwork& art);

} // namespace rastra
