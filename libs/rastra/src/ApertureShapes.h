#pragma once
// Flash shapes of the Gerber apertures: the standard rectangle, obround and regular polygon, and the
// primitives of aperture macros, in millimetres around the flash point.
#include "Raster.h"

#include <vector>

namespace rastra {

Shape rectShape(double cx, double cy, double w, double h);
Shape obroundShape(double w, double h);
// n vertices on a circle of `diameter` around c, the first at rotDeg.
std::vector<Pt> regularPolygon(Pt c, double diameter, int n, double rotDeg);

// One macro primitive (circle 1, vector line 2/20, centre line 21, lower-left line 22, outline 4,
// polygon 5, moire 6, thermal 7) from its evaluated parameters `a`, in file units times u; curves are
// flattened within tolMm. `dark` tells whether it adds or clears. Throws ReadFailure on a bad
// parameter list or an unknown primitive.
void macroPrimitive(int code, const std::vector<double>& a, double u, double tolMm, Shape& s, bool& dark);

} // namespace rastra
