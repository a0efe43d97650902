// The serpentine bit-stream encoder: the documented small cases, and every scale and piece size
// against a straightforward model of the stream.
#include "print/ImagePrinter.h"

#include <QImage>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace qor;

namespace {
QImage grey(int w, int h, std::initializer_list<int> values) {
    QImage img(w, h, QImage::Format_Grayscale8);
    auto it = values.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uint8_t(*it++);
    return img;
}

QImage randomImage(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_Grayscale8);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uint8_t(rng() & 0xFF);
    return img;
}

// The stream bit by bit: bottom row first, alternating direction, each pixel `repeat` times.
std::vector<uint8_t> modelBits(const QImage& img, int repeat) {
    std::vector<uint8_t> bits;
    const int h = img.height(), w = img.width();
    for (int r = 0; r < h; ++r) {
        const int y = h - 1 - r;
        for (int i = 0; i < w; ++i) {
            const int x = (r % 2 == 0) ? i : w - 1 - i;
            for (int k = 0; k < repeat; ++k)
                bits.push_back(img.constScanLine(y)[x] <= 128 ? 1 : 0);
        }
    }
    return bits;
}

std::vector<uint8_t> streamAll(TImagePrinter& p, int piece, int* calls = nullptr) {
    std::vector<uint8_t> bytes;
    int n = 0;
    while (p.FillBuffer(piece)) {
        bytes.insert(bytes.end(), p.Buffer().begin(), p.Buffer().end());
        if (++n > 10000000)
            break;
    }
    if (calls)
        *calls = n;
    return bytes;
}
} // namespace

TEST(ImagePrinter, DocumentedSmallImages) {
    // 2x2: bits 0,1,0,1 - fewer than eight, so no byte at all.
    QImage two = grey(2, 2, {0, 255, 255, 0});
    TImagePrinter p(two);
    EXPECT_FALSE(p.FillBuffer(44));
    EXPECT_EQ(p.Buffer(), std::vector<uint8_t>(44, 0));
    EXPECT_TRUE(p.LastByteRead());
    EXPECT_EQ(p.BitIndex(), 4);
    EXPECT_FALSE(p.FillBuffer(44));

    // 8x1 alternating from black: 0x55, then 43 zero bytes; the next call is empty.
    QImage eight = grey(8, 1, {0, 255, 0, 255, 0, 255, 0, 255});
    p.Reset(eight);
    ASSERT_TRUE(p.FillBuffer(44));
    std::vector<uint8_t> want(44, 0);
    want[0] = 0x55;
    EXPECT_EQ(p.Buffer(), want);
    EXPECT_FALSE(p.FillBuffer(44));
    EXPECT_FALSE(p.FillBuffer(44)); // stays exhausted until Reset
    p.Reset();
    EXPECT_TRUE(p.FillBuffer(44));

    // 128 is black, 129 white.
    QImage edge = grey(8, 1, {128, 129, 128, 129, 0, 255, 255, 255});
    p.Reset(edge);
    ASSERT_TRUE(p.FillBuffer(1));
    EXPECT_EQ(p.Buffer()[0], 0x15);
}

TEST(ImagePrinter, PixelRepeatFromScale) {
    struct Case {
        double scale;
        int repeat;
    } cases[] = {{1, 1},   {2, 1},   {4, 1},   {0.5, 2}, {0.25, 4}, {1.0 / 3, 3},
                 {0.6, 2}, {0.3, 3}, {0.8, 1}, {0, 1},   {-2, 1},   {0.4, 2} /* 2.5 ties to even */};
    TImagePrinter p;
    for (const auto& c : cases) {
        p.SetScale(c.scale);
        EXPECT_EQ(p.PixelRepeat(), c.repeat) << c.scale;
        if (c.scale <= 0) {
            EXPECT_EQ(p.Scale(), 1.0);
        }
    }
    // 16x1 at 0.5: 32 bits, 4 bytes.
    QImage img = randomImage(16, 1, 7);
    p.Reset(img);
    p.SetScale(0.5);
    ASSERT_TRUE(p.FillBuffer(4));
    EXPECT_FALSE(p.FillBuffer(4));
}

TEST(ImagePrinter, RepeatedBitsAcrossOneBytePieces) {
    QImage img = grey(4, 1, {0, 255, 0, 0});
    TImagePrinter p(img);
    // Repeat 4: two pixels to a byte, never straddling.
    p.SetScale(0.25);
    std::vector<uint8_t> got;
    while (p.FillBuffer(1))
        got.push_back(p.Buffer()[0]);
    EXPECT_EQ(got, (std::vector<uint8_t>{0x0F, 0xFF}));
    // Repeat 3: 12 bits, the third pixel straddles the first two pieces; the last 4 bits never leave.
    p.Reset();
    p.SetScale(1.0 / 3);
    ASSERT_TRUE(p.FillBuffer(1));
    EXPECT_EQ(p.Buffer()[0], 0xC7); // 111 000 11|1
    EXPECT_FALSE(p.FillBuffer(1));
}

TEST(ImagePrinter, StreamMatchesModelForEveryScaleAndPieceSize) {
    const QImage img = randomImage(37, 11, 42);
    for (double scale : {1.0, 2.0, 0.5, 1.0 / 3, 0.25}) {
        for (int piece : {1, 3, 44, 45, 1000}) {
            TImagePrinter p(img);
            p.SetScale(scale);
            const std::vector<uint8_t> bits = modelBits(img, p.PixelRepeat());
            const std::vector<uint8_t> bytes = streamAll(p, piece);
            const size_t whole = bits.size() / 8;
            ASSERT_GE(bytes.size(), whole);
            for (size_t i = 0; i < bytes.size(); ++i) {
                uint8_t want = 0;
                for (int b = 0; b < 8 && i < whole; ++b)
                    want = uint8_t(want | (bits[i * 8 + size_t(b)] << b));
                ASSERT_EQ(bytes[i], want) << "scale " << scale << " piece " << piece << " byte " << i;
            }
        }
    }
}

TEST(ImagePrinter, ReadsRawPixelsInPlaceAndRefusesEmptyOrWrongFormats) {
    // A padded buffer: stride larger than the width, read where it lies.
    std::vector<uint8_t> raw(3 * 16, 0xAA);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            raw[size_t(y * 16 + x)] = (x + y) % 2 ? 255 : 0;
    TImagePrinter p(raw.data(), 8, 3, 16);
    ASSERT_TRUE(p.FillBuffer(3));
    // Every row starts with a black pixel at its own starting end: 1,0,1,0... = 0x55.
    EXPECT_EQ(p.Buffer(), (std::vector<uint8_t>{0x55, 0x55, 0x55}));
    raw[2 * 16 + 1] = 0; // changing the caller's pixels shows: nothing was copied
    p.Reset();
    ASSERT_TRUE(p.FillBuffer(1));
    EXPECT_EQ(p.Buffer()[0], 0x57);

    TImagePrinter empty{QImage()};
    EXPECT_FALSE(empty.FillBuffer(44));
    TImagePrinter rgb{QImage(8, 8, QImage::Format_RGB32)};
    EXPECT_FALSE(rgb.FillBuffer(44));
    EXPECT_FALSE(p.FillBuffer(0));
    EXPECT_FALSE(p.FillBuffer(-1));
}
