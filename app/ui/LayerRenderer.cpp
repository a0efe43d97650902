/*
 * Draws layers into a 32-bit frame by looking up precomputed sample positions. Render splits the
 * frame into row bands, RenderRect makes one clipped band, and both use PaintBand to fill the
 * background and draw the layers in order; RenderLayer paints one layer over what is already
 * there. PaintLayer maps the layer to the screen, builds a TAxis for columns and one for rows, and
 * picks a painter by pixel format. The painters do no bounds checks: MakeAxis must have clipped
 * the pixels and clamped the indices.
 */
#include "ui/LayerRenderer.h"

#include "ui/ParallelRows.h"
#include "ui/PixelAccess.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Rows [Top, Bottom) and columns [Left, Width) of the frame; pixel rows are addressed directly so that
// several threads may write their own bands without touching the QImage object.
struct TBand {
    uchar* Bits = nullptr;
    qsizetype Stride = 0;
    int Left = 0;
    int Width = 0;
    int Top = 0;
    int Bottom = 0;
    int MaxSamples = TLayerRenderer::MaxSamples; // per screen pixel along each axis when reducing
    // Gives the start of the whole frame row, not of the band, so callers add the screen column
    // themselves.
    QRgb* Row(int y) const { return reinterpret_cast<QRgb*>(Bits + Stride * y); }
};

// Sample positions of one axis: for each screen pixel of [first, first + count), N bitmap indices.
struct TAxis {
    // An absolute screen coordinate. A Count of 0 means that nothing is to be painted; otherwise
    // the samples of pixel First + i start at Index[i * N].
    int First = 0;
    int Count = 0;
    int N = 1;
    std::vector<int> Index;
};

// origin: screen position of the layer's left (top) edge; span: its screen extent; size: bitmap
// pixels along the axis; [lower, limit): the screen pixels to paint along the axis.
TAxis MakeAxis(double origin, double span, int size, int lower, int limit, int maxSamples) {
    TAxis axis;
    if (span <= 0 || size <= 0)
        return axis;
    // A screen pixel belongs to the layer when its centre lies in [origin, origin + span). Two
    // layers meeting at 10.5 therefore neither overlap nor leave a gap: pixel 10 goes to the one
    // that starts there.
    const double first = std::ceil(origin - 0.5);
    const double last = std::ceil(origin + span - 0.5); // exclusive
    // Clipped while still double, since the edges of a strongly enlarged layer may not fit an int.
    const double lo = std::max(double(lower), first);
    const double hi = std::min(double(limit), last);
    if (hi <= lo)
        return axis;
    axis.First = int(lo);
    axis.Count = int(hi - lo);
    const double perPixel = size / span; // bitmap pixels per screen pixel
    // 1.5 bitmap pixels per screen pixel take 2 samples and 10 take maxSamples; at 100 % and above
    // one sample is enough.
    axis.N = perPixel > 1.0 ? std::min(maxSamples, int(std::ceil(perPixel))) : 1;
    axis.Index.resize(size_t(axis.Count) * size_t(axis.N));
    size_t k = 0;
    for (int i = 0; i < axis.Count; ++i) {
        // Measured from the absolute screen position, not from the clipped start, so a pixel gets
        // the same samples whichever band or area it is painted in.
        const double left = axis.First + i - origin;
        for (int s = 0; s < axis.N; ++s) {
            const double b = (left + (s + 0.5) / axis.N) * perPixel;
            // With origin 10 and 8 bitmap pixels over 4 screen pixels, pixel 10 samples 0.5 and
            // 1.5, so indices 0 and 1. With origin 10.3 its first sample falls at -0.1, and the
            // clamp brings it back to 0.
            axis.Index[k++] = int(std::clamp(std::floor(b), 0.0, size - 1.0));
        }
    }
    return axis;
}

// 8-bit grey with a fixed number of samples per axis, the common case of large artwork.
template <int N, bool HasAlpha>
void PaintGrey(const TImageLayer& layer, const TAxis& ax, const TAxis& ay, const TBand& band) {
    // Replaces the division by N * N with a multiplication and a shift. It is rounded up so that
    // white stays white: for N = 3 it is 7282, and 9 * 255 * 7282 >> 16 gives 255, where 7281
    // would give 254.
    constexpr uint32_t Recip = (65536u + N * N - 1) / (N * N);
    const uchar* rows[N];
    const uchar* alphaRows[N];
    for (int j = 0; j < ay.Count; ++j) {
        for (int s = 0; s < N; ++s) {
            const int sy = ay.Index[size_t(j) * N + size_t(s)];
            rows[s] = layer.Bitmap.constScanLine(sy);
            if constexpr (HasAlpha)
                alphaRows[s] = layer.Alpha.constScanLine(sy);
        }
        QRgb* out = band.Row(ay.First + j) + ax.First;
        const int* xs = ax.Index.data();
        // xs advances in the loop header, so it also moves on when a transparent pixel is skipped
        // by continue.
        for (int i = 0; i < ax.Count; ++i, xs += N) {
            uint32_t v = 0, a = 0;
            for (int s = 0; s < N; ++s)
                for (int t = 0; t < N; ++t) {
                    v += rows[s][xs[t]];
                    if constexpr (HasAlpha)
                        a += alphaRows[s][xs[t]];
                }
            // The multiplication copies the grey value into all three channels: 0x80 becomes
            // 0x808080.
            const uint32_t grey = ((v * Recip) >> 16) * 0x010101u;
            if constexpr (HasAlpha) {
                a = (a * Recip) >> 16;
                if (a == 0)
                    continue;
                out[i] = 0xFF000000u | (a >= 255 ? grey : pixel::BlendRgb(grey, out[i], a));
            } else {
                out[i] = 0xFF000000u | grey;
            }
        }
    }
}

