// Rules of the calibration and editing pages.
#include "calibration/CalibrationRules.h"
#include "calibration/MarkerManager.h"
#include "calibration/MarkerTypes.h"
#include "shell/LangDictionary.h"
#include "ui/LayerStack.h"

#include <gtest/gtest.h>

using namespace qor;

namespace {
QImage Square(int side) {
    QImage s(side, side, QImage::Format_ARGB32_Premultiplied);
    s.fill(Qt::yellow);
    return s;
}
} // namespace

// The half side grows with the resolution and has a floor of 30, which also covers zero and
// negative values. 2048 gives 200, so 1000 gives 97.66, rounded to 98, while 150 would give about
// 15 and is raised to 30.
TEST(CalibrationRules, SearchSquare) {
    const struct {
        double dpi;
        int half;
    } cases[] = {{150, 30}, {0, 30}, {-5, 30}, {1000, 98}, {2048, 200}, {4096, 400}};
    for (const auto& c : cases)
        EXPECT_EQ(SnapSearchHalf(c.dpi), c.half) << c.dpi;
}

TEST(CalibrationRules, CropAtTheCornerHasBlackMargins) {
    QImage img(100, 80, QImage::Format_Grayscale8);
    img.fill(200);
    // The crop is twice the half size, and the requested point lands at its pixel (30, 30). With
    // point (0, 0), crop column or row 29 is therefore already outside the picture.
    const QImage crop = BuildSnapCrop(img, 0, 0, 30);
    ASSERT_EQ(crop.size(), QSize(60, 60));
    EXPECT_EQ(crop.constScanLine(10)[10], 0);   // outside: black
    EXPECT_EQ(crop.constScanLine(29)[45], 0);   // top half black
    EXPECT_EQ(crop.constScanLine(45)[29], 0);   // left half black
    EXPECT_EQ(crop.constScanLine(30)[30], 200); // the picture starts at the centre
    EXPECT_EQ(crop.constScanLine(59)[59], 200);
    QImage colour(10, 10, QImage::Format_RGB32);
    colour.fill(Qt::white);
    // A colour picture must come out with one grey byte per pixel, so white reads as 255.
    EXPECT_EQ(BuildSnapCrop(colour, 5, 5, 30).constScanLine(30)[30], 255);
}

TEST(CalibrationRules, BindReportsChangesOnly) {
    TMarkerSet set;
    set.Current = {10, 20};
    // Binding pairs the set's Current point, stored as Bit, with the given camera position, stored
    // as Cam, and enables the marker and the cursors.
    EXPECT_TRUE(BindMarker(set, set.LB, {100, 200}));
    EXPECT_TRUE(set.LB.Enabled);
    EXPECT_TRUE(set.CursorsEnabled);
    EXPECT_EQ(set.LB.Bit.X, 10);
    EXPECT_EQ(set.LB.Cam.Y, 200);
    EXPECT_FALSE(BindMarker(set, set.LB, {100, 200})); // same values: not modified
    EXPECT_TRUE(BindMarker(set, set.LB, {101, 200}));
    ResetMarker(set.LB);
    EXPECT_FALSE(set.LB.Enabled);
    EXPECT_EQ(set.LB.Cam.X, 0);
}

