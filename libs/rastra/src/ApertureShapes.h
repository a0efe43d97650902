#pragma once
// The apertures of a Gerber file and the shapes they make: the flash shapes of the standard
// rectangle, obround and regular polygon, and the strokes an aperture draws along a line or an arc,
// in millimetres.
#include "Raster.h"

#include <utility>
#include <vector>

namespace rastra {

struct Aperture {
    char type = 0; // 'C', 'R', 'O', 'P', 'M' (macro), 'B' (block)
    double d[3] = {0, 0, 0};
    Shape flash;
    std::vector<std::pair<Shape, bool>> block;
};

Shape rectShape(double cx, double cy, double w, double h);
Shape obroundShape(double w, double h);
// n vertices on a circle of `diameter` around c, the first at rotDeg.
std::vector<Pt> regularPolygon(Pt c, double diameter, int n, double rotDeg);

// What shapes a stroke besides its aperture: the linear part of the aperture transformation (mirror,
// rotation, scale), its scale alone, the size of one output pixel in millimetres (a narrower line is
// drawn that wide, so that it does not break up between pixel centres), the map to output pixels with
// the two sides of one output pixel as vectors in millimetres, and the flattening tolerance.
struct StrokeFrame {
    Affine linear;
    double scale = 1.0;
    double onePixelMm = 0.0;
    Affine toPixels;
    Pt pixelX, pixelY;
    double tolMm = 0.0;
};

// True for a standard aperture (C, R, O, P) narrower than one output pixel every way, zero-size ones
// included: its flashes and zero-length strokes are drawn as one pixel (pixelDot), its lines one pixel wide.
bool belowOnePixel(const Aperture& ap, const StrokeFrame& f);
// The output pixel that holds p: a square of one pixel around that pixel's centre (so that no rounding
// at a pixel edge can make it two pixels or none).
Shape pixelDot(Pt p, const StrokeFrame& f);

// The area an aperture covers when drawn from p to q. Macros and blocks cannot stroke: no area.
Shape strokeLine(const Aperture& ap, Pt p, Pt q, const StrokeFrame& f);
// The same along an arc from p to q; a round aperture makes one band, others a chain of line strokes.
Shape strokeArc(const Aperture& ap, const ArcPath& a, Pt p, Pt q, const StrokeFrame& f);

} // namespace rastra
