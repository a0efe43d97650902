/*
 * Encodes the bound image piece by piece. Reset binds and rewinds, SetScale fixes the bits per
 * pixel, and FillBuffer pulls pixels from ReadNextPixel and packs them. The half-filled byte, its
 * bit index and the rest of a pixel cut off by a full buffer carry over between calls, so the
 * stream is the same whatever the piece sizes.
 */
#include "print/ImagePrinter.h"

#include <algorithm>
#include <cmath>

namespace qor {

void TImagePrinter::Reset() {
    FX = 0;
    // An empty image gives -1 here, which ReadNextPixel takes as the end.
    FY = FHeight - 1;
    FBitIndex = 0;
    FLastByteRead = false;
    FPartialPending = false;
    FPartialRemaining = 0;
    FPartialIsBlack = false;
    FCurrentByte = 0;
}

void TImagePrinter::Reset(const QImage& image) {
    const auto f = image.format();
    if (image.isNull() ||
        (f != QImage::Format_Grayscale8 && f != QImage::Format_Indexed8 && f != QImage::Format_Alpha8)) {
        Reset(nullptr, 0, 0, 0);
        return;
    }
    // constBits() of a const image never detaches it: the encoder reads the caller's pixels.
    Reset(image.constBits(), image.width(), image.height(), image.bytesPerLine());
}

void TImagePrinter::Reset(const uint8_t* bits, int width, int height, qsizetype stride) {
    const bool valid = bits != nullptr && width > 0 && height > 0 && stride >= width;
    FBits = valid ? bits : nullptr;
    FWidth = valid ? width : 0;
    FHeight = valid ? height : 0;
    FStride = valid ? stride : 0;
    Reset();
}

void TImagePrinter::SetScale(double scale) {
    FScale = (scale > 0.0 && std::isfinite(scale)) ? scale : 1.0;
    UpdatePixelRepeat();
}

void TImagePrinter::UpdatePixelRepeat() {
    if (FScale < 1.0) {
        // Round to nearest, ties to even (the default floating-point rounding mode); a very small scale
        // is capped so that the count stays a sane integer.
        const double r = std::nearbyint(std::min(1.0 / FScale, 1.0e6));
        // A scale of 0.3 gives 3.33, so 3 bits per pixel.
        FPixelRepeat = std::max(1, static_cast<int32_t>(r));
    } else {
        FPixelRepeat = 1;
    }
}

bool TImagePrinter::ReadNextPixel(bool& black) {
    if (FWidth <= 0 || FHeight <= 0 || FY < 0 || FX < 0 || FX >= FWidth || FY >= FHeight) {
        FLastByteRead = true;
        return false;
    }
    black = FBits[FY * FStride + FX] <= 128;
    // Parity counts from the bottom row. In an image 3 wide and 2 high, row 1 is read at x 0, 1,
    // 2, then row 0 at 2, 1, 0.
    const bool leftToRight = ((FHeight - 1 - FY) & 1) == 0;
    FX += leftToRight ? 1 : -1;
    if (FX >= 0 && FX < FWidth)
        return true;
    --FY;
    if (FY < 0) {
        // The flag means no pixel is left to read; the one just returned still has to be packed.
        FLastByteRead = true;
        return true; // that was the last pixel
    }
    FX = ((FHeight - 1 - FY) & 1) == 0 ? 0 : FWidth - 1;
    return true;
}

bool TImagePrinter::FillBuffer(int size) {
    if (size <= 0)
        return false;
    FBuffer.assign(static_cast<size_t>(size), 0);
    if (FLastByteRead && !FPartialPending && FBitIndex == 0)
        return false;
    uint8_t* out = FBuffer.data();
    int n = 0;
    while (n < size) {
        bool black;
        int32_t k;
        if (FPartialPending) {
            black = FPartialIsBlack;
            k = FPartialRemaining;
        } else {
            if (!ReadNextPixel(black)) {
                FLastByteRead = true;
                break;
            }
            k = FPixelRepeat;
        }
        while (k > 0 && n < size) {
            if (black)
                FCurrentByte = static_cast<uint8_t>(FCurrentByte | (1u << FBitIndex));
            if (++FBitIndex == 8) {
                out[n++] = FCurrentByte;
                FBitIndex = 0;
                FCurrentByte = 0;
            }
            --k;
        }
        // The buffer filled in mid-pixel. With 3 bits per pixel and size 1, the third pixel gives
        // 2 bits to this byte and its last bit opens the next call.
        if (k > 0) {
            FPartialPending = true;
            FPartialIsBlack = black;
            FPartialRemaining = k;
            return true;
        }
        FPartialPending = false;
        FPartialRemaining = 0;
    }
    return n > 0;
}

} // namespace qor