TEST(CalibrationRules, AixStatusAndInterpolation) {
    // The expected prefix is looked up in the language dictionary, so that has to be loaded first.
    ASSERT_TRUE(TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
    EXPECT_EQ(AixStatusText(QString(), true), QString());
    EXPECT_EQ(AixStatusText(QStringLiteral("/a.aix"), false), QStringLiteral("/a.aix"));
    EXPECT_EQ(AixStatusText(QStringLiteral("/a.aix"), true),
              LangText(QStringLiteral("ModifiedPrefix")) + QStringLiteral(" /a.aix"));
    const struct {
        int index, interp;
        const char* name;
        double factor;
    } cases[] = {
        {0, 4, "X4", 4}, {2, 2, "X2", 2}, {3, 1, "X1", 1}, {4, -2, "D2", 0.5}, {14, -12, "D12", 1.0 / 12},
        {-1, 0, "", 1},  {15, 0, "", 1}};
    // Indexes 0 to 3 count down from X4 to X1, then 4 to 14 run from D2 to D12, with factor 1 / n:
    // index 14 gives -12 and 1 / 12. Outside 0 to 14 the result is neutral, with an empty name and
    // factor 1.
    for (const auto& c : cases) {
        const TInterpolation t = InterpolationForIndex(c.index);
        EXPECT_EQ(t.InterpolX, c.interp) << c.index;
        EXPECT_EQ(t.Name, QString::fromLatin1(c.name)) << c.index;
        EXPECT_DOUBLE_EQ(t.Factor, c.factor) << c.index;
    }
}

TEST(CursorOverlay, MarksAtBottomUpPointsAndSymbolsWithMaskOpacity) {
    QImage mask(3, 3, QImage::Format_Grayscale8);
    mask.fill(77);
    QImage red(3, 3, QImage::Format_RGB888);
    red.fill(Qt::red);
    red.setPixelColor(0, 0, Qt::black); // black: transparent
    const QImage symbol = ScreenSymbol(red, mask);
    ASSERT_EQ(symbol.size(), QSize(5, 5)); // a rim pixel on each side
    // The rim shifts the picture by one, so this is source pixel (1, 1), whose opacity comes from
    // the mask. Its red has to be unpremultiplied before it reads 255.
    EXPECT_EQ(qAlpha(symbol.pixel(2, 2)), 77);
    EXPECT_EQ(QColor::fromRgba(qUnpremultiply(symbol.pixel(2, 2))).red(), 255);
    EXPECT_EQ(qAlpha(symbol.pixel(1, 1)), 200) << "the black corner is the rim, dark";
    EXPECT_EQ(qRed(symbol.pixel(1, 1)), 0);
    // This corner touches the coloured pixels just diagonally, so the rim includes diagonal
    // neighbours.
    EXPECT_EQ(qAlpha(symbol.pixel(0, 4)), 200);
    QImage none(5, 5, QImage::Format_RGB888);
    none.fill(Qt::black);
    // Without a coloured pixel there is nothing to put a rim around, so the symbol stays
    // transparent.
    EXPECT_EQ(qAlpha(ScreenSymbol(none, mask).pixel(3, 3)), 0);

    // The array order is LB, RB, LT, cursor. A QImage copy shares its data and cache key, so the
    // keys below show which symbol a mark was given.
    const QImage lb = Square(1), rb = Square(2), lt = Square(3), cursor = Square(4);
    const QImage symbols[4] = {lb, rb, lt, cursor};
    TMarkerSet set;
    set.CursorsEnabled = true;
    set.LB.Enabled = true;
    set.LB.Bit = {5, 2}; // row 10 - 1 - 2 = 7 from the top
    set.LT.Bit = {1, 1}; // not enabled
    set.CursorCurrentEnabled = true;
    set.Current = {19, 0};
    QList<TViewMark> marks = MarkerMarks(set, 10, symbols);
    ASSERT_EQ(marks.size(), 2);
    // Bit counts rows from the bottom and marks count from the top; the added 0.5 is the pixel
    // centre, so (5, 2) in a height of 10 becomes (5.5, 7.5).
    EXPECT_EQ(marks[0].Bitmap, QPointF(5.5, 7.5));
    EXPECT_EQ(marks[0].Symbol.cacheKey(), lb.cacheKey());
    EXPECT_EQ(marks[1].Bitmap, QPointF(19.5, 9.5));
    EXPECT_EQ(marks[1].Symbol.cacheKey(), cursor.cacheKey());
    set.CursorsEnabled = false;
    // CursorsEnabled hides the bound markers but not the current cursor, which has its own switch.
    EXPECT_EQ(MarkerMarks(set, 10, symbols).size(), 1);
    set.CursorCurrentEnabled = false;
    EXPECT_TRUE(MarkerMarks(set, 10, symbols).isEmpty());
}

TEST(CursorOverlay, OverlayLayerIsAnEmptyPlaceKeepingTheLayerNumbers) {
    TLayerStack stack;
    stack.Layer(0).SetBitmap(QImage(20, 10, QImage::Format_Grayscale8));
    // Returns whether the stack was changed: true when the layer is added or emptied, false when
    // it is already a hidden 1 x 1 layer.
    EXPECT_TRUE(PrepareOverlayLayer(stack));
    ASSERT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.Layer(1).Bitmap.size(), QSize(1, 1));
    EXPECT_FALSE(stack.Layer(1).Visible);
    EXPECT_FALSE(PrepareOverlayLayer(stack)) << "nothing left to change";
    // A full-size overlay of an earlier project is emptied.
    stack.Layer(1).SetBitmap(QImage(20, 10, QImage::Format_RGB888));
    stack.Layer(1).Visible = true;
    EXPECT_TRUE(PrepareOverlayLayer(stack));
    EXPECT_EQ(stack.Layer(1).Bitmap.size(), QSize(1, 1));
    EXPECT_EQ(stack.Count(), 2);
}
