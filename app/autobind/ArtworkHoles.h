#pragma once
// Holes of the artwork for the automatic registration: round blobs of a picture (the black discs of a
// drill layer, or round pads of the calibration image), in the calibration geometry (x to the right,
// y counted upwards from the bottom row, pixel centres at whole numbers).
#include <QImage>
#include <QPointF>
#include <vector>

namespace qor {

struct TArtHole {
    QPointF Bit;         // centre, calibration-image pixels, bottom-up
    double Diameter = 0; // pixels
};

// Connected blobs of dark pixels (grey < 128; light pixels with `dark` false) that are round: about as
// wide as high and filling their disc. Diameters outside minDiameter..maxDiameter are left out. `offset`
// moves the picture's top-left pixel within a calibration image of height `imageHeight` (for a layer
// placed inside the merged picture); imageHeight 0 means the picture's own height.
std::vector<TArtHole> FindRoundBlobs(const QImage& picture, double minDiameter, double maxDiameter,
                                     bool dark = true, QPoint offset = {}, int imageHeight = 0);

} // namespace qor
