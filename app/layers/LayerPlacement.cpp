/*
 * Turns a finished conversion into a placed layer, and mirrors, inverts or turns layers already in
 * the stack. TakeConvertedPicture and ConvertedLayerInfo read the thread's results, and
 * PlaceConvertedLayer then flips, dithers, names and positions the picture, in that order. The
 * layer's name is the record of its offsets and mirror flags: MirrorLayer and FollowBaseMirroring
 * parse it back instead of keeping state here.
 */
#include "layers/LayerPlacement.h"

#include "layers/ImageImport.h"
#include "layers/LayerCanvas.h"
#include "layers/LayerConversionThread.h"
#include "ui/LayerStack.h"

#include <QFile>
#include <QTransform>

namespace qor {

namespace {
// Replaces the bitmap and its alpha channel by their flipped or turned copies. A layer the operator
// stretched keeps its displayed size (sides swapped by a quarter turn), so what follows works from
// the size that is shown.
template <typename Op>
void TransformLayer(TImageLayer& layer, bool swapsSides, Op op) {
    // Both are read before SetBitmap replaces the picture. A stretched layer shown at 300 x 200
    // and turned a quarter is set to 200 x 300 again at the end.
    const bool stretched = layer.IsStretched();
    const QSize shown =
        swapsSides ? QSize(layer.Height(), layer.Width()) : QSize(layer.Width(), layer.Height());
    // The alpha copy is made first and put back after SetBitmap, so the result does not depend on
    // what the setter does with the old channel.
    const QImage alpha = layer.HasAlpha() ? op(layer.Alpha) : QImage();
    layer.SetBitmap(op(layer.Bitmap));
    if (!alpha.isNull())
        layer.Alpha = alpha;
    if (stretched)
        layer.SetSize(shown.width(), shown.height());
}
} // namespace

TConvertedPicture TakeConvertedPicture(TLayerConversionThread& thread) {
    TConvertedPicture out;
    out.Code = thread.ResultCode();
    // Looked at before the code, so that a refusal is reported as prTooLarge with its size and not
    // just as a failed conversion.
    if (thread.RefusedSize().isValid()) {
        out.Read.Status = TPictureRead::prTooLarge;
        out.Read.Size = thread.RefusedSize();
        return out;
    }
    if (out.Code != 0)
        return out;
    out.Picture = thread.TakePicture();
    if (!out.Picture.isNull()) {
        out.Read.Status = TPictureRead::prOk;
        out.Read.Size = out.Picture.size();
        return out;
    }
    // No picture in memory means the output file holds it; the read status then tells how that
    // went.
    out.Read = ReadPicture(thread.OutputFileName(), out.Picture);
    return out;
}

TConvertedPicture RunConversion(TLayerConversionThread& thread) {
    thread.start();
    thread.wait();
    TConvertedPicture out = TakeConvertedPicture(thread);
    // The files go only after the picture is taken, since it may have to be read from the output
    // file.
    for (const QString& file : thread.TemporaryFiles())
        QFile::remove(file);
    QFile::remove(thread.OutputFileName());
    return out;
}

TLayerNameInfo ConvertedLayerInfo(const TLayerConversionThread& thread) {
    TLayerNameInfo info;
    info.FullName = thread.LayerName();
    info.Name = LayerFileNamePart(info.FullName);
    // Only these two kinds of thread report a source origin; for another kind the offsets stay 0.
    if (const auto* g = dynamic_cast<const TGerberConversionThread*>(&thread)) {
        info.OffsetX = g->OffsetX();
        info.OffsetY = g->OffsetY();
    } else if (const auto* e = dynamic_cast<const TExcellonConversionThread*>(&thread)) {
        info.OffsetX = e->OffsetX();
        info.OffsetY = e->OffsetY();
    }
    return info;
}

bool FollowBaseMirroring(const TLayerStack& stack, int index, TLayerNameInfo& info) {
    // The background counts as layer 0, so layer 2 is the first that has a layer 1 below it to
    // follow.
    if (stack.Count() <= 2 || index <= 1)
        return false;
    const TLayerNameInfo base = ParseLayerName(stack.Layer(1).Name);
    info.MirrorX = base.MirrorX;
    info.MirrorY = base.MirrorY;
    return true;
}

QList<TError> NameAndPlaceLayer(TLayerStack& stack, int index, const TLayerNameInfo& info, bool centerOnly) {
    TImageLayer& layer = stack.Layer(index);
    layer.Name = BuildLayerName(1, QString(), info);
    layer.Visible = true;
    stack.SetCurrent(index);
    if (centerOnly) {
        CenterLayerRelativeToBase(stack, index);
        return {};
    }
    return CenterAndAlignLayer(stack, index);
}

TPlacedLayer PlaceConvertedLayer(TLayerStack& stack, int index, QImage picture, TLayerNameInfo info,
                                 bool centerOnly) {
    TPlacedLayer out;
    // The pixels are flipped to agree with the flags that go into the name below.
    if (FollowBaseMirroring(stack, index, info))
        picture.mirror(info.MirrorX, info.MirrorY);
    out.SourceSize = picture.size();
    QImage mono = DitherToMonochrome(std::move(picture)); // in place when it is 8-bit grey already
    if (mono.isNull())
        return out;
    stack.Layer(index).SetBitmap(std::move(mono));
    out.Skipped = NameAndPlaceLayer(stack, index, info, centerOnly);
    out.Ok = true;
    return out;
}

QList<TError> MirrorLayer(TLayerStack& stack, int layerIndex, bool horizontal) {
    TImageLayer& layer = stack.Layer(layerIndex);
    TransformLayer(layer, false,
                   [=](const QImage& image) { return image.mirrored(horizontal, !horizontal); });
    TLayerNameInfo info = ParseLayerName(layer.Name);
    if (horizontal)
        info.MirrorX = !info.MirrorX;
    else
        info.MirrorY = !info.MirrorY;
    // Mode 1 gives an empty name when there is no source path, so such a layer keeps the name it
    // has.
    if (!info.FullName.isEmpty())
        layer.Name = BuildLayerName(1, QString(), info);
    // Alignment meets source origins; a picture has none (nor has a layer over a picture base), so it
    // is flipped where it lies.
    if (IsPictureFile(info.FullName) ||
        (layerIndex > 1 && IsPictureFile(ParseLayerName(stack.Layer(1).Name).FullName)))
        return {};
    return CenterAndAlignLayer(stack, layerIndex);
}

void InvertLayer(TImageLayer& layer) {
    layer.Bitmap.invertPixels();
    RefreshLayerAlpha(layer);
}

void RotateLayer(TLayerStack& stack, int layerIndex) {
    const QTransform quarter = QTransform().rotate(90); // clockwise on screen (y grows downwards)
    TransformLayer(stack.Layer(layerIndex), true,
                   [&](const QImage& image) { return image.transformed(quarter); });
}

} // namespace qor
