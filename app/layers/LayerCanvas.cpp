/*
 * Fits a canvas around a stack of picture layers, merges them into one 8-bit grey picture and
 * reduces that to black and white. Layer 0 is the canvas and the layers from 1 up are the
 * pictures, so loops over pictures start at 1. Resizing moves the pictures so that their union
 * starts at the padding, and the merges first take out hidden layers and then resize.
 * MergeForCalibration and CalibrationOrigin do this on a copy, while TakeMergedForCalibration uses
 * up the stack it is given. Pixel loops are split into row bands that run in parallel, each band
 * touching its own rows.
 */
#include "layers/LayerCanvas.h"

#include "layers/LayerNameUtils.h"
#include "ui/LargeImage.h"
#include "ui/LayerMerge.h"
#include "ui/LayerStack.h"
#include "ui/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qor {

namespace {
// Fills an 8-bit picture with one value, its rows spread over the cores.
void FillRows(QImage& image, uchar value) {
    // bits() detaches a shared picture, so it is called once here and not inside the threads.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    ForEachRowBand(image.height(), stride, [&](int first, int end) {
        std::memset(bits + first * stride, value, size_t(end - first) * size_t(stride));
    });
}
} // namespace

// Index 0 paints white and 1 black; with another index the pixels stay as they are, which
// ResizeCanvas counts on.
void FillBackground(TLayerStack& stack, int backColorIndex) {
    QImage& bg = stack.Layer(0).Bitmap;
    if (bg.isNull())
        return;
    const bool grey = bg.format() == QImage::Format_Grayscale8;
    if (backColorIndex == 0)
        grey ? FillRows(bg, 255) : bg.fill(255);
    else if (backColorIndex == 1)
        grey ? FillRows(bg, 0) : bg.fill(0);
}

namespace {
// UpdateCanvasSize, with the canvas's pixels (`pixels`) or as one pixel stretched over the canvas.
QSize ResizeCanvas(TLayerStack& stack, int padding, int backColorIndex, bool pixels) {
    if (stack.Count() < 1)
        return {};
    // The limits start inverted so that the first layer replaces them. They are 64-bit because a
    // position plus a width can exceed an int.
    long long minX = INT_MAX, minY = INT_MAX, maxX = -INT_MAX, maxY = -INT_MAX;
    for (int i = 1; i < stack.Count(); ++i) {
        const TImageLayer& l = stack.Layer(i);
        minX = qMin<long long>(minX, l.PosX);
        minY = qMin<long long>(minY, l.PosY);
        maxX = qMax<long long>(maxX, static_cast<long long>(l.PosX) + l.Width());
        maxY = qMax<long long>(maxY, static_cast<long long>(l.PosY) + l.Height());
    }
    long long width, height;
    // Without picture layers the limits are untouched, and the canvas becomes 1000 by 1000 with no
    // padding added.
    if (minX == INT_MAX || minY == INT_MAX || maxX == -INT_MAX || maxY == -INT_MAX) {
        width = height = 1000;
        minX = minY = 0;
    } else {
        // Example: layers at x -50 (200 wide) and x 100 (300 wide) span -50 to 400; with padding
        // 10 the canvas is 470 wide. The shift below is 10 + 50 = 60, so they land at 10 and 160
        // and the last ends at 460, leaving 10 free.
        width = maxX - minX + 2LL * padding;
        height = maxY - minY + 2LL * padding;
    }
    const int current = stack.Current();
    TImageLayer& bg = stack.Layer(0);
    const QSize size(static_cast<int>(qMax(1LL, width)), static_cast<int>(qMax(1LL, height)));
    QImage canvas = pixels ? NewLargeImage(size.width(), size.height(), QImage::Format_Grayscale8)
                           : QImage(1, 1, QImage::Format_Grayscale8);
    // Checked before any layer is changed, so a failed allocation leaves sizes and positions as
    // they were. The empty size tells the caller.
    if (canvas.isNull())
        return {};
    if (backColorIndex != 0 && backColorIndex != 1)
        FillRows(canvas, 255); // left white (FillBackground fills the other two)
    // The canvas position is put back after the new bitmap and size are set, so it stays the same
    // whatever those calls do to it.
    const int keepX = bg.PosX, keepY = bg.PosY;
    bg.SetBitmap(canvas);
    canvas = QImage(); // the layer's copy alone, so that filling it does not copy it
    if (!pixels)
        bg.SetSize(size.width(), size.height());
    bg.PosX = keepX;
    bg.PosY = keepY;
    FillBackground(stack, backColorIndex);
    const int dx = static_cast<int>(padding - minX), dy = static_cast<int>(padding - minY);
    for (int i = 1; i < stack.Count(); ++i) {
        stack.Layer(i).PosX += dx;
        stack.Layer(i).PosY += dy;
    }
    stack.SetCurrent(current);
    return size;
}
} // namespace

