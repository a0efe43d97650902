/*
 * Checks how a layer stack keeps its order, its current index and its selection, and how a single
 * layer normalises pixel formats. The order tests build a stack of four named layers, change it
 * and compare a one-line text that stars the current layer, so order and current index are
 * verified together. Index 0 is the bottom, and the hit test prefers higher indices. The layer
 * tests cover conversion on entry and the link between bitmap, alpha and stretch.
 */
#include "ui/LayerStack.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

TImageLayer Named(const QString& name) {
    // The pixels stay uninitialised, since the tests that use this helper look only at names and
    // order.
    TImageLayer layer(QImage(2, 2, QImage::Format_Grayscale8));
    layer.Name = name;
    return layer;
}

// Names of the layers bottom first, with the current one marked by '*'.
QString Describe(const TLayerStack& s) {
    QString out;
    for (int i = 0; i < s.Count(); ++i)
        out += s.Layer(i).Name + (i == s.Current() ? "*" : "") + (i + 1 < s.Count() ? " " : "");
    return out;
}

// A new stack already holds one layer, so that one is renamed and three are added. Add makes the
// new layer current, which leaves d current at index 3.
TLayerStack Abcd() {
    TLayerStack s;
    s.Layer(0).Name = "a";
    s.Add(Named("b"));
    s.Add(Named("c"));
    s.Add(Named("d"));
    return s;
}

TEST(LayerStack, StartsWithOneEmptyLayerAndKeepsIt) {
    TLayerStack s;
    EXPECT_EQ(s.Count(), 1);
    EXPECT_TRUE(s.Layer(0).Bitmap.isNull());
    EXPECT_FALSE(s.Remove(0));
    EXPECT_EQ(s.Count(), 1);
    s.Add(Named("x"));
    s.Clear();
    // The layer left after Clear has no name, so the text is the bare star.
    EXPECT_EQ(Describe(s), "*");
}

TEST(LayerStack, AddInsertMakeTheNewLayerCurrent) {
    TLayerStack s = Abcd();
    EXPECT_EQ(Describe(s), "a b c d*");
    EXPECT_EQ(s.Insert(1, Named("n")), 1);
    EXPECT_EQ(Describe(s), "a n* b c d");
    EXPECT_EQ(s.Insert(99, Named("t")), 5); // clamped to the top
    EXPECT_EQ(Describe(s), "a n b c d t*");
}

// The target is the layer's index in the result: moving 1 to 3 turns a b c d into a c d b. The
// current index follows its layer, so c drops from 2 to 1 in that move.
TEST(LayerStack, MoveKeepsTheCurrentLayerWithItsLayer) {
    struct Case {
        int Current, From, To;
        bool Ok;
        const char* Expected;
    } cases[] = {
        {3, 1, 2, true, "a c b d*"},                                 // current untouched
        {1, 1, 3, true, "a c d b*"},                                 // current moves with its layer
        {2, 1, 3, true, "a c* d b"},                                 // current slides down
        {1, 3, 1, true, "a d b* c"},                                 // current slides up
        {3, 3, 3, true, "a b c d*"},   {3, 3, 4, false, "a b c d*"}, // past the top
        {3, -1, 0, false, "a b c d*"},
    };
    for (const Case& c : cases) {
        TLayerStack s = Abcd();
        s.SetCurrent(c.Current);
        EXPECT_EQ(s.Move(c.From, c.To), c.Ok) << c.From << "->" << c.To;
        EXPECT_EQ(Describe(s), c.Expected) << c.From << "->" << c.To;
    }
}

// Removing a layer below the current one lowers the index: d goes from 3 to 2 when b is removed.
// Removing the current layer passes the mark to the one that takes its index, or to the new top if
// none does.
TEST(LayerStack, RemoveAdjustsTheCurrentLayer) {
    struct Case {
        int Current, Index;
        const char* Expected;
    } cases[] = {
        {3, 1, "a c d*"}, {1, 3, "a b* c"}, {3, 3, "a b c*"}, {1, 1, "a c* d"}, {0, 0, "b* c d"},
    };
    for (const Case& c : cases) {
        TLayerStack s = Abcd();
        s.SetCurrent(c.Current);
        EXPECT_TRUE(s.Remove(c.Index));
        EXPECT_EQ(Describe(s), c.Expected) << c.Current << " remove " << c.Index;
    }
    TLayerStack s = Abcd();
    EXPECT_FALSE(s.Remove(4));
    s.SetCurrent(7); // ignored
    EXPECT_EQ(s.Current(), 3);
    s.RemoveAllButBase();
    EXPECT_EQ(Describe(s), "a*");
}

