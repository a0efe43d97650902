#pragma once
// Bridge between the program's bitmaps (QImage) and the image library's matrix handles.
//
// Pixel formats and matrix types:
//   Format_Grayscale8, Format_Indexed8 (palette indices, copied as they are) -> type 0, width bytes a row
//   Format_BGR888 (blue, green, red), Format_RGB888 (stored as blue, green, red) -> type 16, 3 x width
//   Format_ARGB32, Format_RGB32 (blue, green, red, alpha in memory)             -> type 24, 4 x width
// Every other format is refused. With flip set, matrix row 0 is the bottom row of the bitmap, which
// gives the calibration geometry its bottom-up Y axis; crops for pad and hole snapping are not flipped.
#include "warpkit/Warpkit.h"

#include <QImage>

#include <memory>

// Releases a matrix handle with the library's ReleaseMat.
struct TMatRelease {
    void operator()(WarpkitMat* mat) const { ReleaseMat(mat); }
};
using TMatHandle = std::unique_ptr<WarpkitMat, TMatRelease>;

// Matrix type for a bitmap format, or -1 when the format is refused.
int MatTypeForFormat(QImage::Format format);

// A new matrix holding the bitmap's pixels (the caller releases it with ReleaseMat), or null when the
// format is refused or the matrix cannot be made.
WarpkitMat* BitmapToMat(const QImage& bitmap, bool flip);

// Replaces the bitmap by the matrix's pixels: one channel gives Format_Grayscale8, three Format_BGR888,
// four Format_ARGB32. Leaves the bitmap unchanged and returns false for a null or empty matrix, another
// pixel type, or when the bitmap cannot be allocated.
bool MatToBitmap(WarpkitMat* mat, QImage& bitmap, bool flip);

// The same without copying, for the large pictures of print image generation: the bitmap takes over the
// matrix (its pixels are flipped in place when asked) and releases it when the last copy of the bitmap
// goes. On failure the handle and the bitmap are left as they were.
bool MatToBitmapAdopt(TMatHandle&& mat, QImage& bitmap, bool flip);