QSize UpdateCanvasSize(TLayerStack& stack, int padding, int backColorIndex) {
    return ResizeCanvas(stack, padding, backColorIndex, true);
}

// Needs memory for a single canvas pixel, which is why TakeMergedForCalibration uses it before
// merging.
QSize UpdateCanvasBounds(TLayerStack& stack, int padding, int backColorIndex) {
    return ResizeCanvas(stack, padding, backColorIndex, false);
}

void CenterLayerRelativeToBase(TLayerStack& stack, int L) {
    if (L <= 0 || L >= stack.Count())
        return;
    const TImageLayer& bg = stack.Layer(0);
    TImageLayer& l = stack.Layer(L);
    // The halves are whole pixels, rounded towards zero: a canvas of 1001 and a layer of 500 give
    // 250. A layer larger than the canvas gets a negative position.
    l.PosX = (bg.Width() - l.Width()) / 2;
    l.PosY = (bg.Height() - l.Height()) / 2;
}

// Places a layer against layer 1 by the offsets and mirror flags parsed from the layer names.
// Layer 1 is the reference, so it is not moved itself. The axes are judged separately: one can be
// set while the other is reported as skipped. An index out of range also gives an empty list.
QList<TError> CenterAndAlignLayer(TLayerStack& stack, int L) {
    QList<TError> skipped;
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
    // A mirrored layer is measured from the opposite edge with the sign turned. With x1 100, w1
    // 500, w 200 and dX 20, X is 80 unmirrored and 100 + 500 - 200 + 20 = 420 mirrored.
    const long long X = info.MirrorX ? x1 + w1 - w + dX : x1 - dX;
    const long long Y = info.MirrorY ? y1 + h1 - h + dY : y1 - dY;
    auto say = [](const char* id, long long a, long long b) {
        return TError(QString::fromLatin1(id), {static_cast<int>(a), static_cast<int>(b)});
    };
    // A shift larger than the base layer itself is refused and the old position stays; a shift of
    // exactly its width still passes.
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

namespace {
// A hidden layer leaves no trace in the merge, nor in its size: it is taken out, unless every layer
// is hidden (the canvas then keeps the layers' union, blank).
void DropHiddenLayers(TLayerStack& stack) {
    bool anyVisible = false;
    for (int i = 1; i < stack.Count(); ++i)
        anyVisible = anyVisible || stack.Layer(i).Visible;
    if (!anyVisible)
        return;
    // Runs from the top down, because removing a layer renumbers those above it.
    for (int i = stack.Count() - 1; i >= 1; --i)
        if (!stack.Layer(i).Visible)
            stack.Remove(i);
}
} // namespace

QImage MergeForCalibration(const TLayerStack& stack, int backColorIndex) {
    if (stack.Count() <= 1)
        return {};
    TLayerStack copy = stack; // the pictures are shared, not copied
    DropHiddenLayers(copy);
    UpdateCanvasSize(copy, 0, backColorIndex);
    QImage merged = copy.Merged();
    if (merged.isNull())
        return {};
    return merged.format() == QImage::Format_Grayscale8 ? merged
                                                        : merged.convertToFormat(QImage::Format_Grayscale8);
}

// Gives the point, in the coordinates of the unmerged stack, where the merged picture's top-left
// pixel lies. With the canvas at 0, 0 and layers at (-50, 20) and (100, 5), the first moves to (0,
// 15), so the origin is (-50, 5).
QPoint CalibrationOrigin(const TLayerStack& stack) {
    if (stack.Count() <= 1)
        return {};
    // The merge moves the layers onto the canvas; the first layer it keeps tells by how much.
    TLayerStack copy = stack;
    // These must stay the same two steps as in the merge, or the origin no longer fits its
    // picture. The colour does not matter here.
    DropHiddenLayers(copy);
    UpdateCanvasSize(copy, 0, 0);
    int first = 1;
    // A smaller count means that hidden layers were dropped, so layer 1 of the copy is the first
    // visible one of the stack. With equal counts the numbering is unchanged, even when all layers
    // are hidden.
    if (copy.Count() < stack.Count()) {
        while (first < stack.Count() && !stack.Layer(first).Visible)
            ++first;
    }
    if (first >= stack.Count() || copy.Count() < 2)
        return {};
    const TImageLayer& before = stack.Layer(first);
    const TImageLayer& after = copy.Layer(1);
    return QPoint(before.PosX - (after.PosX - copy.Layer(0).PosX),
                  before.PosY - (after.PosY - copy.Layer(0).PosY));
}

bool IsBlackAndWhite(const QImage& grey) {
    if (grey.format() != QImage::Format_Grayscale8)
        return false;
    const int w = grey.width();
    std::atomic<bool> hasGrey{false};
    const uchar* bits = grey.constBits();
    const qsizetype stride = grey.bytesPerLine();
    ForEachRowBand(grey.height(), w, [&](int first, int end) {
        // The flag is read once a row, so the other bands stop soon after one finds grey, and the
        // inner loop stays free of branches.
        for (int y = first; y < end && !hasGrey.load(std::memory_order_relaxed); ++y) {
            const uchar* in = bits + y * stride;
            uchar mid = 0;
            for (int x = 0; x < w; ++x)
                mid |= static_cast<uchar>((in[x] != 0) & (in[x] != 255));
            if (mid)
                hasGrey = true;
        }
    });
    return !hasGrey;
}

// A null result means that the picture is null, has grey pixels or another format, or that memory
// ran out.
QImage PackBlackAndWhite(const QImage& grey) {
    if (grey.isNull() || !IsBlackAndWhite(grey))
        return {};
    QImage mono = NewLargeImage(grey.width(), grey.height(), QImage::Format_Mono);
    if (mono.isNull())
        return {};
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const int w = grey.width();
    // Rows are reached from the pixel pointers: the threads do not touch the pictures' objects.
    const uchar* inBits = grey.constBits();
    uchar* outBits = mono.bits();
    const qsizetype inStride = grey.bytesPerLine(), outStride = mono.bytesPerLine();
    ForEachRowBand(grey.height(), w, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const uchar* in = inBits + y * inStride;
            uchar* out = outBits + y * outStride;
            const int whole = w / 8;
            for (int k = 0; k < whole; ++k) {
                const uchar* p = in + 8 * k;
                // Each byte is 0 or 255, as checked above, so masking it with one bit yields that
                // pixel's bit, leftmost pixel highest: 255, 0, 255 and five zeros give 0xA0. Other
                // grey values would give wrong bits.
                out[k] = static_cast<uchar>((p[0] & 0x80) | (p[1] & 0x40) | (p[2] & 0x20) | (p[3] & 0x10) |
                                            (p[4] & 0x08) | (p[5] & 0x04) | (p[6] & 0x02) | (p[7] & 0x01));
            }
            // The pixels past the last full byte fill one more from the top, and its unused bits
            // stay 0: at width 10 with pixel 8 black and 9 white it is 0x40.
            if (w % 8) {
                uchar last = 0;
                for (int x = 8 * whole; x < w; ++x)
                    last |= static_cast<uchar>((in[x] ? 0x80 : 0) >> (x & 7));
                out[whole] = last;
            }
        }
    });
    return mono;
}

