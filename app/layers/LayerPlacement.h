#pragma once
// How a converted or imported picture joins the layer stack: it follows the base layer's mirroring,
// is dithered to black and white, named and placed (aligned on the base layer's origin, or centred),
// and how a layer is mirrored in place. Free of widgets: the import page and the command-line tool
// both go through here.
#include "layers/LayerNameUtils.h"
#include "shell/ImageLimits.h"
#include "shell/Result.h"

#include <QImage>
#include <QSize>
#include <QStringList>

class TImageLayer;
class TLayerStack;

namespace qor {
class TLayerConversionThread;
}

namespace qor {

struct TPlacedLayer {
    bool Ok = false;       // false: out of memory while converting (the layer is left empty)
    QSize SourceSize;      // the picture's size before the black-and-white conversion
    QList<TError> Skipped; // alignment steps that were left out, as CenterAndAlignLayer codes them
};

// The outcome of a finished conversion: the result code, the picture it made (null on failure) and how
// reading it went (prTooLarge with the size when the memory could not hold the picture, whether the
// rasteriser refused it or gerbv's file states it).
struct TConvertedPicture {
    int Code = -1;
    QImage Picture;
    TPictureReadResult Read;
};
// Takes the picture of a finished conversion: the rasteriser's from memory, gerbv's from its file.
TConvertedPicture TakeConvertedPicture(TLayerConversionThread& thread);
// A conversion run to its end on behalf of the calling thread (no event loop needed), its picture
// taken; every file it made is removed.
TConvertedPicture RunConversion(TLayerConversionThread& thread);

// The name fields of a finished conversion: its file and the source origin it reported.
TLayerNameInfo ConvertedLayerInfo(const TLayerConversionThread& thread);

// Layers after the first follow layer 1's mirror flags: sets them in `info` and returns true for such
// a layer (its picture is then to be flipped by them), false for the first.
bool FollowBaseMirroring(const TLayerStack& stack, int index, TLayerNameInfo& info);
// Names layer `index` from `info` (BuildLayerName mode 1), makes it visible and current, and aligns
// it (`centerOnly`: centres it on the base layer); returns CenterAndAlignLayer's skipped steps.
QList<TError> NameAndPlaceLayer(TLayerStack& stack, int index, const TLayerNameInfo& info, bool centerOnly);

// Fills layer `index` (0 < index < count) with `picture`: layers after the first follow layer 1's
// mirror flags, the picture is dithered, the layer named from `info` and made visible and current,
// then aligned (`centerOnly`: centred on the base layer instead). The canvas is not resized here.
TPlacedLayer PlaceConvertedLayer(TLayerStack& stack, int index, QImage picture, TLayerNameInfo info,
                                 bool centerOnly);

// Mirrors layer L (horizontally or vertically) with its alpha channel, flips the matching flag of its
// name and aligns it again; a picture layer, or any layer over a picture base, has no source origin
// and stays where it lies. A stretched layer keeps its shown size.
QList<TError> MirrorLayer(TLayerStack& stack, int layerIndex, bool horizontal);

// The negative of a layer; a transparent layer's alpha follows its new pixels, so that the chosen
// colour stays the see-through one. The name is not changed.
void InvertLayer(TImageLayer& layer);

// Turns layer L a quarter clockwise (as shown, y downwards); a stretched layer keeps its shown size.
void RotateLayer(TLayerStack& stack, int layerIndex);

} // namespace qor
