#pragma once
// Paints a layer stack into a viewport-sized picture at the view's zoom and scroll position. Only the
// visible part of each layer is sampled: nearest neighbour at 100 % and above, and below 100 % an
// average of up to 4 x 4 evenly spread samples per screen pixel (a box filter that needs no reduced
// copies of the layers, so a layer costs only its own pixels). Beyond a reduction of 4 the samples
// no longer touch every pixel, so details thinner than a quarter of a screen pixel may flicker. Work and
// memory depend on the viewport's size, not on the pictures'. Large frames are painted in two bands on two
// threads.
#include "ui/LayerStack.h"
#include "ui/ViewTransform.h"

#include <QImage>

class TLayerRenderer {
public:
    // The most samples per screen pixel along each axis when reducing.
    static constexpr int MaxSamples = 4;

    // target: Format_RGB32, Format_ARGB32 or Format_ARGB32_Premultiplied (written opaque).
    // It is filled with the background, then every visible layer is drawn in stack order. maxSamples
    // (1 .. MaxSamples) lowers the samples per screen pixel for pictures that change every frame.
    static void Render(const TLayerStack& stack, const TViewTransform& transform, QImage& target,
                       int maxSamples = MaxSamples);
    // Repaints only the area (screen pixels) of a frame painted before with the same transform; the
    // pixels are the same as a whole Render gives them.
    static void RenderRect(const TLayerStack& stack, const TViewTransform& transform, QImage& target,
                           const QRect& area, int maxSamples = MaxSamples);
    static void RenderLayer(const TImageLayer& layer, const TViewTransform& transform, QImage& target);
};
