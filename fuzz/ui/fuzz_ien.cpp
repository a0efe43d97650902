// Feeds arbitrary bytes to the layered-image file reader. A stack that loads must also paint into a
// small view and survive a save and reload unchanged in shape, and read again beside a likely base
// picture (a copy of its own, then one that differs) give the same base layer.
#include "ui/LayerRenderer.h"
#include "ui/LayeredImageFile.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TLayerStack stack;
    QString error;
    if (!TLayeredImageFile::Load(in, stack, &error)) {
        if (error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    TViewTransform transform;
    transform.SetViewport(QSize(64, 48));
    transform.SetContent(stack.Layer(0).Rect());
    transform.Fit();
    QImage frame(64, 48, QImage::Format_RGB32);
    TLayerRenderer::Render(stack, transform, frame);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!TLayeredImageFile::Save(stack, out, &error))
        std::abort();
    out.close();
    out.open(QIODevice::ReadOnly);
    TLayerStack again;
    if (!TLayeredImageFile::Load(out, again, &error) || again.Count() != stack.Count())
        std::abort();
    const QImage base = stack.Layer(0).Bitmap;
    QImage other = base.copy();
    if (!other.isNull())
        other.bits()[other.sizeInBytes() - 1] ^= 1;
    for (const QImage& like : {base.copy(), other}) {
        in.seek(0);
        TLayerStack beside;
        if (!TLayeredImageFile::Load(in, beside, &error, like) || beside.Layer(0).Bitmap != base)
            std::abort();
    }
    return 0;
}
