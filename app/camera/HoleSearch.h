#pragma once
// The calls into the two hole detectors on a camera frame, free of widgets: the circle search of the
// image library and the neural detector's exports (through a table of its three functions, so that a
// detector with known answers can stand in for the library). Coordinates come back with rows counted
// from the top of the frame.
#include <QImage>
#include <QPointF>
#include <QRect>
#include <cstdint>
#include <vector>

#include "ocelle/Ocelle.h"

namespace qor {

// The neural detector's exports.
struct TOcelleApi {
    int32_t (*InitDeepEngine)(const char*, char*, int32_t) = nullptr;
    bool (*DeepSearchHole)(const void*, int32_t, int32_t, int32_t, double, double*, double*,
                           double*) = nullptr;
    int32_t (*DeepSearchAll)(const void*, int32_t, int32_t, int32_t, double, int32_t, THoleDetection*,
                             int32_t*) = nullptr;
};
// The library the program links.
TOcelleApi LinkedOcelle();

// Circle search parameters as the track bars give them (the kernel already 2v + 1).
struct THoughParams {
    int BlurKernel = 3;
    int Threshold = 15;
    int MinRadius = 35;
    int MaxRadius = 164;
};
// The hole nearest the frame centre; false when none was found or the frame cannot be searched.
// The frame is searched as 8-bit grey.
bool HoughFindHole(const QImage& frame, const THoughParams& p, QPoint& hole);

// A frame as the neural detector takes it: 24-bit BGR, bottom row stored first.
struct TBottomUpFrame {
    QImage Rows; // top-down BGR888 copy flipped upside down: its first row is the frame's bottom row
    const uchar* Pixels() const { return Rows.constBits(); }
    int32_t Width() const { return Rows.width(); }
    int32_t Height() const { return Rows.height(); }
    int32_t Stride() const { return int32_t(Rows.bytesPerLine()); }
};
TBottomUpFrame BottomUp(const QImage& frame);

// Single best hole; the detector's bottom-up Y is turned into a row from the top (Height - Y).
struct TNeuralHit {
    double X = 0, Y = 0, Conf = 0;
};
bool NeuralFindHole(const TOcelleApi& api, const QImage& frame, double threshold, TNeuralHit& hit);

// Every detection (bottom-up, as the detector gives them). Throws std::runtime_error when the
// detector reports more records than it was given room for.
std::vector<THoleDetection> NeuralFindAll(const TOcelleApi& api, const TBottomUpFrame& frame,
                                          double threshold);

// The status text the detector gives for a model file (at most 511 bytes).
QString NeuralLoadModel(const TOcelleApi& api, const QString& path);

} // namespace qor
