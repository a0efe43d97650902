#pragma once
// TImagePrinter: turns the 8-bit print image into the serpentine bit stream the controller exposes,
// in pieces of any size on demand. Rows run from the bottom of the image upwards, the bottom row left
// to right, the next right to left and so on; a pixel is one bit (1 = black, value <= 128), repeated
// when the image is printed at a scale below 1. Bits are packed eight to a byte, first bit in the least
// significant position, and only whole bytes leave the encoder. The image is read in place (never
// copied) and must outlive the binding.
#include <QImage>
#include <cstdint>
#include <vector>

namespace qor {

class TImagePrinter {
public:
    TImagePrinter() = default;
    // Binds a Format_Grayscale8 (or Format_Indexed8 / Format_Alpha8) image; another format binds an
    // empty image, which produces nothing.
    explicit TImagePrinter(const QImage& image) { Reset(image); }
    TImagePrinter(const uint8_t* bits, int width, int height, qsizetype stride) {
        Reset(bits, width, height, stride);
    }

    // Rewinds to the first pixel of the bound image; scale and pixel repeat stay.
    void Reset();
    // Binds another image, then rewinds.
    void Reset(const QImage& image);
    void Reset(const uint8_t* bits, int width, int height, qsizetype stride);

    // Print scale; 0 or negative means 1. Below 1 every pixel gives round(1 / scale) bits.
    void SetScale(double scale);
    double Scale() const { return FScale; }
    int PixelRepeat() const { return FPixelRepeat; }

    // Fills Buffer() with the next `size` bytes of the stream (zero-padded at the end of the image).
    // True when the piece holds at least one complete byte.
    bool FillBuffer(int size);
    const std::vector<uint8_t>& Buffer() const { return FBuffer; }

    bool LastByteRead() const { return FLastByteRead; }
    int BitIndex() const { return FBitIndex; }
    void SetBitIndex(int index) { FBitIndex = index < 0 ? 0 : (index > 7 ? 7 : index); }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

private:
    void UpdatePixelRepeat();
    bool ReadNextPixel(bool& black);

    const uint8_t* FBits = nullptr; // not owned
    qsizetype FStride = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FX = 0;
    int32_t FY = -1;
    int32_t FBitIndex = 0;
    bool FLastByteRead = false;
    bool FPartialPending = false;
    bool FPartialIsBlack = false;
    int32_t FPartialRemaining = 0;
    double FScale = 1.0;
    int32_t FPixelRepeat = 1;
    uint8_t FCurrentByte = 0;
    std::vector<uint8_t> FBuffer;
};

} // namespace qor
