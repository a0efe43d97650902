#pragma once
// Where the laser will draw, seen through the camera: the part of the print image under the camera,
// mapped pixel by pixel onto the shown frame and painted as a translucent colour wherever the print
// image is black. A camera pixel goes to the camera position that would bring it under the frame
// centre (the training scales, the same conversion that centres holes), then to the laser position
// over the same board point (minus the camera-laser offset), then to the print-image column and row
// exposed there (the print's start position and its steps per pixel). Free of widgets; cheap enough
// for every frame, since only the window of the print image under the camera is read.
#include "camera/CoordTransform.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>

namespace qor {

class TMarkerSet;

struct TExposureGeometry {
    QSize Frame;               // shown frame
    TViewOrientation View;     // how the shown frame is turned and mirrored
    QPoint Carriage;           // camera carriage position now, steps
    TCameraMachineMap Map;     // training scales (camera pixels to steps)
    QPoint LaserOffset;        // laser position minus camera position, steps
    QPoint PrintStart;         // laser position of column 0 and of the bottom row
    double StepsPerColumn = 1; // laser steps from column to column
    double StepsPerRow = 1;    // laser steps from row to row (rows counted from the bottom)

    // Whether the numbers allow a preview at all (known scales, a frame, nonzero steps).
    bool Usable() const;
    bool operator==(const TExposureGeometry& o) const;
};

// The print's placement as the print session streams it: start at GetLazerX(0), GetLazerY(0); a
// column every 1 / ScaleImage steps, a row every scaleYtoXRatio / ScaleImage steps. False (and
// nothing set) while no print image has been generated.
bool PrintPlacement(const TMarkerSet& markers, TExposureGeometry& g);

// The print-image pixel (column, row from the bottom; unrounded, pixel centres at whole values)
// exposed at the board point seen at the shown pixel `shown`.
QPointF ExposedPrintPixel(const TExposureGeometry& g, QPointF shown);

class TExposurePreview {
public:
    // Paints `overlay` (made ARGB32 at the frame size when it is not) transparent and, over every
    // shown pixel whose print pixel is black, `colour` (alpha included). The print image is 8-bit
    // (indexed or grey) or 1-bit and read in place; other formats are read pixel by pixel. Returns
    // false, with the overlay left transparent, when the geometry is unusable or the image empty.
    bool Draw(const QImage& print, const TExposureGeometry& g, QRgb colour, QImage& overlay);
    // The print-image rectangle (top-down rows, clipped to the image) the last Draw read; empty when
    // the camera sees none of it.
    QRect Window() const { return FWindow; }
    // Shown pixels painted by the last Draw.
    qint64 Painted() const { return FPainted; }

private:
    QRect FWindow;
    qint64 FPainted = 0;
};

} // namespace qor
