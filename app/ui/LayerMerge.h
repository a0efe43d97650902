#pragma once
// Composition of a layer stack into one picture, the rule behind flattening:
//  - the result covers layer 0's rectangle and starts as the background colour;
//  - layers are drawn in stack order at their positions, pixel for pixel (a stretched layer is
//    scaled by nearest neighbour, never filtered);
//  - a layer's alpha channel gives each pixel's opacity (0 transparent, 255 opaque); a layer without
//    one is opaque; a hidden layer contributes nothing;
//  - the result is 8-bit grey when every drawn layer is 8-bit grey, else 24-bit colour.
#include <QImage>

class TLayerStack;

QImage MergeLayers(const TLayerStack& stack);

// The same picture, made in place for a stack that is not needed afterwards: when every drawn layer is
// 8-bit grey and one opaque, unstretched layer covers layer 0's rectangle exactly, the layers above it
// are drawn straight into that layer's bitmap, which becomes the result (no new picture, no copy).
// Otherwise as MergeLayers. The stack's layers may be left emptied.
QImage MergeLayersInPlace(TLayerStack& stack);
