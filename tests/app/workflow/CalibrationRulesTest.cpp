// Rules of the calibration and editing pages.
#include "calibration/CalibrationRules.h"
#include "calibration/MarkerManager.h"
#include "calibration/MarkerTypes.h"
#include "shell/LangDictionary.h"
#include "ui/LayerStack.h"

#include <gtest/gtest.h>

using namespace qor;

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
    const QImage crop = BuildSnapCrop(img, 0, 0, 30);
    ASSERT_EQ(crop.size(), QSize(60, 60));
    EXPECT_EQ(crop.constScanLine(10)[10], 0);   // outside: black
    EXPECT_EQ(crop.constScanLine(29)[45], 0);   // top half black
    EXPECT_EQ(crop.constScanLine(45)[29], 0);   // left half black
    EXPECT_EQ(crop.constScanLine(30)[30], 200); // the picture starts at the centre
    EXPECT_EQ(crop.constScanLine(59)[59], 200);
    QImage colour(10, 10, QImage::Format_RGB32);
    colour.fill(Qt::white);
    EXPECT_EQ(BuildSnapCrop(colour, 5, 5, 30).constScanLine(30)[30], 255);
}

TEST(CalibrationRules, BindReportsChangesOnly) {
    TMarkerSet set;
    set.Current = {10, 20};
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
    for (const auto& c : cases) {
        const TInterpolation t = InterpolationForIndex(c.index);
        EXPECT_EQ(t.InterpolX, c.interp) << c.index;
        EXPECT_EQ(t.Name, QString::fromLatin1(c.name)) << c.index;
        EXPECT_DOUBLE_EQ(t.Factor, c.factor) << c.index;
    }
}

TEST(CursorOverlay, SymbolsPaintedWithMaskOpacityAtBottomUpPoints) {
    QImage mask(3, 3, QImage::Format_Grayscale8);
    mask.fill(77);
    QImage red(3, 3, QImage::Format_RGB888);
    red.fill(Qt::red);
    red.setPixelColor(0, 0, Qt::black); // black: transparent
    QImage yellow = red;
    yellow.fill(Qt::yellow);
    TLayerStack stack;
    stack.Layer(0).SetBitmap(QImage(20, 10, QImage::Format_Grayscale8));
    TMarkerSet set;
    set.CursorsEnabled = true;
    set.LB.Enabled = true;
    set.LB.Bit = {5, 2}; // row 10 - 1 - 2 = 7 from the top
    set.CursorCurrentEnabled = true;
    set.Current = {19, 0}; // right edge: partly outside
    DrawMarkerOverlay(stack, set, mask, red, red, red, yellow);
    ASSERT_EQ(stack.Count(), 2);
    const TImageLayer& o = stack.Layer(1);
    ASSERT_EQ(o.Bitmap.size(), QSize(20, 10));
    EXPECT_EQ(o.Bitmap.pixelColor(5, 7), QColor(Qt::red));
    EXPECT_EQ(o.Alpha.constScanLine(7)[5], 77);
    EXPECT_EQ(o.Alpha.constScanLine(6)[4], 0); // the black corner pixel stays transparent
    EXPECT_EQ(o.Bitmap.pixelColor(19, 9), QColor(Qt::yellow));
    EXPECT_EQ(o.Alpha.constScanLine(0)[0], 0);
    set.CursorsEnabled = false;
    set.CursorCurrentEnabled = false;
    DrawMarkerOverlay(stack, set, mask, red, red, red, yellow);
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.Layer(1).Alpha.constScanLine(7)[5], 0);
}