TEST(LayerStack, SelectionAndHitTest) {
    TLayerStack s;
    s.Layer(0).SetBitmap(QImage(100, 100, QImage::Format_Grayscale8));
    // The two small layers cover 20 to 29 and 25 to 34 on both axes, so (26, 26) lies in both and
    // the upper one wins until it is hidden.
    s.Add(TImageLayer(QImage(10, 10, QImage::Format_Grayscale8), 20, 20));
    s.Add(TImageLayer(QImage(10, 10, QImage::Format_Grayscale8), 25, 25));
    s.Layer(1).Selected = true;
    s.Layer(2).Selected = true;
    EXPECT_EQ(s.SelectedIndices(), QList<int>({1, 2}));
    s.DeselectAll();
    EXPECT_TRUE(s.SelectedIndices().isEmpty());

    EXPECT_EQ(s.LayerAt(QPoint(26, 26)), 2);
    EXPECT_EQ(s.LayerAt(QPoint(21, 21)), 1);
    EXPECT_EQ(s.LayerAt(QPoint(29, 20)), 1);
    EXPECT_EQ(s.LayerAt(QPoint(30, 20)), 0); // the right edge, 20 + 10, is outside
    EXPECT_EQ(s.LayerAt(QPoint(50, 50)), 0);
    EXPECT_EQ(s.LayerAt(QPoint(-1, 5)), -1);
    s.Layer(2).Visible = false;
    EXPECT_EQ(s.LayerAt(QPoint(26, 26)), 1);
}

TEST(ImageLayer, KeepsOneOfFourFormatsAndAMatchingAlpha) {
    QImage indexed(4, 4, QImage::Format_Indexed8);
    indexed.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        indexed.setColor(i, qRgb(i, i, i));
    EXPECT_EQ(TImageLayer(indexed).Bitmap.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(TImageLayer(QImage(4, 4, QImage::Format_BGR888)).Bitmap.format(), QImage::Format_RGB888);
    EXPECT_EQ(TImageLayer(QImage(4, 4, QImage::Format_ARGB32_Premultiplied)).Bitmap.format(),
              QImage::Format_ARGB32);

    TImageLayer layer(QImage(4, 3, QImage::Format_RGB888), 5, 6);
    layer.FillAlpha(10);
    ASSERT_TRUE(layer.HasAlpha());
    layer.SetSize(8, 9);
    EXPECT_TRUE(layer.IsStretched());
    EXPECT_EQ(layer.Rect(), QRect(5, 6, 8, 9));
    layer.SetBitmap(QImage(7, 7, QImage::Format_RGB888)); // another size: alpha and stretch go
    EXPECT_FALSE(layer.HasAlpha());
    EXPECT_FALSE(layer.IsStretched());
    EXPECT_EQ(layer.Rect(), QRect(5, 6, 7, 7));

    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(10, 20, 30, 0));
    argb.setPixel(1, 0, qRgba(40, 50, 60, 200));
    // Colour and transparency are split: the bitmap becomes RGB888 and the alpha values 0 and 200
    // move to the separate channel.
    layer.SetBitmapWithAlpha(argb);
    EXPECT_EQ(layer.Bitmap.format(), QImage::Format_RGB888);
    EXPECT_EQ(layer.Bitmap.pixel(1, 0), qRgb(40, 50, 60));
    ASSERT_TRUE(layer.HasAlpha());
    EXPECT_EQ(layer.Alpha.constScanLine(0)[0], 0);
    EXPECT_EQ(layer.Alpha.constScanLine(0)[1], 200);
}

// Overlays and the pen cursor are drawn with QPainter into the bitmap and the alpha channel.
TEST(ImageLayer, AlphaChannelTakesPainterDrawing) {
    TImageLayer layer(QImage(10, 10, QImage::Format_RGB888));
    layer.Bitmap.fill(Qt::white);
    layer.FillAlpha(0);
    QPainter painter(&layer.Alpha);
    // The rectangle covers x 2 to 5 of row 3, so x 6 and row 2 must keep the 0 from FillAlpha.
    painter.fillRect(QRect(2, 3, 4, 1), QColor(100, 100, 100));
    painter.end();
    EXPECT_EQ(layer.Alpha.constScanLine(3)[2], 100);
    EXPECT_EQ(layer.Alpha.constScanLine(3)[6], 0);
    EXPECT_EQ(layer.Alpha.constScanLine(2)[2], 0);
}

} // namespace