// Changes the given stack: hidden layers go, the rest are moved, and the merge works in place. A
// caller that still needs the layers uses MergeForCalibration.
QImage TakeMergedForCalibration(TLayerStack& stack, int backColorIndex) {
    if (stack.Count() <= 1)
        return {};
    DropHiddenLayers(stack);
    if (UpdateCanvasBounds(stack, 0, backColorIndex).isEmpty())
        return {};
    QImage merged = MergeLayersInPlace(stack);
    if (merged.isNull() || merged.format() == QImage::Format_Grayscale8)
        return merged;
    return merged.convertToFormat(QImage::Format_Grayscale8);
}

QImage DitherToMonochrome(QImage image) {
    static const int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    if (image.isNull())
        return {};
    QImage grey = image.format() == QImage::Format_Grayscale8
                      ? std::move(image)
                      : image.convertToFormat(QImage::Format_Grayscale8);
    // Drops this reference to the source, so a colour picture that was moved in is freed before
    // the dithering.
    image = QImage();
    if (grey.isNull())
        return {};
    // A pixel is white when its grey value exceeds the cell's threshold, spread evenly over 0..255, so
    // pure black stays black, pure white stays white and a ramp becomes a dot pattern. A picture that
    // is black and white already is left as it is (and so not copied), which a first pass tells.
    if (IsBlackAndWhite(grey))
        return grey;
    const int w = grey.width();
    uchar* bits = grey.bits(); // a copy of its own, if shared, before the threads write rows
    const qsizetype stride = grey.bytesPerLine();
    ForEachRowBand(grey.height(), w, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            uchar* row = bits + y * stride;
            // The cell is chosen by the picture's own row number, so the pattern runs on across
            // band borders. For a cell of 32 the limit is 32 * 255 + 127 = 8287: grey 129 gives
            // 8256 and turns black, 130 gives 8320 and turns white.
            const int* t = bayer[y & 7];
            for (int x = 0; x < w; ++x)
                row[x] = (row[x] * 64 > t[x & 7] * 255 + 127) ? 255 : 0;
        }
    });
    return grey;
}

QString SizeText(int width, int height) {
    // asprintf reads its format as UTF-8, so the multiplication sign needs this source to stay in
    // that encoding.
    return QString::asprintf("%d×%d px", width, height);
}

} // namespace qor
