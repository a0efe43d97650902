#pragma once
// A fixture board as it lies on the machine, for the workflow tests: the map from artwork points to
// camera positions of a board that is shifted, scaled and turned, the drill holes of a drill layer,
// and how far a print image or a film agrees with the artwork mapped through the board's map.
#include "BlackBlobs.h"
#include "calibration/MarkerTypes.h"
#include "emulator/VirtualController.h"
#include "ui/ImageLayer.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <cmath>
#include <vector>

namespace qortest {

// Camera position of an artwork point (x, y from the bottom): the board is turned by 3 degrees, scaled
// by 1.05 in X and 0.95 in Y, and shifted.
struct TBoardMap {
    double a = 3.0 * M_PI / 180.0, sx = 1.05, sy = 0.95, tx = 1500, ty = 2500;
    QPointF Cam(double x, double y) const {
        return {tx + sx * x * std::cos(a) - sy * y * std::sin(a),
                ty + sx * x * std::sin(a) + sy * y * std::cos(a)};
    }
    QPointF Bit(double cx, double cy) const {
        const double u = cx - tx, v = cy - ty;
        const double ux = u * std::cos(a) + v * std::sin(a), vy = -u * std::sin(a) + v * std::cos(a);
        return {ux / sx, vy / sy};
    }
};

// Whether the merged artwork is black at a camera position (white outside it).
inline bool ArtworkBlack(const QImage& merged, const TBoardMap& map, double camX, double camY) {
    const QPointF bit = map.Bit(camX, camY);
    const int bx = int(std::lround(bit.x())), by = int(std::lround(bit.y()));
    const int H = merged.height();
    return bx >= 0 && by >= 0 && bx < merged.width() && by < H && merged.constScanLine(H - 1 - by)[bx] == 0;
}

// Share of print-image pixels that equal the artwork at their camera position.
inline double ImageAgreement(const QImage& print, const QImage& merged, const qor::TMarkerSet& m,
                             const TBoardMap& map) {
    const int Hp = print.height();
    long long same = 0;
    for (int row = 0; row < Hp; ++row) {
        const uchar* p = print.constScanLine(row);
        const int r = Hp - 1 - row;
        for (int x = 0; x < print.width(); ++x) {
            const double camX = x / m.ScaleImage - m.Results.shiftX;
            const double camY = (r / m.ScaleImage - m.Results.shiftY) * m.Results.scaleYtoXRatio;
            same += (p[x] == 0) == ArtworkBlack(merged, map, camX, camY);
        }
    }
    return double(same) / (double(print.width()) * Hp);
}

// Share of film cells of the printed area that equal the artwork under the laser: the carriage at X
// exposes the board point the camera sees at X plus the camera-laser offset.
inline double FilmAgreement(qoremu::VirtualController& vc, const QImage& print, const QImage& merged,
                            const qor::TMarkerSet& m, const TBoardMap& map) {
    const int W = print.width(), H = print.height();
    const int64_t base = m.GetLazerX(0);
    long long same = 0;
    vc.withModel([&](qoremu::ControllerModel& model) {
        for (int r = 0; r < H; ++r) {
            const int32_t fy = m.GetLazerY(r);
            for (int c = 0; c < W; ++c)
                same += model.film().exposed(base + c, fy) == ArtworkBlack(merged, map,
                                                                           double(base + c + m.LaserOffset.X),
                                                                           double(fy + m.LaserOffset.Y));
        }
    });
    return double(same) / (double(W) * H);
}

// A drill hole: centre in merged-image pixels (y from the top) and area.
// The black blobs of a drill layer, moved into merged-image pixels.
inline QList<THole> Holes(const TImageLayer& drill, QPoint toMerged) {
    return BlackBlobs(drill.Bitmap, toMerged);
}

} // namespace qortest
