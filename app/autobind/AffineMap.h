#pragma once
// A plane affine map and the fits the automatic registration needs: the exact map through three point
// pairs (what the marker transform computes from the three markers) and a least-squares map through
// more pairs.
#include <QPointF>
#include <vector>

namespace qor {

struct TAffineMap {
    // x' = A x + B y + C, y' = D x + E y + F
    double A = 1, B = 0, C = 0, D = 0, E = 1, F = 0;

    QPointF Map(QPointF p) const { return {A * p.x() + B * p.y() + C, D * p.x() + E * p.y() + F}; }
    QPointF MapDelta(QPointF d) const { return {A * d.x() + B * d.y(), D * d.x() + E * d.y()}; }
    double Determinant() const { return A * E - B * D; }
    // False for a map that squashes the plane onto a line.
    bool Inverse(TAffineMap& out) const;
    // The linear map with the given columns (images of (1, 0) and (0, 1)).
    static TAffineMap Linear(QPointF column1, QPointF column2) {
        return {column1.x(), column2.x(), 0, column1.y(), column2.y(), 0};
    }
};

// The map taking src[k] to dst[k]; false when the source points lie on one line.
bool AffineFromPairs(const QPointF src[3], const QPointF dst[3], TAffineMap& out);
// The least-squares map through at least three pairs; false when the sources lie on one line.
bool AffineLeastSquares(const std::vector<QPointF>& src, const std::vector<QPointF>& dst, TAffineMap& out);

} // namespace qor
