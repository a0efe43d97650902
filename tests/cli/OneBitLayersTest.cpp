// The render's one-bit merge against the import page's 8-bit merge of the same layers: every pixel and
// every packed byte (the bits past the width included) as the 8-bit result packed to one bit, for
// layers at every bit phase of a byte, clipped or covering the canvas, opaque or see-through, inverted,
// on each background.
#include "OneBitLayers.h"

#include "layers/LayerCanvas.h"
#include "layers/LayerNameUtils.h"
#include "ui/LayerStack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace qor;
using namespace qorcli;

namespace {

struct TLayerCase {
    int x, y, w, h;
    char transparency; // N, B or W
    bool invert;
};

// A black-and-white picture of noise with solid runs, so that copies shifted by a bit differ.
QImage Noise(int w, int h, std::mt19937& rng) {
    QImage grey(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = (rng() % 5 < 2) ? 0 : 255;
    }
    return grey;
}

// Builds both stacks from the same pictures and compares the merges byte for byte.
void ExpectSameMerge(const std::vector<TLayerCase>& layers, int background, std::mt19937& rng,
                     const std::string& what) {
    TLayerStack grey, standIns;
    TOneBitPictures pictures(1);
    for (size_t i = 0; i < layers.size(); ++i) {
        const TLayerCase& c = layers[i];
        QImage picture = Noise(c.w, c.h, rng);
        const QString name = QStringLiteral("VNX0Y0#layer%1.png").arg(i);
        TImageLayer g(picture, c.x, c.y);
        g.Name = name;
        QImage mono = PackBlackAndWhite(picture);
        ASSERT_FALSE(mono.isNull());
        TImageLayer s;
        SetStandIn(s, picture.size());
        s.PosX = c.x;
        s.PosY = c.y;
        s.Name = name;
        if (c.invert) {
            g.Bitmap.invertPixels();
            mono.invertPixels(); // also sets the bits past the width, which the merge must clear
        }
        SetLayerTransparency(g,
                             TransparencyForIndex(IndexForTransparency(QChar::fromLatin1(c.transparency))));
        SetLayerTransparency(s,
                             TransparencyForIndex(IndexForTransparency(QChar::fromLatin1(c.transparency))));
        grey.Add(g);
        standIns.Add(s);
        pictures.push_back(mono);
    }
    const QImage expected = PackBlackAndWhite(TakeMergedForCalibration(grey, background));
    const QImage actual = MergeOneBit(standIns, pictures, background);
    ASSERT_FALSE(expected.isNull()) << what;
    ASSERT_FALSE(actual.isNull()) << what;
    ASSERT_EQ(actual.size(), expected.size()) << what;
    EXPECT_EQ(actual.format(), QImage::Format_Mono);
    EXPECT_EQ(actual.colorTable(), expected.colorTable());
    const size_t bytes = size_t(actual.width() + 7) / 8;
    for (int y = 0; y < actual.height(); ++y)
        ASSERT_EQ(std::memcmp(actual.constScanLine(y), expected.constScanLine(y), bytes), 0)
            << what << ", row " << y;
}

} // namespace

TEST(OneBitLayers, MergeIsTheEightBitMergePacked) {
    std::mt19937 rng(40);
    const struct {
        const char* what;
        std::vector<TLayerCase> layers;
    } cases[] = {
        {"one layer, taken as the result", {{0, 0, 37, 9, 'N', false}}},
        {"one layer inverted", {{5, 3, 64, 4, 'N', true}}},
        {"one see-through layer", {{0, 0, 13, 5, 'B', false}}},
        {"a drill map inside its board", {{0, 0, 61, 20, 'N', false}, {11, 4, 17, 7, 'B', true}}},
        {"layers side by side", {{0, 0, 9, 6, 'N', false}, {12, 2, 23, 6, 'W', false}}},
        {"the top layer covers the rest", {{3, 3, 10, 4, 'N', false}, {0, 0, 40, 12, 'N', false}}},
        {"negative positions", {{-21, -5, 30, 8, 'N', false}, {-3, -9, 17, 9, 'W', true}}},
    };
    for (int background : {0, 1, 2})
        for (const auto& c : cases)
            ExpectSameMerge(c.layers, background, rng,
                            std::string(c.what) + ", background " + std::to_string(background));
    // Every phase of a layer's start and end within a byte, against the others'.
    for (int trial = 0; trial < 150; ++trial) {
        std::vector<TLayerCase> layers;
        const int n = 1 + int(rng() % 4);
        for (int i = 0; i < n; ++i)
            layers.push_back({int(rng() % 40) - 15, int(rng() % 9) - 4, 1 + int(rng() % 70),
                              1 + int(rng() % 6), "NBW"[rng() % 3], rng() % 2 == 0});
        ExpectSameMerge(layers, int(rng() % 3), rng, "trial " + std::to_string(trial));
    }
}

// Pictures of any kind enter as one bit, dithered as the import page converts them: colour, and
// one-bit pictures whose colours are not black and white in that order (white first, or greys).
TEST(OneBitLayers, PicturesBecomeOneBitAsTheImportPageDithersThem) {
    QImage ramp(70, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 70; ++x)
            ramp.setPixel(x, y, qRgb(x * 255 / 69, x * 3, 255 - x));
    QImage whiteFirst(37, 5, QImage::Format_Mono), greys(37, 5, QImage::Format_Mono);
    whiteFirst.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    greys.setColorTable({qRgb(64, 64, 64), qRgb(200, 200, 200)});
    for (QImage* p : {&whiteFirst, &greys})
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 37; ++x)
                p->setPixel(x, y, (x * y + x / 3) % 2);
    for (const QImage& picture : {ramp, whiteFirst, greys}) {
        const QImage mono = ToOneBit(picture);
        ASSERT_EQ(mono.format(), QImage::Format_Mono);
        EXPECT_EQ(mono.convertToFormat(QImage::Format_Grayscale8), DitherToMonochrome(picture));
        EXPECT_EQ(ToOneBit(mono).constBits(), mono.constBits()); // one bit already: not copied
    }
}
