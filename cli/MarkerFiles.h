#pragma once
// The marker files qor-cli reads: an AIX calibration file (the three markers) or a full marker file
// (markers, transform results, laser offset and scale, as generate writes it next to a print image).
#include "calibration/MarkerTypes.h"

#include <QImage>
#include <QString>

namespace qorcli {

// Loads either kind (".aix" by its suffix, anything else as a full marker file) over a reset set.
qor::TMarkerSet LoadMarkers(const QString& path);

// Reads a picture that must exist and decode, as 8-bit grey.
QImage ReadGreyPicture(const QString& path);

// The full marker file that goes with a print image: "print.png" gives "print.ini".
QString MarkerFileFor(const QString& printImage);

} // namespace qorcli
