/*
 * Keeps layer pictures as packed black-and-white bits and merges them into one image. Position,
 * size and name stay with the layer stack, whose layers hold only a stretched pixel, while the
 * real bits lie in a vector under the same index. The merge fits the canvas to the layers, finds
 * the lowest layer that still shows, and draws those above it a byte at a time, shifting bits
 * where a layer does not start on a byte boundary.
 */
#include "OneBitLayers.h"

#include "layers/LayerCanvas.h"
#include "layers/LayerNameUtils.h"
#include "ui/LargeImage.h"
#include "ui/LayerStack.h"
#include "ui/ParallelRows.h"

#include <cstring>

namespace qorcli {

using namespace qor;

void SetStandIn(TImageLayer& layer, QSize size) {
    QImage pixel(1, 1, QImage::Format_Grayscale8);
    pixel.fill(255);
    layer.SetBitmap(pixel);
    layer.SetSize(size.width(), size.height());
}

QImage ToOneBit(QImage picture) {
    // The colour table counts as well as the format: with the two colours swapped, the same bits
    // would mean the opposite picture.
    if (picture.isNull() || (picture.format() == QImage::Format_Mono &&
                             picture.colorTable() == QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}))
        return picture;
    return PackBlackAndWhite(DitherToMonochrome(std::move(picture)));
}

namespace {

enum class TDraw { Copy, WhiteOnly, BlackOnly };

// Eight pixels of a one-bit row from pixel p on (p may be up to 7 before the row), high bit first;
// pixels outside the row's `bytes` bytes read as 0.
inline uchar Bits8(const uchar* row, qsizetype bytes, qsizetype p) {
    // With p = -3 the row's first pixel lands three places in, behind three zero bits.
    if (p < 0)
        return static_cast<uchar>(row[0] >> -p);
    const qsizetype i = p >> 3;
    const int r = static_cast<int>(p & 7);
    // With p = 10, i is 1 and r is 2: six bits come from byte 1 and the top two from byte 2. The
    // cast drops what was shifted out above.
    const unsigned hi = i < bytes ? unsigned(row[i]) << r : 0u;
    const unsigned lo = r && i + 1 < bytes ? unsigned(row[i + 1]) >> (8 - r) : 0u;
    return static_cast<uchar>(hi | lo);
}

// Draws `picture` with its top-left corner at (x, y) of `out`, clipped to it.
void DrawOneBit(const QImage& picture, int x, int y, TDraw how, QImage& out) {
    const QRect clip = QRect(x, y, picture.width(), picture.height()) & out.rect();
    if (clip.isEmpty())
        return;
    const uchar* inBits = picture.constBits();
    // Fetched once before the bands run, since bits() may detach the image and move its data.
    uchar* outBits = out.bits();
    const qsizetype inStride = picture.bytesPerLine(), outStride = out.bytesPerLine();
    const qsizetype inBytes = (picture.width() + 7) / 8;
    const int x0 = clip.left(), x1 = clip.right() + 1;
    const int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    // The masks limit the outer bytes to the clip. For pixels 3 to 12, b0 is 0 with mask 0x1F and
    // b1 is 1 with mask 0xF8.
    const uchar first = static_cast<uchar>(0xFF >> (x0 & 7));
    const uchar last = static_cast<uchar>(0xFF << (7 - ((x1 - 1) & 7)));
    ForEachRowBand(clip.height(), x1 - x0, [&](int firstRow, int endRow) {
        for (int j = firstRow; j < endRow; ++j) {
            const uchar* in = inBits + qsizetype(clip.top() - y + j) * inStride;
            uchar* row = outBits + qsizetype(clip.top() + j) * outStride;
            for (int b = b0; b <= b1; ++b) {
                uchar m = 0xFF;
                // Both masks apply when the clip starts and ends within the same byte.
                if (b == b0)
                    m &= first;
                if (b == b1)
                    m &= last;
                // x0 is never left of x, so the first byte starts at most 7 pixels before the
                // picture, as Bits8 requires.
                const uchar v = Bits8(in, inBytes, qsizetype(8) * b - x);
                uchar& d = row[b];
                switch (how) {
                case TDraw::Copy:
                    d = static_cast<uchar>((d & ~m) | (v & m));
                    break;
                case TDraw::WhiteOnly:
                    d = static_cast<uchar>(d | (v & m));
                    break;
                case TDraw::BlackOnly:
                    // Bits outside the mask are set to 1 for the AND, which leaves those pixels as
                    // they were.
                    d = static_cast<uchar>(d & (v | ~m));
                    break;
                }
            }
        }
    });
}

TDraw DrawOf(const TImageLayer& layer) {
    const QChar t = ParseLayerName(layer.Name).TransparencyType;
    return t == QLatin1Char('B') ? TDraw::WhiteOnly : t == QLatin1Char('W') ? TDraw::BlackOnly : TDraw::Copy;
}

// Clears the bits past the width, which the PNG writer would otherwise write into the last byte.
void ClearPastWidth(QImage& image) {
    const int w = image.width();
    if (w % 8 == 0)
        return;
    // A width of 13 leaves 5 pixels in the last byte, so the mask is 0xF8.
    const uchar keep = static_cast<uchar>(0xFF << (8 - w % 8));
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < image.height(); ++y)
        bits[qsizetype(y) * stride + (w - 1) / 8] &= keep;
}

} // namespace

QImage MergeOneBit(TLayerStack& stack, TOneBitPictures& pictures, int backColorIndex) {
    // A count of 1 means the canvas alone. Each layer needs its entry in pictures, as the index is
    // shared.
    if (stack.Count() <= 1 || pictures.size() < size_t(stack.Count()))
        return {};
    // No padding here, so the margin used during the import does not reach the result.
    if (UpdateCanvasBounds(stack, 0, backColorIndex).isEmpty())
        return {};
    const QRect area = stack.Layer(0).Rect();
    // The topmost opaque layer that covers the canvas hides everything below it.
    int bottom = 0;
    // Runs from the top and stops at the first match. The picture's own size is tested too,
    // because the picture itself becomes the output.
    for (int i = stack.Count() - 1; i >= 1 && bottom == 0; --i)
        if (DrawOf(stack.Layer(i)) == TDraw::Copy && stack.Layer(i).Rect() == area &&
            pictures[size_t(i)].size() == area.size())
            bottom = i;
    QImage out;
    if (bottom > 0) {
        // Moved, so the covering layer needs no second full-size buffer.
        out = std::move(pictures[size_t(bottom)]);
        pictures[size_t(bottom)] = QImage();
    } else {
        out = NewLargeImage(area.width(), area.height(), QImage::Format_Mono);
        if (out.isNull())
            return {};
        out.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        const int fill = backColorIndex == 1 ? 0 : 0xFF; // white, or left white when unfilled
        std::memset(out.bits(), fill, size_t(out.sizeInBytes()));
    }
    for (int i = bottom + 1; i < stack.Count(); ++i) {
        const TImageLayer& layer = stack.Layer(i);
        // The canvas need not start at 0,0, so its corner is taken off each layer's position.
        DrawOneBit(pictures[size_t(i)], layer.PosX - area.left(), layer.PosY - area.top(), DrawOf(layer),
                   out);
    }
    ClearPastWidth(out);
    return out;
}

} // namespace qorcli
