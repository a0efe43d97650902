#pragma once
// The artwork (graphics objects in output pixel units) and its rasterisation into a one-bit canvas by
// exact sampling at pixel centres: a pixel is inked when its centre lies inside the object, with the
// half-open rule [x0, x1) on every row so that shared edges are never drawn twice or missed.
#include "Geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rastra {

// Result codes shared by the readers, the renderer and the exported functions.
enum Code : int {
    kOk = 0,
    kCannotOpen = 2,
    kGerberError = 3,
    kBadArguments = 4,
    kNoImage = 5,
    kMemoryLimit = 6,
    kOutputError = 7,
    kExcellonError = 9,
    kUnknownError = 9999,
};

// Warning bits next to a successful result: something the caller should tell the operator.
enum Warning : int {
    kWarnNoEndCode = 1, // the input ended without its end code (Gerber M02, Excellon M30): maybe cut short
};

struct Limits {
    std::uint64_t maxPixels = std::uint64_t{1} << 30; // width x height of the output
    std::int64_t maxSide = 1000000;                   // width and height each
    std::uint64_t maxInstances = 50000000;            // objects drawn, step-and-repeat copies included
    std::uint64_t maxWeight = 20000000;               // memory held while reading, in 16-byte units
    std::uint64_t maxWork = 2000000000;               // rows of objects times their row cost
    std::uint64_t maxInputBytes = std::uint64_t{1} << 30;
};

// One graphics object: a shape in output pixel units (x to the right, y down, origin of the file at 0,0),
// dark (adds ink) or clear (removes ink).
struct Object {
    Shape shape;
    Box box;
    std::uint32_t rowCost = 1;
    std::uint32_t setupCost = 1;
    bool dark = true;
};

// A run of objects drawn once per offset, in offset order (step and repeat), each copy complete before
// the next one starts.
struct Group {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::vector<Pt> offsets;
    bool open = true;
};

class Artwork {
public:
    // Appends an object to the current group. Returns false when the shape holds a non-finite value.
    bool add(Shape s, bool dark);
    // Objects added from now to endRepeat() form one group drawn at every offset.
    void beginRepeat();
    void endRepeat(std::vector<Pt> offsets);

    const std::vector<Object>& objects() const { return objects_; }
    const std::vector<Group>& groups() const { return groups_; }
    std::uint64_t weight() const { return weight_; }
    std::uint64_t instances() const;

    // Negative image (deprecated IPNEG): the whole extent starts inked and every polarity is reversed.
    bool negative = false;

    // Box of everything that can leave ink (dark objects, or all objects of a negative image).
    Box inkBox() const;

private:
    std::vector<Object> objects_;
    std::vector<Group> groups_;
    std::uint64_t weight_ = 0;
};

// A one-bit picture: bit x of row y set = ink. Rows run from the top.
struct Raster {
    int width = 0;
    int height = 0;
    // Pixel position of the file's coordinate origin: the origin is the top-left corner of pixel
    // (offsetX, offsetY); it may lie outside the picture.
    int offsetX = 0;
    int offsetY = 0;
    std::size_t words = 0; // 64-bit words per row
    std::vector<std::uint64_t> bits;
    // The caller's memory the picture is drawn in instead of `bits` (words x height words), or null.
    std::uint64_t* canvas = nullptr;

    std::uint64_t* row(int y) {
        return (canvas ? canvas : bits.data()) + static_cast<std::size_t>(y) * words;
    }
    const std::uint64_t* row(int y) const {
        return (canvas ? canvas : bits.data()) + static_cast<std::size_t>(y) * words;
    }
    bool ink(int x, int y) const { return (row(y)[static_cast<std::size_t>(x) >> 6] >> (x & 63)) & 1u; }
    std::uint64_t countInk() const;
};

// The pixel window [c0, c1) x [r0, r1) of the output in the global pixel grid whose pixel (0, 0) has
// the file origin at its top-left corner.
struct Extent {
    std::int64_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
};

// Pixels whose centres can be inside `box`, grown by `margin` pixels on every side. kNoImage when the box
// is empty, kMemoryLimit when the window breaks the limits.
int extentOf(const Box& box, int margin, const Limits& limits, Extent& out);

// Called by render once the picture's size has passed every limit and before its memory is taken; a
// code other than kOk ends the render with that code. It may set `canvas` to memory of
// ((width + 63) / 64) x height words for the raster to be drawn in (Raster::canvas) instead of its own.
using Admit = std::function<int(int width, int height, std::uint64_t*& canvas)>;

// Draws the artwork into a new raster covering `ext`.
int render(const Artwork& art, const Extent& ext, const Limits& limits, Raster& out, const Admit& admit = {});

// Eight pixels at a time: entry b holds the eight grey bytes of the bit byte b (bit 0 first), ink as
// `inkValue`, the rest as 255 - inkValue.
std::array<std::uint64_t, 256> greyLookup(unsigned char inkValue);

// Writes the raster as 8-bit grey rows, top row first, at `dest` with `stride` bytes from row to row:
// ink as `inkValue`, the rest as 255 - inkValue. Large pictures are expanded on several threads.
void expandToGrey(const Raster& r, unsigned char* dest, std::ptrdiff_t stride, unsigned char inkValue);

// Writes the raster with one bit a pixel, top row first: (width + 7) / 8 bytes a row at `dest`, `stride`
// bytes apart, the leftmost pixel in the high bit of the first byte; ink as `inkBit`, the rest as its
// opposite, the bits past the width 0. Large pictures are packed on several threads.
void packToMono(const Raster& r, unsigned char* dest, std::ptrdiff_t stride, bool inkBit);
// The same layout made in the raster's own rows (words x 8 bytes apart), for a raster drawn in the
// caller's memory; the bytes of a row past (width + 7) / 8 are left holding nothing of use.
void packToMonoInPlace(Raster& r, bool inkBit);

// Spans of one row of one shape translated by (tx, ty): sorted, disjoint pixel ranges [x0, x1) whose
// centres (x + 0.5, j + 0.5) are inside. Exposed for tests.
void shapeRowSpans(const Shape& s, double tx, double ty, int j, std::vector<int>& out);

} // namespace rastra
