#pragma once
// Reading pixels of the four layer formats and blending by an 8-bit opacity, shared by the merge and
// the painter. Internal to the view.
#include <QImage>
#include <QRgb>
#include <cstdint>

namespace pixel {

enum class TKind { Grey, Rgb24, Rgb32 };

inline TKind KindOf(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return TKind::Grey;
    case QImage::Format_RGB888:
        return TKind::Rgb24;
    default:
        return TKind::Rgb32;
    }
}

// Colour of one pixel as 0x00RRGGBB.
template <TKind K>
inline uint32_t Fetch(const uchar* row, int x) {
    if constexpr (K == TKind::Grey) {
        return row[x] * 0x010101u;
    } else if constexpr (K == TKind::Rgb24) {
        const uchar* p = row + 3 * x;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    } else {
        return reinterpret_cast<const QRgb*>(row)[x] & 0xFFFFFFu;
    }
}

// (v + 127) / 255 rounded, exact for v in 0 .. 255 * 255.
inline uint32_t Div255(uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

inline uint32_t BlendChannel(uint32_t src, uint32_t dst, uint32_t alpha) {
    return Div255(src * alpha + dst * (255 - alpha));
}

inline uint32_t BlendRgb(uint32_t src, uint32_t dst, uint32_t alpha) {
    return (BlendChannel((src >> 16) & 0xFF, (dst >> 16) & 0xFF, alpha) << 16) |
           (BlendChannel((src >> 8) & 0xFF, (dst >> 8) & 0xFF, alpha) << 8) |
           BlendChannel(src & 0xFF, dst & 0xFF, alpha);
}

} // namespace pixel
