#include "ui/LayerRenderer.h"

#include <gtest/gtest.h>

namespace {

QImage Grey(int w, int h, int (*value)(int x, int y)) {
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.scanLine(y)[x] = uchar(value(x, y));
    return image;
}

QImage Render(const TLayerStack& stack, double zoom, QPointF origin, QSize viewport,
              int maxSamples = TLayerRenderer::MaxSamples) {
    TViewTransform t;
    t.SetViewport(viewport);
    t.SetContent(stack.Layer(0).Rect());
    t.SetZoom(zoom);
    t.SetViewOrigin(origin);
    QImage frame(viewport, QImage::Format_RGB32);
    frame.fill(Qt::magenta);
    TLayerRenderer::Render(stack, t, frame, maxSamples);
    return frame;
}

int GreyAt(const QImage& frame, int x, int y) {
    const QRgb p = frame.pixel(x, y);
    EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
    return qRed(p);
}

TEST(LayerRenderer, NearestNeighbourAtAndAbove100Percent) {
    TLayerStack s;
    s.Layer(0).SetBitmap(Grey(8, 8, [](int x, int y) { return 10 * x + y; }));
    const QImage same = Render(s, 1.0, {2, 3}, QSize(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GreyAt(same, x, y), 10 * (x + 2) + (y + 3));

    const QImage big = Render(s, 3.0, {1, 0}, QSize(6, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(GreyAt(big, x, y), 10 * (1 + x / 3) + y / 3);
}

TEST(LayerRenderer, ReductionAveragesTheCoveredPixels) {
    TLayerStack s;
    // Single-pixel checkerboard: any sampling that skips pixels shows black or white.
    s.Layer(0).SetBitmap(Grey(64, 64, [](int x, int y) { return (x + y) % 2 ? 255 : 0; }));
    for (double zoom : {0.5, 0.25}) {
        const QImage small = Render(s, zoom, {0, 0}, QSize(int(64 * zoom), int(64 * zoom)));
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x)
                EXPECT_NEAR(GreyAt(small, x, y), 127, 1) << zoom;
    }
    // A ramp reduced 16 times: each screen pixel near the mean of the 16 columns it covers.
    s.Layer(0).SetBitmap(Grey(64, 4, [](int x, int) { return 4 * x; }));
    const QImage ramp = Render(s, 1.0 / 16, {0, 0}, QSize(4, 1));
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(GreyAt(ramp, x, 0), 4 * (16 * x + 7.5), 3);
    // Half black, half white columns at 1/8: the edge pixel is the only grey one.
    s.Layer(0).SetBitmap(Grey(64, 8, [](int x, int) { return x < 36 ? 0 : 255; }));
    const QImage edge = Render(s, 0.125, {0, 0}, QSize(8, 1));
    EXPECT_EQ(GreyAt(edge, 3, 0), 0);
    EXPECT_NEAR(GreyAt(edge, 4, 0), 127, 1);
    EXPECT_EQ(GreyAt(edge, 5, 0), 255);
}

TEST(LayerRenderer, FewerSamplesForLivePictures) {
    // Two-pixel stripes reduced four times: four samples a pixel average them, two land on one stripe
    // each, one sees a single stripe.
    TLayerStack s;
    s.Layer(0).SetBitmap(Grey(64, 64, [](int x, int) { return (x / 2) % 2 ? 255 : 0; }));
    struct Case {
        int samples;
        bool grey;
    };
    for (const Case& c : {Case{4, true}, Case{2, true}, Case{1, false}, Case{0, false}, Case{9, true}}) {
        const QImage small = Render(s, 0.25, {0, 0}, QSize(16, 16), c.samples);
        const int v = GreyAt(small, 5, 5);
        if (c.grey)
            EXPECT_NEAR(v, 127, 1) << c.samples;
        else
            EXPECT_TRUE(v == 0 || v == 255) << c.samples << ": " << v;
    }
    // A transparent overlay costs nothing and changes nothing, at any sample count.
    TLayerStack over = s;
    QImage clear(64, 64, QImage::Format_RGB888);
    clear.fill(Qt::red);
    TImageLayer top(clear);
    top.FillAlpha(0);
    over.Add(top);
    for (int n : {1, 2, 4})
        EXPECT_EQ(Render(over, 0.25, {0, 0}, QSize(16, 16), n), Render(s, 0.25, {0, 0}, QSize(16, 16), n))
            << n;
}

TEST(LayerRenderer, LayersAlphaVisibilityAndBackground) {
    TLayerStack s;
    s.Background = QColor(0, 0, 255);
    s.Layer(0).SetBitmap(Grey(4, 4, [](int, int) { return 100; }));
    QImage red(2, 2, QImage::Format_RGB888);
    red.fill(QColor(255, 0, 0));
    s.Add(TImageLayer(red, 3, 3)); // overhangs the picture's corner
    s.Add(TImageLayer(red, -1, 0));
    s.Layer(2).Alpha = Grey(2, 2, [](int x, int) { return x == 0 ? 0 : 255; });
    QImage white(1, 1, QImage::Format_RGB32);
    white.fill(Qt::white);
    s.Add(TImageLayer(white, 1, 1));
    s.Layer(3).Visible = false;

    // 4 x 4 picture in a 6 x 6 viewport at 100 %: centred one pixel in.
    const QImage frame = Render(s, 1.0, {0, 0}, QSize(6, 6));
    EXPECT_EQ(frame.pixel(0, 0), qRgb(0, 0, 255));     // background
    EXPECT_EQ(frame.pixel(1, 1), qRgb(255, 0, 0));     // layer 2, opaque column (canvas 0, 0)
    EXPECT_EQ(frame.pixel(0, 1), qRgb(0, 0, 255));     // layer 2, transparent column over background
    EXPECT_EQ(frame.pixel(2, 2), qRgb(100, 100, 100)); // hidden white layer
    EXPECT_EQ(frame.pixel(4, 4), qRgb(255, 0, 0));     // layer 1 at canvas 3, 3
    EXPECT_EQ(frame.pixel(5, 5), qRgb(255, 0, 0));     // its overhang outside the picture
}

} // namespace

namespace {

// Large frames are painted in bands on two threads; the result must not depend on that.
TEST(LayerRenderer, BandedFrameEqualsLayerByLayerPainting) {
    TLayerStack s;
    s.Background = QColor(1, 2, 3);
    s.Layer(0).SetBitmap(Grey(3000, 2000, [](int x, int y) { return (x / 7 + y / 5) % 256; }));
    QImage colour(700, 900, QImage::Format_RGB888);
    colour.fill(QColor(200, 100, 50));
    s.Add(TImageLayer(colour, 1100, 300));
    s.Layer(1).Alpha = Grey(700, 900, [](int x, int) { return x % 256; });
    TViewTransform t;
    t.SetViewport(QSize(1024, 512));
    t.SetContent(s.Layer(0).Rect());
    for (double zoom : {0.3, 1.0}) {
        t.SetZoom(zoom);
        t.SetViewOrigin(QPointF(900, 200));
        QImage banded(t.Viewport(), QImage::Format_RGB32);
        TLayerRenderer::Render(s, t, banded);
        QImage single(t.Viewport(), QImage::Format_RGB32);
        single.fill(s.Background);
        for (int i = 0; i < s.Count(); ++i)
            TLayerRenderer::RenderLayer(s.Layer(i), t, single);
        EXPECT_TRUE(banded == single) << zoom;
    }
}

} // namespace

TEST(LayerRenderer, RepaintingAnAreaGivesTheWholeRenderThereAndKeepsTheRest) {
    TLayerStack s;
    s.Layer(0).SetBitmap(Grey(300, 200, [](int x, int y) { return (x * 7 + y * 3) % 256; }));
    TImageLayer top(Grey(20, 10, [](int, int) { return 40; }), 30, 50);
    top.FillAlpha(100);
    s.Add(top);
    struct TCase {
        double Zoom;
        QRect Area;
    };
    const TCase cases[] = {{1.0, QRect(10, 20, 30, 15)},
                           {0.37, QRect(0, 0, 5, 80)},
                           {2.5, QRect(77, 3, 40, 40)},
                           {1.0, QRect(-10, -10, 25, 25)}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Zoom);
        TViewTransform t;
        t.SetViewport(QSize(120, 90));
        t.SetContent(s.Layer(0).Rect());
        t.SetZoom(c.Zoom);
        t.SetViewOrigin({12, 9});
        QImage before(120, 90, QImage::Format_RGB32);
        TLayerRenderer::Render(s, t, before);
        // Pixels change under the area and outside it; only the area is repainted.
        TLayerStack changed = s;
        changed.Layer(0).Bitmap.invertPixels();
        QImage frame = before;
        TLayerRenderer::RenderRect(changed, t, frame, c.Area);
        QImage whole(120, 90, QImage::Format_RGB32);
        TLayerRenderer::Render(changed, t, whole);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x)
                ASSERT_EQ(frame.pixel(x, y), c.Area.contains(x, y) ? whole.pixel(x, y) : before.pixel(x, y))
                    << x << "," << y;
    }
}
