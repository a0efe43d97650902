#include "machine/Resolution.h"

namespace qor {

namespace {
bool axis(double dots, double mkm, TAxisResolution& out) {
    if (dots == 0 || mkm == 0)
        return false;
    out.MkmPerStep = mkm / dots;
    out.StepsPerMm = dots / mkm * 1000.0;
    out.Dpi = dots * 25400.0 / mkm;
    return true;
}
} // namespace

void TResolution::Update(const TResolutionInputs& in) {
    axis(in.DpiX, in.MkmX, X);
    axis(in.DpiY, in.MkmY, Y);
    LazerDpi = in.LazerMkm != 0 ? 25400.0 / in.LazerMkm : 0.0;
}

// The labels show fifteen significant digits; a plain %g would cut them to six.
QString TResolution::MkmText(double v) {
    return QString::asprintf("%.15g мкм", v);
}
QString TResolution::StepsText(double v) {
    return QString::asprintf("%.15g dot", v);
}
QString TResolution::DpiText(double v) {
    return QString::asprintf("%.15g", v);
}
QString TResolution::LazerDpiText(double v) {
    return QString::asprintf("%.1f", v);
}

} // namespace qor
