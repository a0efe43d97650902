#pragma once
// The canvas rules of the layer stack: the background canvas around the union of the layers, the two
// placement rules for new layers, the merge into the calibration image and the black-and-white
// conversion of imported pictures. Free of widgets.
#include "shell/Result.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

class TLayerStack;

namespace qor {

// ComboBoxBackColor: 0 white, 1 black, anything else leaves the canvas unfilled.
void FillBackground(TLayerStack& stack, int backColorIndex);

// The margin in pixels that the import page leaves around the layers on the canvas.
constexpr int CanvasPadding = 50;

// Re-allocates layer 0 around the layers 1..n-1 with the padding on every side and moves them by
// (padding - minX, padding - minY); 1000 x 1000 when no layer lies above the background. Returns the
// canvas size (an empty size for an empty stack).
QSize UpdateCanvasSize(TLayerStack& stack, int padding, int backColorIndex);
// The same placement without the canvas's pixels: layer 0 becomes one pixel of the background colour
// stretched over the canvas, which places, aligns and merges alike. For stacks whose canvas is never
// shown (the command-line render): a large board then holds no second picture of its size.
QSize UpdateCanvasBounds(TLayerStack& stack, int padding, int backColorIndex);

// Centres layer L (0 < L < n) on the background canvas.
void CenterLayerRelativeToBase(TLayerStack& stack, int layerIndex);

// Places layer L (0 < L < n, L != 1) so that its source origin meets the base layer's, honouring
// the mirror flags in both names. An axis whose shift would exceed the base layer's size is left
// alone; each such skip is returned, coded with the shift and the base layer's size.
QList<TError> CenterAndAlignLayer(TLayerStack& stack, int layerIndex);

// The flattened stack on the exact union of the visible layers (no margin), as 8-bit grey. The stack
// itself is not changed. Null when there is nothing above the background or no memory.
QImage MergeForCalibration(const TLayerStack& stack, int backColorIndex);
// Where MergeForCalibration's top-left pixel lies in the stack's coordinates: a layer's pixel (x, y)
// is the merged picture's pixel (x, y) + layer position - this point.
QPoint CalibrationOrigin(const TLayerStack& stack);

// MergeForCalibration for a stack that is not needed afterwards (the command-line render): the canvas
// is made anew around the layers, its old picture released first, and the layers are merged in place
// (MergeLayersInPlace), so a single large layer becomes the result without a copy.
QImage TakeMergedForCalibration(TLayerStack& stack, int backColorIndex);

// Whether an 8-bit grey picture holds only 0 and 255 (rows checked on several threads).
bool IsBlackAndWhite(const QImage& grey);

// A black-and-white 8-bit grey picture as one bit a pixel (QImage::Format_Mono, 0 black, 1 white),
// packed on several threads; null when the picture is not black and white or memory is short.
QImage PackBlackAndWhite(const QImage& grey);

// 8 x 8 ordered (Bayer) dither to 1 bit, returned as 8-bit grey holding only 0 and 255. An 8-bit grey
// picture not shared with others is dithered in place; rows that are black and white already are
// left as they are (the dither keeps them).
QImage DitherToMonochrome(QImage image);

// "%d×%d px".
QString SizeText(int width, int height);

} // namespace qor
