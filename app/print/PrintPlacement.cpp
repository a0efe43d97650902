/*
 * Tests the marker state first and the geometry derived from it after, so the first failure names
 * the reason.
 */
#include "print/PrintPlacement.h"

#include <cmath>

namespace qor {

const char* PrintPlacementFault(const TMarkerSet& m, int width, int height) {
    if (!m.LB.Enabled || !m.RB.Enabled || !m.LT.Enabled)
        return "Print_markers_unbound";
    if (m.ArePointsCollinear())
        return "Print_markers_collinear";
    if (!m.IsTransformed)
        return "Print_no_transform";
    const double ratio = m.Results.scaleYtoXRatio;
    if (!(m.ScaleImage > 0) || !std::isfinite(m.ScaleImage) || !std::isfinite(ratio) || ratio == 0 ||
        m.GetImageWidth(width) <= 0)
        return "Print_zero_scale";
    // A single-row image is exempt because its first and last rows are the same one.
    if (height > 1 && m.GetLazerY(0) == m.GetLazerY(height - 1))
        return "Print_rows_on_one_line";
    return nullptr;
}

} // namespace qor
