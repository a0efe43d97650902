#include "ui/LayerMerge.h"
#include "ui/LayerStack.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

QImage GreyRow(const std::vector<int>& values) {
    QImage image(int(values.size()), 1, QImage::Format_Grayscale8);
    for (size_t i = 0; i < values.size(); ++i)
        image.scanLine(0)[i] = uchar(values[i]);
    return image;
}

std::vector<int> Row(const QImage& image, int y = 0) {
    std::vector<int> out;
    for (int x = 0; x < image.width(); ++x)
        out.push_back(image.format() == QImage::Format_Grayscale8 ? image.constScanLine(y)[x]
                                                                  : qGray(image.pixel(x, y)));
    return out;
}

QImage Inverted(QImage image) {
    image.invertPixels();
    return image;
}

// Background canvas of grey 128, six pixels wide; the artwork layer is black/white at x = 1.
TLayerStack Canvas() {
    TLayerStack s;
    s.Layer(0).SetBitmap(GreyRow({128, 128, 128, 128, 128, 128}));
    s.Add(TImageLayer(GreyRow({0, 255, 0, 255}), 1, 0));
    return s;
}

TEST(LayerMerge, TransparencyCasesOfAnArtworkLayer) {
    const QImage art = GreyRow({0, 255, 0, 255});
    struct Case {
        const char* Name;
        QImage Alpha;
        bool Visible;
        std::vector<int> Expected;
    } cases[] = {
        {"opaque", QImage(), true, {128, 0, 255, 0, 255, 128}},
        {"black transparent", art, true, {128, 128, 255, 128, 255, 128}},
        {"white transparent", Inverted(art), true, {128, 0, 128, 0, 128, 128}},
        {"hidden", QImage(), false, {128, 128, 128, 128, 128, 128}},
        {"hidden with alpha", art, false, {128, 128, 128, 128, 128, 128}},
        // 0 and 255 over 128 at opacity 100: 128 * 155 / 255 = 77.8, (255 * 100 + 128 * 155) / 255 = 177.8
        {"partial opacity", GreyRow({100, 100, 0, 255}), true, {128, 78, 178, 128, 255, 128}},
    };
    for (const Case& c : cases) {
        TLayerStack s = Canvas();
        s.Layer(1).Alpha = c.Alpha;
        s.Layer(1).Visible = c.Visible;
        const QImage merged = MergeLayers(s);
        EXPECT_EQ(merged.format(), QImage::Format_Grayscale8) << c.Name;
        EXPECT_EQ(Row(merged), c.Expected) << c.Name;
    }
}

TEST(LayerMerge, StackOrderPositionsAndClipping) {
    TLayerStack s = Canvas();
    s.Layer(1).PosX = -2;                         // partly left of the canvas: only 0, 255 of its end remain
    s.Add(TImageLayer(GreyRow({7, 7, 7}), 4, 0)); // partly right of it, above layer 1
    s.Add(TImageLayer(GreyRow({9}), 1, 0));
    s.Add(TImageLayer(GreyRow({3}), 0, 1)); // below the canvas: nothing
    EXPECT_EQ(Row(MergeLayers(s)), (std::vector<int>{0, 9, 128, 128, 7, 7}));

    s.Move(2, 1); // the 7s go under the artwork layer; it no longer reaches them
    EXPECT_EQ(Row(MergeLayers(s)), (std::vector<int>{0, 9, 128, 128, 7, 7}));
    s.Layer(2).PosX = 3; // the artwork now covers x 3..6 over the 7s
    EXPECT_EQ(Row(MergeLayers(s)), (std::vector<int>{128, 9, 128, 0, 255, 0}));
}

TEST(LayerMerge, CanvasPositionBackgroundAndStretch) {
    TLayerStack s;
    s.Background = Qt::black;
    s.Layer(0).SetBitmap(GreyRow({200, 200, 200, 200}));
    s.Layer(0).PosX = 10;
    s.Layer(0).Alpha = GreyRow({255, 0, 255, 255}); // the view background shows through
    s.Add(TImageLayer(GreyRow({50, 60}), 12, 0));
    s.Layer(1).SetSize(4, 1); // drawn twice as wide, nearest neighbour, clipped at the canvas end
    EXPECT_EQ(Row(MergeLayers(s)), (std::vector<int>{200, 0, 50, 50}));

    s.Layer(0).Visible = false;
    EXPECT_EQ(Row(MergeLayers(s)), (std::vector<int>{0, 0, 50, 50}));
}

TEST(LayerMerge, AColourLayerGivesAColourResult) {
    TLayerStack s = Canvas();
    QImage red(1, 1, QImage::Format_RGB888);
    red.fill(QColor(255, 0, 0));
    s.Add(TImageLayer(red, 5, 0));
    const QImage merged = MergeLayers(s);
    ASSERT_EQ(merged.format(), QImage::Format_RGB888);
    EXPECT_EQ(merged.pixel(5, 0), qRgb(255, 0, 0));
    EXPECT_EQ(merged.pixel(2, 0), qRgb(255, 255, 255));
    EXPECT_EQ(merged.pixel(0, 0), qRgb(128, 128, 128));

    s.Layer(2).PosX = 50; // outside the canvas: the result stays grey
    EXPECT_EQ(MergeLayers(s).format(), QImage::Format_Grayscale8);
}

TEST(LayerMerge, FlattenLeavesOneLayerAtTheCanvasPosition) {
    TLayerStack s = Canvas();
    s.Layer(0).PosX = 3;
    s.Layer(0).Name = "canvas";
    s.Layer(1).PosX = 4;
    ASSERT_TRUE(s.Flatten());
    ASSERT_EQ(s.Count(), 1);
    EXPECT_EQ(s.Current(), 0);
    EXPECT_EQ(s.Layer(0).PosX, 3);
    EXPECT_EQ(s.Layer(0).Name, "canvas");
    EXPECT_FALSE(s.Layer(0).HasAlpha());
    EXPECT_EQ(Row(s.Layer(0).Bitmap), (std::vector<int>{128, 0, 255, 0, 255, 128}));

    TLayerStack noCanvas; // nothing to merge into: the layers stay
    noCanvas.Add(TImageLayer(GreyRow({1, 2}), 0, 0));
    EXPECT_TRUE(MergeLayers(noCanvas).isNull());
    EXPECT_FALSE(noCanvas.Flatten());
    EXPECT_EQ(noCanvas.Count(), 2);
}

} // namespace
