#pragma once
// Rules of the calibration and editing pages, free of widgets: the pad search square, the snap crop,
// binding and resetting markers, the AIX status text and the interpolation choices.
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

namespace qor {

class TMarkerSet;
struct TExtendedPoint;

// Half side of the pad search square: resolution / 2048 * 200, rounded half to even, at least 30.
int SnapSearchHalf(double dpi);

// 2·half square 8-bit grey crop centred at (x, y) (y from the top); parts outside the picture are black.
QImage BuildSnapCrop(const QImage& image, int x, int y, int half);

// Moves (x, y) (y from the top) to the nearest pad centre found in the search square; *snapped tells
// whether a pad was found. The point is clamped into the picture first.
QPoint SnapClickToPad(const QImage& image, QPoint click, int half, bool snap, bool* snapped);

// Marker M takes the cursor and the camera position; true when any of its values changed.
bool BindMarker(TMarkerSet& set, TExtendedPoint& M, QPoint camera);
void ResetMarker(TExtendedPoint& M);

// Bound markers whose image point lies outside a picture of this size, as "LB (x, y)" each: such a
// calibration was made for another picture (another resolution) and would print at the wrong size.
QStringList MarkersOutsideImage(const TMarkerSet& set, QSize image);

// StatusPanelAIXPath: empty without a path, else the modified prefix (when modified) and the path.
QString AixStatusText(const QString& path, bool modified);

struct TInterpolation {
    int InterpolX = 0;
    QString Name;
    double Factor = 1.0;
};
// CBoxInterpol index 0..14 (X4, X3, X2, X1, /2../12); anything else: no interpolation, factor 1.
TInterpolation InterpolationForIndex(int index);

} // namespace qor
