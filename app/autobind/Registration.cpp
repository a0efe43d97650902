/*
 * Predicts where artwork points land on the machine and judges how well a binding fits. The
 * nominal map gives a direction and scale before markers exist; one marker anchors it, two correct
 * its rotation and scale, and three replace it with an exact map. Artwork points are in pixels and
 * camera positions in steps, but rotations and reported errors are worked out in millimetres or
 * micrometres, because a step may differ in length between X and Y. No function here keeps state
 * between calls.
 */
#include "autobind/Registration.h"

#include <cmath>
#include <complex>
#include <limits>

namespace qor {

namespace {

using Complex = std::complex<double>;

Complex C(QPointF p) {
    return {p.x(), p.y()};
}

} // namespace

bool TArtworkScale::Valid() const {
    return std::isfinite(ArtPxPerMm) && std::isfinite(StepsPerMmX) && std::isfinite(StepsPerMmY) &&
           ArtPxPerMm > 0 && StepsPerMmX > 0 && StepsPerMmY > 0;
}

double TArtworkScale::Micrometres(QPointF steps) const {
    return std::hypot(steps.x() * UmPerStepX(), steps.y() * UmPerStepY());
}

bool NominalMap(const TArtworkScale& s, QPointF xDir, QPointF yDir, TAffineMap& out) {
    if (!s.Valid())
        return false;
    // One artwork pixel is 1 / ArtPxPerMm millimetres along the direction, whatever its steps.
    auto column = [&](QPointF dir, QPointF& col) {
        // The length is taken in millimetres and divided out, so only the direction counts. With
        // 20 steps and 100 pixels per millimetre, (1, 0) is 0.05 mm long, becomes 0.01 mm and ends
        // as 0.2 steps per pixel.
        const QPointF mm = s.ToMm(dir);
        const double len = std::hypot(mm.x(), mm.y());
        // Written as a negation so that a NaN length is refused as well as zero.
        if (!(len > 0))
            return false;
        col = s.ToSteps(mm / (len * s.ArtPxPerMm));
        return true;
    };
    QPointF cx, cy;
    if (!column(xDir, cx) || !column(yDir, cy))
        return false;
    // The offset stays zero, so this map holds for differences between points until a marker
    // anchors it.
    out = TAffineMap::Linear(cx, cy);
    return true;
}

QPointF PredictFromOne(const TPointPair& lb, const TAffineMap& nominal, QPointF bit) {
    return lb.Cam + nominal.MapDelta(bit - lb.Bit);
}

QPointF PredictFromTwo(const TPointPair& lb, const TPointPair& rb, const TAffineMap& nominal,
                       const TArtworkScale& s, bool flipped, QPointF bit) {
    // In millimetres the nominal map is a rotation (or reflection) at scale 1; what the two markers add
    // is one more rotation and scale, a complex factor. The other handedness reflects the artwork
    // across the line of the two markers first.
    auto art = [&](QPointF b) { return C(s.ToMm(nominal.MapDelta(b - lb.Bit))); };
    const Complex a1 = art(rb.Bit), at = art(bit);
    const Complex m1 = C(s.ToMm(rb.Cam - lb.Cam));
    // Two markers at one artwork point show no direction, and the division below would be by zero.
    if (std::abs(a1) == 0)
        return PredictFromOne(lb, nominal, bit);
    // Both forms send the second marker exactly to its measured place and differ only off the line
    // of the markers. With a1 = 100, m1 = 100i and at = 50i, the plain form gives -50 and the
    // flipped one +50.
    const Complex mt = flipped ? m1 / std::conj(a1) * std::conj(at) : m1 / a1 * at;
    return lb.Cam + s.ToSteps({mt.real(), mt.imag()});
}

bool MapFromMarkers(const TMarkerSet& m, TAffineMap& out) {
    const QPointF src[3] = {{double(m.LB.Bit.X), double(m.LB.Bit.Y)},
                            {double(m.RB.Bit.X), double(m.RB.Bit.Y)},
                            {double(m.LT.Bit.X), double(m.LT.Bit.Y)}};
    const QPointF dst[3] = {{double(m.LB.Cam.X), double(m.LB.Cam.Y)},
                            {double(m.RB.Cam.X), double(m.RB.Cam.Y)},
                            {double(m.LT.Cam.X), double(m.LT.Cam.Y)}};
    return AffineFromPairs(src, dst, out);
}

void BestMarkerPair(QPointF holeBit, QPointF cam, const TAffineMap& linear, TPositionMarker& bitOut,
                    TPositionMarker& camOut) {
    TAffineMap inv;
    const TAffineMap lin{linear.A, linear.B, 0, linear.D, linear.E, 0};
    const bool invertible = lin.Inverse(inv);
    double best = std::numeric_limits<double>::max();
    const int cx0 = RoundToInt32(cam.x()), cy0 = RoundToInt32(cam.y());
    // Plain rounding of both points is the answer when the linear part cannot be inverted.
    bitOut = {RoundToInt32(holeBit.x()), RoundToInt32(holeBit.y())};
    camOut = {cx0, cy0};
    if (!invertible)
        return;
    for (int dcx = -1; dcx <= 1; ++dcx) {
        for (int dcy = -1; dcy <= 1; ++dcy) {
            const QPointF c(cx0 + dcx, cy0 + dcy);
            // The artwork point that lies at whole camera position `c`, given that the hole lies
            // at `cam`. At 0.3 steps per pixel, hole 100 measured at 50.4 rounds to the pair 100
            // and 50, 0.4 steps off; camera 51 gives exactly 102, with no error.
            const QPointF exact = holeBit + inv.MapDelta(c - cam);
            const int bx0 = RoundToInt32(exact.x()), by0 = RoundToInt32(exact.y());
            // The neighbours are tried too, because under a skewed map the nearest pixel along
            // each axis need not be the nearest in steps.
            for (int dbx = -1; dbx <= 1; ++dbx) {
                for (int dby = -1; dby <= 1; ++dby) {
                    const QPointF b(bx0 + dbx, by0 + dby);
                    const QPointF err = lin.MapDelta(b - exact);
                    const double e = std::hypot(err.x(), err.y());
                    if (e < best) {
                        best = e;
                        bitOut = {bx0 + dbx, by0 + dby};
                        camOut = {cx0 + dcx, cy0 + dcy};
                    }
                }
            }
        }
    }
}

TRegistrationError CheckErrors(const TAffineMap& bitToCam, const std::vector<TPointPair>& checks,
                               const TArtworkScale& s) {
    TRegistrationError r;
    double sum = 0;
    for (size_t k = 0; k < checks.size(); ++k) {
        const double um = s.Micrometres(checks[k].Cam - bitToCam.Map(checks[k].Bit));
        r.Um.push_back(um);
        sum += um * um;
        // The first check is taken even when its error is zero, so `Worst` is -1 only for an empty
        // list.
        if (r.Worst < 0 || um > r.MaxUm) {
            r.MaxUm = um;
            r.Worst = int(k);
        }
    }
    if (!checks.empty())
        r.RmsUm = std::sqrt(sum / double(checks.size()));
    return r;
}

int WorstMarker(const TPointPair markers[3], const std::vector<TPointPair>& checks, const TArtworkScale& s) {
    // An affine map leaves four pairs a single residual pattern, set by the layout of the source
    // points. With one check the ranking would therefore be the same whichever marker was off.
    if (checks.size() < 2)
        return -1;
    std::vector<QPointF> src, dst;
    for (int k = 0; k < 3; ++k) {
        src.push_back(markers[k].Bit);
        dst.push_back(markers[k].Cam);
    }
    for (const TPointPair& c : checks) {
        src.push_back(c.Bit);
        dst.push_back(c.Cam);
    }
    TAffineMap fit;
    if (!AffineLeastSquares(src, dst, fit))
        return -1;
    int worst = -1;
    double worstUm = -1;
    for (int k = 0; k < 3; ++k) {
        // The fit weighs markers and checks alike, so a misplaced marker pulls it only partly and
        // keeps a residual to compare. On equal errors the lower index stays.
        const double um = s.Micrometres(markers[k].Cam - fit.Map(markers[k].Bit));
        if (um > worstUm) {
            worstUm = um;
            worst = k;
        }
    }
    return worst;
}

} // namespace qor
