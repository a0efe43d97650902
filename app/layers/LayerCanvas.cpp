#include "layers/LayerCanvas.h"

#include "layers/LayerNameUtils.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "ui/LayerStack.h"

#include <climits>
#include <cstdlib>

namespace qor {

void FillBackground(TLayerStack& stack, int backColorIndex) {
    QImage& bg = stack.Layer(0).Bitmap;
    if (bg.isNull())
        return;
    if (backColorIndex == 0)
        bg.fill(255);
    else if (backColorIndex == 1)
        bg.fill(0);
}

QSize UpdateCanvasSize(TLayerStack& stack, int padding, int backColorIndex) {
    if (stack.Count() < 1)
        return {};
    long long minX = INT_MAX, minY = INT_MAX, maxX = -INT_MAX, maxY = -INT_MAX;
    for (int i = 1; i < stack.Count(); ++i) {
        const TImageLayer& l = stack.Layer(i);
        minX = qMin<long long>(minX, l.PosX);
        minY = qMin<long long>(minY, l.PosY);
        maxX = qMax<long long>(maxX, static_cast<long long>(l.PosX) + l.Width());
        maxY = qMax<long long>(maxY, static_cast<long long>(l.PosY) + l.Height());
    }
    long long width, height;
    if (minX == INT_MAX || minY == INT_MAX || maxX == -INT_MAX || maxY == -INT_MAX) {
        width = height = 1000;
        minX = minY = 0;
    } else {
        width = maxX - minX + 2LL * padding;
        height = maxY - minY + 2LL * padding;
    }
    const int current = stack.Current();
    TImageLayer& bg = stack.Layer(0);
    QImage canvas(static_cast<int>(qMax(1LL, width)), static_cast<int>(qMax(1LL, height)),
                  QImage::Format_Grayscale8);
    if (canvas.isNull())
        return {};
    canvas.fill(255);
    const int keepX = bg.PosX, keepY = bg.PosY;
    bg.SetBitmap(canvas);
    bg.PosX = keepX;
    bg.PosY = keepY;
    FillBackground(stack, backColorIndex);
    const int dx = static_cast<int>(padding - minX), dy = static_cast<int>(padding - minY);
    for (int i = 1; i < stack.Count(); ++i) {
        stack.Layer(i).PosX += dx;
        stack.Layer(i).PosY += dy;
    }
    stack.SetCurrent(current);
    return canvas.size();
}

void CenterLayerRelativeToBase(TLayerStack& stack, int L) {
    if (L <= 0 || L >= stack.Count())
        return;
    const TImageLayer& bg = stack.Layer(0);
    TImageLayer& l = stack.Layer(L);
    l.PosX = (bg.Width() - l.Width()) / 2;
    l.PosY = (bg.Height() - l.Height()) / 2;
}

QStringList CenterAndAlignLayer(TLayerStack& stack, int L) {
    QStringList skipped;
    if (L <= 1 || L >= stack.Count())
        return skipped;
    TImageLayer& layer = stack.Layer(L);
    const TImageLayer& base = stack.Layer(1);
    const TLayerNameInfo info = ParseLayerName(layer.Name);
    const TLayerNameInfo baseInfo = ParseLayerName(base.Name);
    const long long w = layer.Width(), h = layer.Height();
    const long long w1 = base.Width(), h1 = base.Height(), x1 = base.PosX, y1 = base.PosY;
    const long long dX = static_cast<long long>(info.OffsetX) - baseInfo.OffsetX;
    const long long dY = static_cast<long long>(info.OffsetY) - baseInfo.OffsetY;
    const long long X = info.MirrorX ? x1 + w1 - w + dX : x1 - dX;
    const long long Y = info.MirrorY ? y1 + h1 - h + dY : y1 - dY;
    auto say = [](const char* id, long long a, long long b) {
        return LangFormat(QString::fromLatin1(id), {static_cast<int>(a), static_cast<int>(b)});
    };
    if (std::llabs(X - x1) > w1)
        skipped << say("Layer_align_skip_x", std::llabs(X - x1), w1);
    else
        layer.PosX = static_cast<int>(X);
    if (std::llabs(Y - y1) > h1)
        skipped << say("Layer_align_skip_y", std::llabs(Y - y1), h1);
    else
        layer.PosY = static_cast<int>(Y);
    return skipped;
}

QImage MergeForCalibration(const TLayerStack& stack, int backColorIndex) {
    if (stack.Count() <= 1)
        return {};
    TLayerStack copy = stack;
    UpdateCanvasSize(copy, 0, backColorIndex);
    QImage merged = copy.Merged();
    if (merged.isNull())
        return {};
    return merged.format() == QImage::Format_Grayscale8 ? merged
                                                        : merged.convertToFormat(QImage::Format_Grayscale8);
}

QImage DitherToMonochrome(const QImage& image) {
    static const int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    if (image.isNull())
        return {};
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    // A pixel is white when its grey value exceeds the cell's threshold, spread evenly over 0..255, so
    // pure black stays black, pure white stays white and a ramp becomes a dot pattern.
    for (int y = 0; y < grey.height(); ++y) {
        uchar* row = grey.scanLine(y);
        const int* t = bayer[y & 7];
        for (int x = 0; x < grey.width(); ++x)
            row[x] = (row[x] * 64 > t[x & 7] * 255 + 127) ? 255 : 0;
    }
    return grey;
}

QString SizeText(int width, int height) {
    return QString::asprintf("%d×%d px", width, height);
}

} // namespace qor
