// Bitmap <-> matrix bridge: formats, row order with and without flip, refusals.
#include "calibration/ImageProcessingModule.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cstring>

namespace {

// A picture whose every byte depends on its row and column, so row order and channel order show.
QImage patterned(int width, int height, QImage::Format format) {
    QImage img(width, height, format);
    // An indexed picture needs a colour table before its bytes mean colours. This one runs from
    // qRgb(255, 0, 0) at index 0 to qRgb(0, 255, 127) at index 255, so a conversion that replaced
    // indices by colours would change the bytes.
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> palette;
        for (int i = 0; i < 256; ++i)
            palette.append(qRgb(255 - i, i, i / 2)); // not a grey palette: indices must be kept
        img.setColorTable(palette);
    }
    // Whole bytes per pixel: 1, 3 or 4 for the formats used here. The fill stops at width * bytes,
    // so the padding that QImage adds to reach a multiple of four is never written and must not be
    // compared.
    const int bytes = img.depth() / 8;
    for (int y = 0; y < height; ++y) {
        uchar* row = img.scanLine(y);
        for (int i = 0; i < width * bytes; ++i)
            row[i] = static_cast<uchar>(y * 31 + i * 7 + 1);
    }
    if (format == QImage::Format_RGB32) // the unused byte is always 0xff
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                img.scanLine(y)[4 * x + 3] = 0xff;
    return img;
}

// The matrix's row r as bytes.
QByteArray matRow(WarpkitMat* mat, int r) {
    WarpkitMatInfo info{};
    GetMatInfo(mat, &info);
    // This count holds for matrices with one byte per channel. The row start uses info.step, which
    // may be larger than the pixel bytes, and the rest of the step is left out of the result.
    const int bytes = info.channels * info.width;
    return QByteArray(reinterpret_cast<const char*>(GetMatData(mat) + r * info.step), bytes);
}

// The bitmap counterpart of matRow: it too cuts off the row padding, so the two byte arrays can be
// compared directly.
QByteArray bitmapRow(const QImage& img, int r, int bytesPerPixel) {
    return QByteArray(reinterpret_cast<const char*>(img.constScanLine(r)), img.width() * bytesPerPixel);
}

// Compares colours through pixel(), not bytes, so an RGB888 picture equals its BGR888 version and
// RGB32 equals ARGB32 with full alpha. Different sizes count as unequal before any pixel is read.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// One bitmap format with the matrix type it must produce and the format that must come back. The
// last differs from the first where the matrix cannot tell them apart: Indexed8 returns as
// Grayscale8, RGB888 as BGR888 and RGB32 as ARGB32.
struct FormatCase {
    const char* name;
    QImage::Format format;
    int matType;
    QImage::Format backFormat;
};

class BridgeFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BridgeFormats, MatrixRowsFollowTheFlip) {
    const FormatCase& c = GetParam();
    const QImage img = patterned(5, 3, c.format); // odd width: bitmap rows are padded
    // At width 5 a grey row holds 5 bytes in a line of 8, and a 24-bit row 15 bytes in a line of
    // 16, so code that took the width for the line length would shift the later rows.
    const int bpp = img.depth() / 8;
    for (const bool flip : {false, true}) {
        TMatHandle mat(BitmapToMat(img, flip));
        ASSERT_TRUE(mat);
        WarpkitMatInfo info{};
        ASSERT_TRUE(GetMatInfo(mat.get(), &info));
        EXPECT_EQ(info.type, c.matType);
        EXPECT_EQ(info.width, 5);
        EXPECT_EQ(info.height, 3);
        if (c.format == QImage::Format_RGB888)
            continue; // channel order differs; checked by pixel value below
        // With flip, matrix row 0 must be bitmap row 2 and row 2 must be bitmap row 0; row 1 stays
        // in the middle.
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(matRow(mat.get(), r), bitmapRow(img, flip ? 2 - r : r, bpp)) << flip << r;
    }
}

TEST_P(BridgeFormats, RoundTripKeepsThePictureAndOneSidedFlipTurnsItOver) {
    const FormatCase& c = GetParam();
    const QImage img = patterned(7, 4, c.format);
    for (const bool flip : {false, true}) {
        TMatHandle mat(BitmapToMat(img, flip));
        ASSERT_TRUE(mat);
        // Both bitmaps are read from the same matrix: one with the flip it was made with, which
        // cancels out, and one with the opposite flip, which leaves the picture upside down.
        QImage same, turned;
        ASSERT_TRUE(MatToBitmap(mat.get(), same, flip));
        ASSERT_TRUE(MatToBitmap(mat.get(), turned, !flip));
        EXPECT_EQ(same.format(), c.backFormat);
        if (c.format == QImage::Format_Indexed8) {
            // Indices come back as grey levels.
            for (int y = 0; y < 4; ++y)
                EXPECT_EQ(bitmapRow(same, y, 1), bitmapRow(img, y, 1));
            continue;
        }
        EXPECT_TRUE(samePixels(same, img)) << flip;
        EXPECT_TRUE(samePixels(turned, img.mirrored(false, true))) << flip;
    }
}

