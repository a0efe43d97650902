#pragma once
// Windows bitmap output: 8 bits per pixel with a 256-entry grey palette, rows stored bottom-up as the
// format's default, resolution recorded in pixels per metre.
#include "Raster.h"

#include <string>

namespace rastra {

// Writes the raster as an 8-bit grey BMP: ink black (0) on white (255), or white on black when `invert`.
// Returns kOk or kOutputError (a partly written file is removed).
int writeBmp(const Raster& r, const std::string& path, double dpi, bool invert);

} // namespace rastra
