/*
 * Flattens a layer stack into one picture the size of layer 0. MergeLayers fills a new picture
 * with the background and draws the layers over it from the bottom up; MergeLayersInPlace reuses a
 * covering grey bitmap when it can and otherwise falls back to MergeLayers. AllGrey chooses the
 * result format once, and Draw then picks the DrawLayer variant for the source and result formats.
 * Both entry points read layer 0 first, so the stack must hold at least one layer.
 */
#include "ui/LayerMerge.h"

#include "ui/LayerStack.h"
#include "ui/PixelAccess.h"

#include <cstring>
#include <vector>

namespace {

// The size test also protects the divisions by the displayed width and height further down.
bool IsDrawn(const TImageLayer& layer) {
    return layer.Visible && !layer.Bitmap.isNull() && layer.Width() > 0 && layer.Height() > 0;
}

// Source column of every destination column of the clipped layer rectangle.
std::vector<int> SourceColumns(const TImageLayer& layer, int x0, int x1) {
    std::vector<int> cols(static_cast<size_t>(x1 - x0));
    const qint64 bw = layer.Bitmap.width();
    const qint64 w = layer.Width();
    // Nearest neighbour by integer division: a 4-pixel bitmap stretched to 8 at PosX 10 gives
    // column 13 the source (3 * 4) / 8 = 1. The product is 64-bit because two large widths can
    // exceed an int.
    for (int x = x0; x < x1; ++x)
        cols[static_cast<size_t>(x - x0)] = static_cast<int>((qint64(x - layer.PosX) * bw) / w);
    return cols;
}

template <pixel::TKind K, bool Grey>
void DrawLayer(const TImageLayer& layer, const QRect& area, QImage& out) {
    // Clipping to both rectangles keeps every source index inside the bitmap and every target
    // index inside the output, so the loops need no bounds checks.
    const QRect clip = layer.Rect() & area;
    if (clip.isEmpty())
        return;
    const bool alpha = layer.HasAlpha();
    const bool stretched = layer.IsStretched();
    const std::vector<int> cols = SourceColumns(layer, clip.left(), clip.right() + 1);
    const qint64 bh = layer.Bitmap.height();
    const qint64 h = layer.Height();
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        const int sy = static_cast<int>((qint64(y - layer.PosY) * bh) / h);
        const uchar* src = layer.Bitmap.constScanLine(sy);
        const uchar* a = alpha ? layer.Alpha.constScanLine(sy) : nullptr;
        uchar* dst = out.scanLine(y - area.top());
        const int dx0 = clip.left() - area.left();
        if constexpr (Grey && K == pixel::TKind::Grey) {
            // Unstretched source columns are consecutive, so cols[0] is the start of one run that
            // can be copied whole.
            if (!alpha && !stretched) {
                std::memcpy(dst + dx0, src + cols[0], cols.size());
                continue;
            }
        }
        for (size_t i = 0; i < cols.size(); ++i) {
            const int sx = cols[i];
            const uint32_t op = a ? a[sx] : 255u;
            if (op == 0)
                continue;
            const uint32_t rgb = pixel::Fetch<K>(src, sx);
            if constexpr (Grey) {
                uchar& d = dst[dx0 + static_cast<int>(i)];
                // Full opacity replaces the pixel without blending; only values from 1 to 254 need
                // the pixel below.
                d = static_cast<uchar>(op == 255 ? (rgb & 0xFF) : pixel::BlendChannel(rgb & 0xFF, d, op));
            } else {
                uchar* d = dst + 3 * (dx0 + static_cast<int>(i));
                const uint32_t below = (uint32_t(d[0]) << 16) | (uint32_t(d[1]) << 8) | d[2];
                const uint32_t v = op == 255 ? rgb : pixel::BlendRgb(rgb, below, op);
                d[0] = static_cast<uchar>(v >> 16);
                d[1] = static_cast<uchar>(v >> 8);
                d[2] = static_cast<uchar>(v);
            }
        }
    }
}

template <bool Grey>
void Draw(const TImageLayer& layer, const QRect& area, QImage& out) {
    switch (pixel::KindOf(layer.Bitmap)) {
    case pixel::TKind::Grey:
        DrawLayer<pixel::TKind::Grey, Grey>(layer, area, out);
        break;
    case pixel::TKind::Rgb24:
        DrawLayer<pixel::TKind::Rgb24, Grey>(layer, area, out);
        break;
    case pixel::TKind::Rgb32:
        DrawLayer<pixel::TKind::Rgb32, Grey>(layer, area, out);
        break;
    }
}

// Whether every drawn layer that meets `area` is 8-bit grey.
bool AllGrey(const TLayerStack& stack, const QRect& area) {
    // Layers outside the area do not count: they would be clipped away, so a coloured one there
    // must not force a 24-bit result. With nothing drawn the answer is true.
    for (int i = 0; i < stack.Count(); ++i) {
        const TImageLayer& layer = stack.Layer(i);
        if (IsDrawn(layer) && layer.Bitmap.format() != QImage::Format_Grayscale8 &&
            layer.Rect().intersects(area))
            return false;
    }
    return true;
}

} // namespace

QImage MergeLayersInPlace(TLayerStack& stack) {
    const QRect area = stack.Layer(0).Rect();
    if (area.isEmpty() || !AllGrey(stack, area))
        return MergeLayers(stack);
    // The topmost layer that hides everything below it.
    int bottom = -1;
    // Searched from the top, so the fewest layers remain to be drawn; what lies below the layer
    // found, background included, is invisible.
    for (int i = stack.Count() - 1; i >= 0 && bottom < 0; --i) {
        const TImageLayer& layer = stack.Layer(i);
        if (IsDrawn(layer) && !layer.HasAlpha() && !layer.IsStretched() && layer.Rect() == area)
            bottom = i;
    }
    if (bottom < 0)
        return MergeLayers(stack);
    // Taking the bitmap out of the stack leaves no second reference there, which would make the
    // first scanLine() copy the whole picture. The area was copied earlier because emptying layer
    // 0 changes its Rect().
    QImage out = std::move(stack.Layer(bottom).Bitmap);
    stack.Layer(bottom).Bitmap = QImage();
    for (int i = bottom + 1; i < stack.Count(); ++i) {
        const TImageLayer& layer = stack.Layer(i);
        if (IsDrawn(layer))
            Draw<true>(layer, area, out);
    }
    return out;
}

QImage MergeLayers(const TLayerStack& stack) {
    const TImageLayer& base = stack.Layer(0);
    const QRect area = base.Rect();
    if (area.isEmpty())
        return QImage();
    const bool grey = AllGrey(stack, area);
    QImage out(area.size(), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (out.isNull())
        return out; // allocation failed
    const QColor bg = stack.Background;
    // A grey result takes the background's luminance: pure red (255, 0, 0) becomes 87.
    if (grey)
        out.fill(static_cast<uint>(qGray(bg.rgb())));
    else
        out.fill(bg);
    for (int i = 0; i < stack.Count(); ++i) {
        const TImageLayer& layer = stack.Layer(i);
        if (!IsDrawn(layer))
            continue;
        if (grey)
            Draw<true>(layer, area, out);
        else
            Draw<false>(layer, area, out);
    }
    return out;
}