template <pixel::TKind K, bool HasAlpha>
void Paint(const TImageLayer& layer, const TAxis& ax, const TAxis& ay, const TBand& band) {
    // The two counts differ when a layer is stretched unevenly, for example 3 columns by 2 rows,
    // which makes 6 samples to average.
    const int n2 = ax.N * ay.N;
    const uint32_t recip = (65536u + uint32_t(n2) - 1) / uint32_t(n2);
    std::vector<const uchar*> rows(size_t(ay.N));
    std::vector<const uchar*> alphaRows(size_t(ay.N));
    for (int j = 0; j < ay.Count; ++j) {
        for (int s = 0; s < ay.N; ++s) {
            const int sy = ay.Index[size_t(j) * size_t(ay.N) + size_t(s)];
            rows[size_t(s)] = layer.Bitmap.constScanLine(sy);
            if constexpr (HasAlpha)
                alphaRows[size_t(s)] = layer.Alpha.constScanLine(sy);
        }
        QRgb* out = band.Row(ay.First + j) + ax.First;
        const int* xs = ax.Index.data();
        // One sample per pixel needs no averaging; this path finishes the row and goes on to the
        // next.
        if (n2 == 1) {
            const uchar* row = rows[0];
            for (int i = 0; i < ax.Count; ++i) {
                const int sx = xs[i];
                if constexpr (HasAlpha) {
                    const uint32_t a = alphaRows[0][sx];
                    if (a == 0)
                        continue; // transparent: the colour is not even read
                    const uint32_t rgb = pixel::Fetch<K>(row, sx);
                    out[i] = 0xFF000000u | (a == 255 ? rgb : pixel::BlendRgb(rgb, out[i], a));
                } else {
                    out[i] = 0xFF000000u | pixel::Fetch<K>(row, sx);
                }
            }
            continue;
        }
        for (int i = 0; i < ax.Count; ++i, xs += ax.N) {
            uint32_t r = 0, g = 0, b = 0, a = 0;
            if constexpr (HasAlpha) {
                // Overlays are mostly transparent: their colours are read only where something shows.
                for (int s = 0; s < ay.N; ++s)
                    for (int t = 0; t < ax.N; ++t)
                        a += alphaRows[size_t(s)][xs[t]];
                // Uses the same rounding as the final alpha below, so exactly the pixels that
                // would end up with opacity 0 are skipped: a sum of 15 over 16 samples gives 0.
                if (((a * recip) >> 16) == 0)
                    continue;
            }
            for (int s = 0; s < ay.N; ++s) {
                const uchar* row = rows[size_t(s)];
                for (int t = 0; t < ax.N; ++t) {
                    if constexpr (K == pixel::TKind::Grey) {
                        // Grey is summed in b alone and spread to the three channels after
                        // averaging.
                        b += row[xs[t]];
                    } else {
                        const uint32_t v = pixel::Fetch<K>(row, xs[t]);
                        r += v >> 16;
                        g += (v >> 8) & 0xFF;
                        b += v & 0xFF;
                    }
                }
            }
            uint32_t rgb;
            if constexpr (K == pixel::TKind::Grey) {
                rgb = ((b * recip) >> 16) * 0x010101u;
            } else {
                rgb = (((r * recip) >> 16) << 16) | (((g * recip) >> 16) << 8) | ((b * recip) >> 16);
            }
            if constexpr (HasAlpha) {
                a = (a * recip) >> 16;
                out[i] = 0xFF000000u | (a >= 255 ? rgb : pixel::BlendRgb(rgb, out[i], a));
            } else {
                out[i] = 0xFF000000u | rgb;
            }
        }
    }
}

