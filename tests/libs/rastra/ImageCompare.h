#pragma once
// Comparison of two black-and-white pictures as the rasteriser's agreement check does it: both are
// aligned on the bounding box of their black pixels, then the differing pixels are counted against the
// union of black pixels. Header-only, standard C++ only; shared by the tests and the benchmark helper.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rastratest {

// A picture reduced to black (1) and white (0), rows from the top.
struct Mono {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> px;

    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && px[std::size_t(y) * w + x]; }
    bool empty() const { return w == 0 || h == 0; }
};

struct BlackBox {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive; empty when x1 < x0
    bool empty() const { return x1 < x0; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

inline BlackBox blackBox(const Mono& m) {
    BlackBox b{m.w, m.h, -1, -1};
    for (int y = 0; y < m.h; ++y) {
        const std::uint8_t* row = m.px.data() + std::size_t(y) * m.w;
        int first = -1, last = -1;
        for (int x = 0; x < m.w; ++x)
            if (row[x]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first < 0)
            continue;
        b.x0 = std::min(b.x0, first);
        b.x1 = std::max(b.x1, last);
        b.y0 = std::min(b.y0, y);
        b.y1 = std::max(b.y1, y);
    }
    if (b.x1 < 0)
        return BlackBox{};
    return b;
}

inline std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Reads an 8-bit paletted BMP (bottom-up or top-down); a pixel is black when its palette grey is below 128.
// `grey`, when given, receives the raw grey values (rows from the top).
inline bool readBmp8(const std::string& path, Mono& out, std::vector<std::uint8_t>* grey = nullptr,
                     int* ppm = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M')
        return false;
    const std::uint32_t off = le32(&d[10]);
    const std::uint32_t hdr = le32(&d[14]);
    const auto w = static_cast<std::int32_t>(le32(&d[18]));
    const auto hs = static_cast<std::int32_t>(le32(&d[22]));
    const int bpp = d[28] | d[29] << 8;
    if (bpp != 8 || w <= 0 || hs == 0 || le32(&d[30]) != 0)
        return false;
    if (ppm)
        *ppm = static_cast<int>(le32(&d[38]));
    const int h = hs < 0 ? -hs : hs;
    std::uint32_t colors = le32(&d[46]);
    if (colors == 0)
        colors = 256;
    const std::size_t pal = 14 + hdr;
    const std::size_t rowBytes = (std::size_t(w) + 3) & ~std::size_t(3);
    if (pal + colors * 4 > d.size() || off + rowBytes * h > d.size())
        return false;
    out.w = w;
    out.h = h;
    out.px.assign(std::size_t(w) * h, 0);
    if (grey)
        grey->assign(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const int srcRow = hs > 0 ? h - 1 - y : y;
        const unsigned char* row = &d[off + rowBytes * srcRow];
        for (int x = 0; x < w; ++x) {
            const unsigned idx = row[x];
            const unsigned char* e = &d[pal + 4 * std::min<unsigned>(idx, colors - 1)];
            const unsigned g = (e[0] + e[1] + e[2]) / 3;
            out.px[std::size_t(y) * w + x] = g < 128 ? 1 : 0;
            if (grey)
                (*grey)[std::size_t(y) * w + x] = static_cast<std::uint8_t>(g);
        }
    }
    return true;
}

struct Agreement {
    long long differing = 0;      // pixels black in one picture and white in the other
    long long unionBlack = 0;     // pixels black in either picture
    long long beyondOnePixel = 0; // differing pixels with no ink of the other picture within one pixel
    int dx = 0, dy = 0;           // shift applied to the second picture
    BlackBox boxA, boxB;

    double ratio() const { return unionBlack ? double(differing) / double(unionBlack) : 0.0; }
    double ratioBeyond() const { return unionBlack ? double(beyondOnePixel) / double(unionBlack) : 0.0; }
};

// Compares a with b shifted by (dx, dy) (b's pixel (x - dx, y - dy) against a's pixel (x, y)).
inline Agreement compareShifted(const Mono& a, const Mono& b, int dx, int dy) {
    Agreement r;
    r.dx = dx;
    r.dy = dy;
    r.boxA = blackBox(a);
    r.boxB = blackBox(b);
    if (r.boxA.empty() && r.boxB.empty())
        return r;
    int x0 = r.boxA.empty() ? r.boxB.x0 + dx : r.boxA.x0, y0 = r.boxA.empty() ? r.boxB.y0 + dy : r.boxA.y0;
    int x1 = r.boxA.empty() ? r.boxB.x1 + dx : r.boxA.x1, y1 = r.boxA.empty() ? r.boxB.y1 + dy : r.boxA.y1;
    if (!r.boxB.empty()) {
        x0 = std::min(x0, r.boxB.x0 + dx);
        y0 = std::min(y0, r.boxB.y0 + dy);
        x1 = std::max(x1, r.boxB.x1 + dx);
        y1 = std::max(y1, r.boxB.y1 + dy);
    }
    auto near = [](const Mono& m, int x, int y, bool value) {
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (m.at(x + i, y + j) == value)
                    return true;
        return false;
    };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const bool pa = a.at(x, y);
            const bool pb = b.at(x - dx, y - dy);
            if (pa || pb)
                ++r.unionBlack;
            if (pa == pb)
                continue;
            ++r.differing;
            // Explained when the other picture has ink within one pixel (an edge moved by a pixel, a
            // one-pixel seam); not explained when a feature is missing, added or moved further.
            const bool ok = pa ? near(b, x - dx, y - dy, true) : near(a, x, y, true);
            if (!ok)
                ++r.beyondOnePixel;
        }
    return r;
}

// Aligns the top-left corners of the two black bounding boxes.
inline Agreement compareOnBoundingBox(const Mono& a, const Mono& b) {
    const BlackBox ba = blackBox(a), bb = blackBox(b);
    if (ba.empty() || bb.empty())
        return compareShifted(a, b, 0, 0);
    return compareShifted(a, b, ba.x0 - bb.x0, ba.y0 - bb.y0);
}

// Differing pixels only (fast), for the alignment search.
inline long long countDiffering(const Mono& a, const Mono& b, int dx, int dy) {
    long long n = 0;
    const int x0 = std::min(0, dx), y0 = std::min(0, dy);
    const int x1 = std::max(a.w, b.w + dx), y1 = std::max(a.h, b.h + dy);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += a.at(x, y) != b.at(x - dx, y - dy);
    return n;
}

// Aligns the bounding boxes, then keeps the shift within `search` pixels of that alignment that leaves
// the fewest differing pixels (the two renderers may place the box edges a pixel apart).
inline Agreement compareAligned(const Mono& a, const Mono& b, int search = 2) {
    const BlackBox ba = blackBox(a), bb = blackBox(b);
    if (ba.empty() || bb.empty())
        return compareShifted(a, b, 0, 0);
    const int dx0 = ba.x0 - bb.x0, dy0 = ba.y0 - bb.y0;
    int bx = dx0, by = dy0;
    long long best = countDiffering(a, b, dx0, dy0);
    for (int j = -search; j <= search; ++j)
        for (int i = -search; i <= search; ++i) {
            if (i == 0 && j == 0)
                continue;
            const long long n = countDiffering(a, b, dx0 + i, dy0 + j);
            if (n < best) {
                best = n;
                bx = dx0 + i;
                by = dy0 + j;
            }
        }
    return compareShifted(a, b, bx, by);
}

} // namespace rastratest
