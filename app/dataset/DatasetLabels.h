#pragma once
// Label files of the training dataset: one line per marked hole, "class cx cy w h" with the centre and
// the box normalised by the frame's width and height, full stop as decimal separator, CR LF endings.
// The box is the square around the circle enlarged by 15 %.
#include <QByteArray>
#include <QList>

namespace qor {

// One marked hole, in image pixels (top-left origin).
struct TImageDataPoint {
    double CenterX = 0;
    double CenterY = 0;
    double Radius = 0;
    int ClassID = 0; // 0 for holes marked by hand
};

// How much the written box exceeds the circle, each way.
constexpr double kLabelBoxScale = 1.15;

// The label file of `points` for a frame of width x height (both above 0); empty for no points.
QByteArray FormatLabels(const QList<TImageDataPoint>& points, int width, int height);

// Reads a label file tolerantly: every line trimmed and split at single blanks; lines of fewer than
// five parts are skipped; an unreadable class reads as 0, unreadable numbers as 0.0; the fifth part is
// not used. Centre = size x part, radius = width x part 4 / 2 / 1.15. No radius check.
QList<TImageDataPoint> ParseLabels(const QByteArray& text, int width, int height);

} // namespace qor