// The suite covers every TEST_P of BridgeFormats, also the one defined below it. The lambda puts
// the case name into the test name, where googletest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, BridgeFormats,
    ::testing::Values(FormatCase{"Grey", QImage::Format_Grayscale8, 0, QImage::Format_Grayscale8},
                      FormatCase{"Indexed", QImage::Format_Indexed8, 0, QImage::Format_Grayscale8},
                      FormatCase{"Bgr", QImage::Format_BGR888, 16, QImage::Format_BGR888},
                      FormatCase{"Rgb", QImage::Format_RGB888, 16, QImage::Format_BGR888},
                      FormatCase{"Argb", QImage::Format_ARGB32, 24, QImage::Format_ARGB32},
                      FormatCase{"Rgb32", QImage::Format_RGB32, 24, QImage::Format_ARGB32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(BridgeFormats, AdoptingTheMatrixGivesTheSamePictureWithoutACopy) {
    const FormatCase& c = GetParam();
    // The matrix does not carry the palette, so the grey result would differ in colour from the
    // indexed source and samePixels could not be used.
    if (c.format == QImage::Format_Indexed8)
        return;
    const QImage img = patterned(7, 5, c.format);
    for (const bool flip : {false, true}) {
        TMatHandle mat(BitmapToMat(img, flip));
        ASSERT_TRUE(mat);
        // The address has to be taken before the move, because the handle is empty after a
        // successful adoption.
        const uint8_t* pixels = GetMatData(mat.get());
        QImage adopted;
        ASSERT_TRUE(MatToBitmapAdopt(std::move(mat), adopted, flip));
        EXPECT_FALSE(mat);
        // The picture starts at the matrix's own first byte even with flip set, while samePixels
        // finds it upright, so the rows must have been reordered inside that buffer. constBits()
        // is used because bits() may detach and return another address.
        EXPECT_EQ(adopted.constBits(), pixels);
        EXPECT_EQ(adopted.format(), c.backFormat);
        EXPECT_TRUE(samePixels(adopted, img)) << flip;
        // A copy changed on its own detaches; the adopted pixels stay.
        QImage copy = adopted;
        copy.fill(0);
        EXPECT_TRUE(samePixels(adopted, img)) << flip;
    }
}

TEST(Bridge, AdoptionRefusalKeepsTheHandle) {
    TMatHandle twoChannels(CreateMat(2, 2, 8));
    QImage target(1, 1, QImage::Format_Grayscale8);
    target.fill(5);
    // std::move is only a cast; the handle is emptied only if the callee takes it. A refusal must
    // therefore leave the caller as owner, and the target with its old grey 5.
    EXPECT_FALSE(MatToBitmapAdopt(std::move(twoChannels), target, true));
    EXPECT_TRUE(twoChannels);
    EXPECT_EQ(target.pixelColor(0, 0), QColor(5, 5, 5));
    TMatHandle none;
    EXPECT_FALSE(MatToBitmapAdopt(std::move(none), target, false));
}

TEST(Bridge, ColourBitmapsBecomeBlueGreenRedMatrices) {
    for (const QImage::Format f : {QImage::Format_RGB888, QImage::Format_BGR888, QImage::Format_ARGB32}) {
        QImage img(2, 1, f);
        img.fill(QColor(10, 20, 30)); // red 10, green 20, blue 30
        TMatHandle mat(BitmapToMat(img, false));
        ASSERT_TRUE(mat);
        // The first pixel's bytes are blue, green, red for all three formats, although RGB888
        // stores red first, so that conversion has to swap channels.
        const uint8_t* px = GetMatData(mat.get());
        EXPECT_EQ(px[0], 30) << f;
        EXPECT_EQ(px[1], 20) << f;
        EXPECT_EQ(px[2], 10) << f;
    }
}

TEST(Bridge, RefusesOtherFormats) {
    for (const QImage::Format f :
         {QImage::Format_Mono, QImage::Format_MonoLSB, QImage::Format_RGB16,
          QImage::Format_ARGB32_Premultiplied, QImage::Format_Grayscale16, QImage::Format_RGBA64}) {
        QImage img(4, 4, f);
        img.fill(0);
        // Refusal is a null result, not an exception, and a null picture gets the same answer.
        EXPECT_EQ(BitmapToMat(img, true), nullptr) << f;
    }
    EXPECT_EQ(BitmapToMat(QImage(), false), nullptr);
}

TEST(Bridge, UnsupportedMatricesLeaveTheBitmapAlone) {
    const QImage original = patterned(3, 3, QImage::Format_Grayscale8);
    QImage target = original;
    TMatHandle twoChannels(CreateMat(2, 2, 8));
    TMatHandle deep(CreateMat(2, 2, 2)); // 16-bit, one channel
    TMatHandle empty(CreateMat(0, 4, 0));
    // get() lends the pointers, so the handles still free the matrices at the end of the test. The
    // null entry checks that a missing matrix is refused like an unsupported one.
    for (WarpkitMat* m : {twoChannels.get(), deep.get(), empty.get(), static_cast<WarpkitMat*>(nullptr)}) {
        EXPECT_FALSE(MatToBitmap(m, target, true));
        EXPECT_EQ(target, original);
    }
}

TEST(Bridge, OnePixelPicturesCrossBothWays) {
    QImage img(1, 1, QImage::Format_Grayscale8);
    img.fill(77);
    TMatHandle mat(BitmapToMat(img, true));
    ASSERT_TRUE(mat);
    QImage back;
    ASSERT_TRUE(MatToBitmap(mat.get(), back, true));
    EXPECT_EQ(back.size(), QSize(1, 1));
    EXPECT_EQ(back.constScanLine(0)[0], 77);
}

} // namespace
