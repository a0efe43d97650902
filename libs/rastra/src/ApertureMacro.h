#pragma once
// Aperture macros: the statements of an AM definition ($n variables, primitives) evaluated with the
// parameters of an aperture that uses the macro, into the flash shape, in millimetres.
#include "Raster.h"

#include <functional>
#include <string>
#include <vector>

namespace rastra {

// The flash shape of a macro aperture: the statements in order, $1, $2, ... set from params; u
// converts file units to millimetres, curves are flattened within tolMm. onPrimitive sees every
// primitive before it is kept (the reader counts them against its memory limit). Throws ReadFailure
// on a bad statement.
Shape evalMacro(const std::vector<std::string>& stmts, const std::vector<double>& params, double u,
                double tolMm, const std::function<void(const Shape&)>& onPrimitive);

// One macro primitive (circle 1, vector line 2/20, centre line 21, lower-left line 22, outline 4,
// polygon 5, moire 6, thermal 7) from its evaluated parameters `a`, in file units times u; curves are
// flattened within tolMm. `dark` tells whether it adds or clears. Throws ReadFailure on a bad
// parameter list or an unknown primitive.
void macroPrimitive(int code, const std::vector<double>& a, double u, double tolMm, Shape& s, bool& dark);

} // namespace rastra