template <pixel::TKind K>
void PaintKind(const TImageLayer& layer, const TAxis& ax, const TAxis& ay, const TBand& band) {
    const bool alpha = layer.HasAlpha();
    if constexpr (K == pixel::TKind::Grey) {
        // Equal counts let the compiler work with fixed loop lengths. Unequal counts, single
        // samples and any count without a case here go to the general Paint below.
        if (ax.N == ay.N && ax.N > 1) {
            switch (ax.N) {
            case 2:
                return alpha ? PaintGrey<2, true>(layer, ax, ay, band)
                             : PaintGrey<2, false>(layer, ax, ay, band);
            case 3:
                return alpha ? PaintGrey<3, true>(layer, ax, ay, band)
                             : PaintGrey<3, false>(layer, ax, ay, band);
            case 4:
                return alpha ? PaintGrey<4, true>(layer, ax, ay, band)
                             : PaintGrey<4, false>(layer, ax, ay, band);
            default:
                break;
            }
        }
    }
    if (alpha)
        Paint<K, true>(layer, ax, ay, band);
    else
        Paint<K, false>(layer, ax, ay, band);
}

void PaintLayer(const TImageLayer& layer, const TViewTransform& transform, const TBand& band) {
    // Besides skipping hidden layers, this keeps empty bitmaps away from the painters.
    if (!layer.Visible || layer.Bitmap.isNull() || layer.Width() <= 0 || layer.Height() <= 0)
        return;
    const QRectF screen = transform.CanvasToScreen(QRectF(layer.Rect()));
    const TAxis ax =
        MakeAxis(screen.left(), screen.width(), layer.Bitmap.width(), band.Left, band.Width, band.MaxSamples);
    if (ax.Count == 0)
        return;
    const TAxis ay = MakeAxis(screen.top(), screen.height(), layer.Bitmap.height(), band.Top, band.Bottom,
                              band.MaxSamples);
    if (ay.Count == 0)
        return;
    switch (pixel::KindOf(layer.Bitmap)) {
    case pixel::TKind::Grey:
        PaintKind<pixel::TKind::Grey>(layer, ax, ay, band);
        break;
    case pixel::TKind::Rgb24:
        PaintKind<pixel::TKind::Rgb24>(layer, ax, ay, band);
        break;
    case pixel::TKind::Rgb32:
        PaintKind<pixel::TKind::Rgb32>(layer, ax, ay, band);
        break;
    }
}

void PaintBand(const TLayerStack& stack, const TViewTransform& transform, const TBand& band) {
    // Opacity is forced to 255, as the painters do for each pixel they write.
    const QRgb bg = stack.Background.rgb() | 0xFF000000u;
    for (int y = band.Top; y < band.Bottom; ++y)
        std::fill_n(band.Row(y) + band.Left, band.Width - band.Left, bg);
    // Stack order matters: translucent pixels blend with what earlier layers left in the frame.
    for (int i = 0; i < stack.Count(); ++i)
        PaintLayer(stack.Layer(i), transform, band);
}

TBand WholeFrame(QImage& target) {
    TBand band;
    // bits() may detach a shared image and so move its pixels. It is called once, before any band
    // is painted, and the pointer holds only while the target is not detached or reallocated.
    band.Bits = target.bits();
    band.Stride = target.bytesPerLine();
    band.Width = target.width();
    band.Top = 0;
    band.Bottom = target.height();
    return band;
}

} // namespace

void TLayerRenderer::RenderLayer(const TImageLayer& layer, const TViewTransform& transform, QImage& target) {
    // Rows are written as 32-bit values, so any other depth leaves the target untouched.
    if (target.isNull() || target.depth() != 32)
        return;
    PaintLayer(layer, transform, WholeFrame(target));
}

void TLayerRenderer::Render(const TLayerStack& stack, const TViewTransform& transform, QImage& target,
                            int maxSamples) {
    if (target.isNull() || target.depth() != 32)
        return;
    TBand frame = WholeFrame(target);
    // The lower limit matters as much as the upper: 0 samples would make the averaging divide by
    // zero.
    frame.MaxSamples = std::clamp(maxSamples, 1, MaxSamples);
    // Large frames are painted in bands on several cores; a pixel costs several source reads.
    qor::ForEachRowBand(frame.Bottom, qint64(frame.Width) * 4 * 4, [&](int first, int end) {
        // Each call gets its own copy of the description. The bands share the pixel memory but
        // write different rows, so no lock is needed.
        TBand band = frame;
        band.Top = first;
        band.Bottom = end;
        PaintBand(stack, transform, band);
    });
}

void TLayerRenderer::RenderRect(const TLayerStack& stack, const TViewTransform& transform, QImage& target,
                                const QRect& area, int maxSamples) {
    if (target.isNull() || target.depth() != 32)
        return;
    // Clipped to the target because the band addresses memory directly; an area wholly outside
    // paints nothing.
    const QRect r = area & target.rect();
    if (r.isEmpty())
        return;
    TBand band = WholeFrame(target);
    band.Left = r.left();
    // An exclusive right edge, not a count: columns 5 to 9 give Left 5 and Width 10.
    band.Width = r.right() + 1;
    band.Top = r.top();
    band.Bottom = r.bottom() + 1;
    // Must come to the same value as in the frame painted before, or the repainted area is
    // averaged differently from its surroundings.
    band.MaxSamples = std::clamp(maxSamples, 1, MaxSamples);
    PaintBand(stack, transform, band);
}
