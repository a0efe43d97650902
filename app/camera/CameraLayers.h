#pragma once
// The camera view's picture work, free of widgets: turning a frame the way the camera is mounted,
// keeping the three layers (0 the frame, 1 the sight picture, 2 the drawn overlay) and making a sight
// picture's background transparent.
#include "ui/LayerStack.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace qor {

// Rotation choices of the camera panel: "0°", "90°", "180°", "270°" (clockwise on screen).
constexpr int kCamRotations = 4;

// Mirrors and rotates a frame in place where the size allows (flips and 180°); 90° and 270° swap width
// and height. Rotation choices outside 0..3 count as 0.
void OrientFrame(QImage& frame, bool mirrorLeftRight, bool mirrorTopBottom, int rotation);

// Layer 0 always; layers 1 and 2 at `client` (640 x 480 when empty), 24-bit, fully transparent.
void EnsureCameraLayers(TLayerStack& layers, QSize client);
// Layers 1 and 2 to width x height at (0, 0), cleared and transparent, when their size differs. Sizes
// below 1 are ignored. The current layer stays current. Returns whether anything changed.
bool ResizeOverlayLayers(TLayerStack& layers, int width, int height);

// Why a sight picture was not shown.
enum class TSightLoad { slOk, slNoFile, slMissing, slUnreadable, slTooLarge };
// Largest sight picture taken (pixels): a sight is a drawing, and every frame size change resamples it.
constexpr qint64 kMaxSightPixels = 40LL * 1000 * 1000;

// Reads a sight picture and returns it as 32-bit ARGB at `size` (linear resampling), with every pixel of
// the colour of its pixel (0, 0) given `keyAlpha` (0 for the overlay, 32 for the placeholder) and the
// rest opaque. An empty path gives slNoFile; nothing is assigned unless the result is slOk.
TSightLoad LoadSightPicture(const QString& path, QSize size, int keyAlpha, QImage& out);
// The same on a picture already read.
QImage KeySightPicture(const QImage& picture, QSize size, int keyAlpha);

} // namespace qor
