// The corrections of "Коррекция образа" on real pictures through the bridge and the image library:
// what the slider positions hand to the library, re-binarisation, line thickness in X and Y and the
// noise kernel the label promises.
#include "calibration/ImageEffects.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace qor;

namespace {

// White picture with a vertical black line (columns x0 .. x0 + w - 1) and a horizontal one (rows
// y0 .. y0 + h - 1), apart from each other.
QImage Lines(int lineWidth) {
    QImage image(80, 60, QImage::Format_Grayscale8);
    image.fill(255u);
    for (int y = 5; y < 25; ++y)
        for (int x = 20; x < 20 + lineWidth; ++x)
            image.scanLine(y)[x] = 0;
    for (int y = 40; y < 40 + lineWidth; ++y)
        for (int x = 40; x < 70; ++x)
            image.scanLine(y)[x] = 0;
    return image;
}

int BlackRun(const QImage& image, int row, int fromColumn) {
    int n = 0;
    for (int x = fromColumn; x < image.width(); ++x)
        n += image.constScanLine(row)[x] == 0;
    return n;
}

int BlackRunDown(const QImage& image, int column, int fromRow) {
    int n = 0;
    for (int y = fromRow; y < image.height(); ++y)
        n += image.constScanLine(y)[column] == 0;
    return n;
}

QImage Optimized(const QImage& source, const TImageEffects& e) {
    QImage out;
    EXPECT_TRUE(OptimizePrintImage(source, OptimizationArgs(e), out));
    return out;
}

} // namespace

TEST(ImageEffects, PositionsBecomeTheLibrarysArguments) {
    const int kernels[] = {0, 3, 5, 7, 9, 11};
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(NoiseKernelForPosition(p), kernels[p]) << p;
    EXPECT_EQ(NoiseKernelForPosition(-1), 0);
    EXPECT_EQ(NoiseKernelForPosition(9), 11);
    const TOptimizationArgs a = OptimizationArgs({2, 3, -4});
    EXPECT_EQ(a.Noise, 5);
    EXPECT_EQ(a.Kx, -3); // thicker black lines: erosion of the white
    EXPECT_EQ(a.Ky, 4);
    EXPECT_EQ(a.Scale, 1);
}

TEST(ImageEffects, AllSlidersAtZeroOnlyReBinarise) {
    QImage source(7, 3, QImage::Format_Grayscale8);
    const uchar values[] = {0, 1, 127, 128, 129, 200, 255};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            source.scanLine(y)[x] = values[x];
    const QImage out = Optimized(source, {});
    ASSERT_EQ(out.size(), source.size());
    ASSERT_EQ(out.format(), QImage::Format_Grayscale8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(out.constScanLine(y)[x], values[x] > 128 ? 255 : 0) << x;
}

TEST(ImageEffects, ThicknessChangesLinesAcrossItsAxisOnly) {
    struct TCase {
        TImageEffects Effects;
        int LineWidth;
        int Vertical;   // width of the vertical line afterwards
        int Horizontal; // height of the horizontal line afterwards
    };
    const TCase cases[] = {
        {{0, 3, 0}, 1, 3, 1}, // "Толщина X:" at 3: vertical lines 2 px wider, horizontal ones as they were
        {{0, 5, 0}, 2, 6, 2},                        // in general wider by the position minus 1
        {{0, 0, 3}, 1, 1, 3},                        // the same in Y
        {{0, -3, 0}, 5, 3, 5},                       // negative: thinner
        {{0, 3, 3}, 2, 4, 4},  {{0, 1, 1}, 2, 2, 2}, // a kernel of 1 changes nothing
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "X " << c.Effects.DilateKSX << " Y " << c.Effects.DilateKSY
                                        << " width " << c.LineWidth);
        const QImage out = Optimized(Lines(c.LineWidth), c.Effects);
        EXPECT_EQ(BlackRun(out, 15, 0), c.Vertical);
        EXPECT_EQ(BlackRunDown(out, 55, 0), c.Horizontal);
    }
}

TEST(ImageEffects, NoiseRemovalUsesTheKernelTheLabelShows) {
    // Specks of 1 and 2 pixels: the first position (kernel 3) removes both, black and white ones.
    QImage source(40, 40, QImage::Format_Grayscale8);
    source.fill(255u);
    source.scanLine(10)[10] = 0;
    source.scanLine(20)[20] = source.scanLine(20)[21] = source.scanLine(21)[20] = source.scanLine(21)[21] = 0;
    for (int y = 30; y < 40; ++y)
        for (int x = 30; x < 40; ++x)
            source.scanLine(y)[x] = (x == 35 && y == 35) ? 255 : 0;
    const QImage out = Optimized(source, {1, 0, 0});
    EXPECT_EQ(out.constScanLine(10)[10], 255);
    EXPECT_EQ(out.constScanLine(20)[20], 255);
    EXPECT_EQ(out.constScanLine(35)[35], 0);
    EXPECT_EQ(out.constScanLine(32)[32], 0); // the black block itself stays
}

TEST(ImageEffects, AMissingPictureFails) {
    QImage out(3, 3, QImage::Format_Grayscale8);
    out.fill(7u);
    EXPECT_FALSE(OptimizePrintImage(QImage(), {}, out));
    EXPECT_EQ(out.constScanLine(0)[0], 7);
}
