/*
 * Inverts plane affine maps and fits them to point pairs. The three-pair fit goes through the
 * least-squares one, which meets three points off a line exactly, so one degeneracy test serves
 * both. Results are written after that test has passed, so on false the caller's map is unchanged.
 */
#include "autobind/AffineMap.h"

#include <cmath>

namespace qor {

bool TAffineMap::Inverse(TAffineMap& out) const {
    const double det = Determinant();
    if (!std::isfinite(det) || std::abs(det) < 1e-12)
        return false;
    // `out` must not be this map itself: A is overwritten here and still read for E below.
    out.A = E / det;
    out.B = -B / det;
    out.D = -D / det;
    out.E = A / det;
    // The offset is the old one sent through the inverted linear part and negated, so A, B, D and
    // E must be stored first.
    out.C = -(out.A * C + out.B * F);
    out.F = -(out.D * C + out.E * F);
    return true;
}

bool AffineFromPairs(const QPointF src[3], const QPointF dst[3], TAffineMap& out) {
    return AffineLeastSquares({src[0], src[1], src[2]}, {dst[0], dst[1], dst[2]}, out);
}

bool AffineLeastSquares(const std::vector<QPointF>& src, const std::vector<QPointF>& dst, TAffineMap& out) {
    const size_t n = src.size();
    if (n < 3 || dst.size() != n)
        return false;
    // Centred normal equations: the 2 x 2 system of the source spread, once per output coordinate.
    QPointF ms, md;
    for (size_t k = 0; k < n; ++k) {
        ms += src[k];
        md += dst[k];
    }
    ms /= double(n);
    md /= double(n);
    double sxx = 0, sxy = 0, syy = 0, ux = 0, uy = 0, vx = 0, vy = 0;
    double spread = 0;
    for (size_t k = 0; k < n; ++k) {
        const QPointF s = src[k] - ms, d = dst[k] - md;
        sxx += s.x() * s.x();
        sxy += s.x() * s.y();
        syy += s.y() * s.y();
        ux += s.x() * d.x();
        uy += s.y() * d.x();
        vx += s.x() * d.y();
        vy += s.y() * d.y();
        spread += s.x() * s.x() + s.y() * s.y();
    }
    const double det = sxx * syy - sxy * sxy;
    // Dividing by the squared spread makes the test independent of scale: (0,0), (1,0), (0,1) give
    // det 1/3 against a spread of 4/3. Coincident points give 0 <= 0 and are refused too.
    if (!std::isfinite(det) || det <= 1e-9 * spread * spread)
        return false;
    out.A = (ux * syy - uy * sxy) / det;
    out.B = (uy * sxx - ux * sxy) / det;
    out.D = (vx * syy - vy * sxy) / det;
    out.E = (vy * sxx - vx * sxy) / det;
    out.C = md.x() - out.A * ms.x() - out.B * ms.y();
    out.F = md.y() - out.D * ms.x() - out.E * ms.y();
    return true;
}

} // namespace qor
