/*
 * Keeps a layer's bitmap, its optional opacity channel and its displayed size consistent with each
 * other. New pictures pass through NormalizedBitmap, so later pixel code meets four formats only.
 * The displayed size is either the bitmap's own, marked by -1, or a stretch set by SetSize, which
 * a new bitmap removes. Since Bitmap and Alpha are public, HasAlpha checks the fit again at each
 * call.
 */
#include "ui/ImageLayer.h"

TImageLayer::TImageLayer(const QImage& bitmap, int posX, int posY) : PosX(posX), PosY(posY) {
    SetBitmap(bitmap);
}

bool TImageLayer::IsLayerFormat(QImage::Format format) {
    return format == QImage::Format_Grayscale8 || format == QImage::Format_RGB888 ||
           format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
}

QImage TImageLayer::NormalizedBitmap(const QImage& image) {
    if (image.isNull() || IsLayerFormat(image.format()))
        return image;
    // Palette pictures with a grey palette and 16-bit grey become 8-bit grey; deeper formats are
    // judged by their format, never by their content.
    if ((image.depth() <= 8 && image.isGrayscale()) || image.format() == QImage::Format_Grayscale16)
        return image.convertToFormat(QImage::Format_Grayscale8);
    // Tested after grey and before depth, so that the alpha of a premultiplied or deeper format
    // survives in the fourth byte.
    if (image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_ARGB32);
    if (image.depth() == 24)
        return image.convertToFormat(QImage::Format_RGB888);
    return image.convertToFormat(QImage::Format_RGB32);
}

void TImageLayer::SetBitmap(const QImage& bitmap) {
    Bitmap = NormalizedBitmap(bitmap);
    ResetSize();
    if (!Alpha.isNull() && Alpha.size() != Bitmap.size())
        Alpha = QImage();
}

void TImageLayer::SetBitmapWithAlpha(const QImage& argb) {
    if (argb.isNull() || !argb.hasAlphaChannel()) {
        // Without alpha in the picture, an existing channel of the same size stays in force.
        SetBitmap(argb);
        return;
    }
    const QImage src = argb.convertToFormat(QImage::Format_ARGB32);
    QImage alpha(src.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* a = alpha.scanLine(y);
        for (int x = 0; x < src.width(); ++x)
            a[x] = static_cast<uchar>(qAlpha(s[x]));
    }
    SetBitmap(src.convertToFormat(QImage::Format_RGB888));
    // Set last, replacing whatever channel SetBitmap kept or dropped.
    Alpha = alpha;
}

int TImageLayer::Width() const {
    return FWidth >= 0 ? FWidth : Bitmap.width();
}

int TImageLayer::Height() const {
    return FHeight >= 0 ? FHeight : Bitmap.height();
}

void TImageLayer::SetSize(int width, int height) {
    if (width == Bitmap.width() && height == Bitmap.height()) {
        ResetSize();
        return;
    }
    // Negative sizes become 0, because a negative field means the bitmap's own size: SetSize(-5,
    // 10) gives an empty 0 x 10 layer.
    FWidth = qMax(0, width);
    FHeight = qMax(0, height);
}

void TImageLayer::ResetSize() {
    FWidth = -1;
    FHeight = -1;
}

bool TImageLayer::IsStretched() const {
    return Width() != Bitmap.width() || Height() != Bitmap.height();
}

bool TImageLayer::HasAlpha() const {
    return !Alpha.isNull() && Alpha.format() == QImage::Format_Grayscale8 && Alpha.size() == Bitmap.size();
}

void TImageLayer::FillAlpha(uchar opacity) {
    if (Bitmap.isNull())
        return;
    // A channel of the wrong size or format counts as missing and is replaced.
    if (!HasAlpha())
        Alpha = QImage(Bitmap.size(), QImage::Format_Grayscale8);
    Alpha.fill(static_cast<uint>(opacity));
}
