#pragma once
// The command-line render's layers kept with one bit a pixel (QImage::Format_Mono, colour 0 black and
// 1 white), eight times smaller than the import page's 8-bit layers. The layer stack still places,
// names and aligns them as the page does: each layer holds a stand-in of its picture's size (one pixel
// stretched over it), and the pictures lie beside the stack, index for index, until the merge.
#include <QImage>
#include <QSize>

#include <vector>

class TImageLayer;
class TLayerStack;

namespace qorcli {

// Layer pictures by stack index (entry 0, the canvas, stays null).
using TOneBitPictures = std::vector<QImage>;

// Makes `layer` the stand-in of a picture of `size`.
void SetStandIn(TImageLayer& layer, QSize size);

// A picture as one bit a pixel: a Format_Mono picture of colours black and white (in that order) as it
// is, any other dithered to black and white (as the import page converts pictures) and packed. Null
// when memory is short.
QImage ToOneBit(QImage picture);

// The calibration image of a stack of stand-ins, as the import page's merge (TakeMergedForCalibration)
// gives it for 8-bit layers of the same pixels, packed to one bit: the canvas made around the layers
// (backColorIndex as ComboBoxBackColor), the layers drawn in order with their transparency (B: black
// is see-through, W: white is). Every layer is drawn (the command line hides none). When one opaque
// layer covers the canvas exactly, its picture becomes the result and those above it are drawn into
// it; the pictures may be left emptied. The bits past the width of every row are 0. Null when there
// is nothing to merge or no memory.
QImage MergeOneBit(TLayerStack& stack, TOneBitPictures& pictures, int backColorIndex);

} // namespace qorcli
