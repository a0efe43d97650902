#pragma once
// Measurements on camera frames for the automatic registration: the sub-pixel centre of a hole the
// detector found, and the shift of the picture between two frames (the image library's phase
// correlation), from which two short jogs give the camera scale.
#include <QImage>
#include <QPointF>

namespace qor {

// The centroid of the dark hole around `approx` (frame pixels, origin top left, pixel centres at whole
// numbers) of about `radius` pixels: the dark patch under a threshold between the hole and its pad,
// filled from the centre. False (and `out` untouched) when the patch is not a hole of about that size
// inside the frame, for example when it runs into the dark board around a pad.
bool RefineHoleCentre(const QImage& frame, QPointF approx, double radius, QPointF& out);

// The shift of the picture content from `first` to `second` in pixels (a feature at p in the first is
// at p + shift in the second). False when the frames differ in size or the correlation is too weak.
bool MeasureFrameShift(const QImage& first, const QImage& second, QPointF& shift);

} // namespace qor
