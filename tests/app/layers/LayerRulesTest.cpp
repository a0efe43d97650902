// Layer names, canvas rules, merge and dither.
#include "layers/LayerCanvas.h"
#include "layers/LayerNameUtils.h"
#include "shell/LangDictionary.h"
#include "ui/LayerStack.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qor;

namespace {
// A new QImage holds undefined pixels, so the fill is what makes the picture uniform. One byte a
// pixel lets the tests read and write values straight through scanLine().
QImage Grey(int w, int h, int value) {
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(value);
    return img;
}
// The x and y given here are the layer's place on the canvas and are separate from the X and Y
// offsets written in its name: PlacementRules puts a layer at 0,0 whose name says X100Y50. With
// the default value the layer is black.
TImageLayer Layer(int x, int y, int w, int h, int value = 0, const QString& name = QString()) {
    TImageLayer l(Grey(w, h, value), x, y);
    l.Name = name;
    return l;
}
} // namespace

TEST(LayerNames, ParseTable) {
    // The parts of a name in order: V or H for shown or hidden, then N, B or W for transparency,
    // the X and Y offsets, optional mirror flags in brackets, "#", and the path. The rows that
    // break this order fix what the parser falls back to.
    struct Case {
        const char* name;
        bool visible;
        char transparency;
        bool mx, my;
        int ox, oy;
        // The last two columns are the file name alone and the whole path. Both "\\" and "/" count
        // as separators.
        const char* fileName;
        const char* fullName;
    } cases[] = {
        {"", true, 'N', false, false, 0, 0, "", ""},
        {"C:\\a\\b.png", true, 'N', false, false, 0, 0, "b.png", "C:\\a\\b.png"},
        {"VNX0Y0#C:\\a\\b.png", true, 'N', false, false, 0, 0, "b.png", "C:\\a\\b.png"},
        {"HWX-120Y35[MX]#/x/top.gbr", false, 'W', true, false, -120, 35, "top.gbr", "/x/top.gbr"},
        {"VBX5Y-7[MXMY]#d.drl", true, 'B', true, true, 5, -7, "d.drl", "d.drl"},
        {"HB#p", false, 'B', false, false, 0, 0, "p", "p"},
        {"V#p", true, 'N', false, false, 0, 0, "p", "p"},            // one-letter prefix keeps defaults
        {"VNY3X4#p", true, 'N', false, false, 0, 0, "p", "p"},       // Y before X: no offsets
        {"VNXabcY9#p", true, 'N', false, false, 0, 9, "p", "p"},     // bad number gives 0
        {"VNX1Y2[MY#p", true, 'N', false, false, 1, 2, "p", "p"},    // "[" without "]": no flags
        {"VNX1Y2#a#b", true, 'N', false, false, 1, 2, "a#b", "a#b"}, // only the first "#" splits
    };
    for (const Case& c : cases) {
        // All rows share the same checks below, so the trace tells which name failed.
        SCOPED_TRACE(c.name);
        const TLayerNameInfo i = ParseLayerName(QString::fromUtf8(c.name));
        EXPECT_EQ(i.IsVisible, c.visible);
        EXPECT_EQ(i.TransparencyType, QLatin1Char(c.transparency));
        EXPECT_EQ(i.MirrorX, c.mx);
        EXPECT_EQ(i.MirrorY, c.my);
        EXPECT_EQ(i.OffsetX, c.ox);
        EXPECT_EQ(i.OffsetY, c.oy);
        EXPECT_EQ(i.Name, QString::fromUtf8(c.fileName));
        EXPECT_EQ(i.FullName, QString::fromUtf8(c.fullName));
    }
}

TEST(LayerNames, BuildModesAndRoundTrip) {
    for (const char* n : {"VNX0Y0#C:\\a\\b.png", "HWX-120Y35[MX]#C:\\a\\b.gbr", "VBX1Y2[MXMY]#/p/q"}) {
        const QString name = QString::fromUtf8(n);
        // Mode 1 builds the whole name from the parsed info; the old name passed as the second
        // argument is empty here and adds nothing.
        EXPECT_EQ(BuildLayerName(1, QString(), ParseLayerName(name)), name);
    }
    TLayerNameInfo info;
    EXPECT_EQ(BuildLayerName(1, QString(), info), QString()); // no path, no name
    // Mode 2 takes only the visibility from the info. V becomes H, while W, the offsets 3 and 4
    // and the [MY] flag stay as they are in the old name.
    info.IsVisible = false;
    EXPECT_EQ(BuildLayerName(2, QStringLiteral("VWX3Y4[MY]#f"), info), QStringLiteral("HWX3Y4[MY]#f"));
    // Mode 3 takes only the transparency letter. The info still says hidden from the step above,
    // yet the result keeps the V of the old name.
    info.TransparencyType = QLatin1Char('B');
    EXPECT_EQ(BuildLayerName(3, QStringLiteral("VWX3Y4#f"), info), QStringLiteral("VBX3Y4#f"));
    // Modes 0 and 4, either side of the three used above, give an empty name even though the old
    // name is valid.
    EXPECT_EQ(BuildLayerName(0, QStringLiteral("VWX3Y4#f"), info), QString());
    EXPECT_EQ(BuildLayerName(4, QStringLiteral("VWX3Y4#f"), info), QString());
}

TEST(LayerNames, TransparencyAndVisibility) {
    TImageLayer l(Grey(4, 1, 0));
    // One white pixel among black ones, so each setting can be checked on both colours.
    l.Bitmap.scanLine(0)[1] = 255;
    l.Name = QStringLiteral("VNX0Y0#f");
    // The call does two things that have to stay in step: it builds the alpha channel from the
    // pixels and rewrites the second letter of the name.
    SetLayerTransparency(l, QLatin1Char('B'));
    ASSERT_TRUE(l.HasAlpha());
    EXPECT_EQ(l.Alpha.constScanLine(0)[0], 0);   // black transparent
    EXPECT_EQ(l.Alpha.constScanLine(0)[1], 255); // white opaque
    EXPECT_EQ(l.Name, QStringLiteral("VBX0Y0#f"));
    SetLayerTransparency(l, QLatin1Char('W'));
    EXPECT_EQ(l.Alpha.constScanLine(0)[0], 255);
    EXPECT_EQ(l.Alpha.constScanLine(0)[1], 0);
    // "N" removes the alpha channel altogether instead of leaving a fully opaque one.
    SetLayerTransparency(l, QLatin1Char('N'));
    EXPECT_FALSE(l.HasAlpha());
    EXPECT_EQ(l.Name, QStringLiteral("VNX0Y0#f"));
    // Here too the field and the first letter of the name change together.
    SetLayerVisibility(l, false);
    EXPECT_FALSE(l.Visible);
    EXPECT_EQ(l.Name, QStringLiteral("HNX0Y0#f"));
    EXPECT_EQ(TransparencyForIndex(1), QLatin1Char('B'));
    EXPECT_EQ(IndexForTransparency(QLatin1Char('W')), 2);
    // An unknown letter falls back to index 0.
    EXPECT_EQ(IndexForTransparency(QLatin1Char('?')), 0);
}

TEST(LayerNames, TransparencyWorksOnStretchedLayers) {
    // Top row black, white, white, black over a plain base of the same displayed size. 'B' lets only
    // white through (over a white base: all white); 'W' only black (over a black base: all black).
    // An alpha channel the layer cannot use would leave the top row's other colour visible.
    struct Case {
        char type;
        int base;
        // The 4 x 1 bitmap is shown enlarged both ways, shrunk in width, and stretched in height
        // only.
        QSize shown;
    } cases[] = {{'B', 255, {8, 2}}, {'B', 255, {2, 1}}, {'B', 255, {4, 3}},
                 {'W', 0, {8, 2}},   {'W', 0, {2, 1}},   {'W', 0, {4, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.shown.width() << "x" << c.shown.height());
        TLayerStack s;
        // The mid-grey background differs from both expected results, so a pixel that lets it
        // through fails the comparison as well.
        s.Layer(0).SetBitmap(Grey(100, 100, 128));
        s.Add(Layer(0, 0, c.shown.width(), c.shown.height(), c.base, QStringLiteral("VNX0Y0#a")));
        TImageLayer top = Layer(0, 0, 4, 1, 255, QStringLiteral("VNX0Y0#b"));
        top.Bitmap.scanLine(0)[0] = 0;
        top.Bitmap.scanLine(0)[3] = 0;
        // Only the displayed size changes; the bitmap keeps its 4 x 1 pixels, which is what makes
        // the layer stretched.
        top.SetSize(c.shown.width(), c.shown.height());
        ASSERT_TRUE(top.IsStretched());
        s.Add(top);
        SetLayerTransparency(s.Layer(2), QLatin1Char(c.type));
        const TImageLayer& l = s.Layer(2);
        ASSERT_TRUE(l.HasAlpha());
        // The alpha channel has to match the bitmap's own pixels, not the displayed size.
        EXPECT_EQ(l.Alpha.size(), QSize(4, 1));
        EXPECT_EQ(l.Width(), c.shown.width()); // the stretch stays
        const QImage m = MergeForCalibration(s, 0);
        // The merged picture covers the layers only, so it has their displayed size and not the
        // 100 x 100 of the background.
        ASSERT_EQ(m.size(), c.shown);
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                EXPECT_EQ(m.constScanLine(y)[x], c.base) << x << "," << y;
    }
}

TEST(LayerNames, ListShowsTopFirstWithoutBackground) {
    TLayerStack s;
    // A new stack already holds its background as layer 0, and the list leaves that out.
    EXPECT_TRUE(RefreshLayerList(s).isEmpty());
    s.Add(Layer(0, 0, 2, 2, 0, QStringLiteral("VNX0Y0#/a/one.png")));
    s.Add(Layer(0, 0, 2, 2, 0, QStringLiteral("HNX0Y0#/a/two.png")));
    // Set against the "H" in the name on purpose: refreshing the list has to put it right, so the
    // call changes the stack as well as reading it.
    s.Layer(2).Visible = true;
    const auto items = RefreshLayerList(s);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].Text, QStringLiteral("two.png"));
    EXPECT_FALSE(items[0].Checked);
    EXPECT_FALSE(s.Layer(2).Visible); // visibility follows the name
    EXPECT_EQ(items[1].Text, QStringLiteral("one.png"));
    // Rows run from the top layer down: with three layers, row 0 is layer 3 - 1 - 0 = 2.
    EXPECT_EQ(LayerForListItem(3, 0), 2);
}

TEST(LayerCanvas, UpdateCanvasSize) {
    TLayerStack only;
    // With nothing but the background the canvas is 1000 x 1000, and the padding of 50 is not
    // added.
    EXPECT_EQ(UpdateCanvasSize(only, 50, 0), QSize(1000, 1000));
    EXPECT_EQ(only.Layer(0).PosX, 0);

    TLayerStack s;
    s.Add(Layer(10, 20, 100, 50));
    s.Add(Layer(-30, 0, 40, 40));
    s.SetCurrent(1);
    // The layers span -30 to 110 in X and 0 to 70 in Y, so 140 x 70 plus 50 on each side gives 240
    // x 170. Both layers move by the same +80, +50, which brings the top left corner of their
    // union to 50,50 and keeps their places relative to each other.
    EXPECT_EQ(UpdateCanvasSize(s, 50, 1), QSize(240, 170));
    EXPECT_EQ(QPoint(s.Layer(1).PosX, s.Layer(1).PosY), QPoint(90, 70));
    EXPECT_EQ(QPoint(s.Layer(2).PosX, s.Layer(2).PosY), QPoint(50, 50));
    // Resizing the canvas must not lose the operator's selected layer.
    EXPECT_EQ(s.Current(), 1);
    EXPECT_EQ(s.Layer(0).Bitmap.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(s.Layer(0).Bitmap.pixelColor(5, 5).value(), 0); // black background
    // The second call starts from the moved layers, and their union is still 140 x 70.
    EXPECT_EQ(UpdateCanvasSize(s, 0, 0), QSize(140, 70));
}

TEST(LayerCanvas, PlacementRules) {
    TLayerStack s;
    s.Layer(0).SetBitmap(Grey(1000, 1000, 255));
    s.Add(Layer(0, 0, 300, 101, 0, QStringLiteral("VNX100Y50#base.gbr")));
    // (1000 - 300) / 2 = 350, and (1000 - 101) / 2 = 449.5 is cut to 449.
    CenterLayerRelativeToBase(s, 1);
    EXPECT_EQ(QPoint(s.Layer(1).PosX, s.Layer(1).PosY), QPoint(350, 449));
    // Off centre, so the steps below show that other layers align to where layer 1 is now.
    s.Layer(1).PosX = 200;
    s.Layer(1).PosY = 300;
    // Layer 1 and the background are never aligned.
    EXPECT_TRUE(CenterAndAlignLayer(s, 1).isEmpty());
    EXPECT_EQ(s.Layer(1).PosX, 200);

    s.Add(Layer(0, 0, 50, 20, 0, QStringLiteral("VNX90Y45#drill.drl")));
    EXPECT_TRUE(CenterAndAlignLayer(s, 2).isEmpty());
    // The shift is the difference of the name offsets, 100 - 90 = 10 and 50 - 45 = 5, added to
    // layer 1's position 200,300.
    EXPECT_EQ(QPoint(s.Layer(2).PosX, s.Layer(2).PosY), QPoint(210, 305)); // origins meet

    s.Layer(2).Name = QStringLiteral("VNX90Y45[MXMY]#drill.drl");
    CenterAndAlignLayer(s, 2);
    // For a mirrored layer the same 10 and 5 are counted inwards from the right and bottom edges
    // of layer 1, which gives 440,376.
    EXPECT_EQ(QPoint(s.Layer(2).PosX, s.Layer(2).PosY), QPoint(200 + 300 - 50 - 10, 300 + 101 - 20 - 5));

    // A value that alignment would not produce, to show that a skipped axis is left alone.
    s.Layer(2).PosX = 7;
    s.Layer(2).Name = QStringLiteral("VNX-500Y45#far.drl"); // X shift 600 > width 300
    const QList<TError> skipped = CenterAndAlignLayer(s, 2);
    ASSERT_EQ(skipped.size(), 1);
    // The error carries the shift, 100 + 500 = 600, and the width it exceeds. Each axis is judged
    // by itself: the Y shift of 5 fits, so Y still moves from 376 to 305.
    EXPECT_EQ(skipped[0], TError(QStringLiteral("Layer_align_skip_x"), {600, 300}));
    EXPECT_EQ(s.Layer(2).PosX, 7);
    EXPECT_EQ(s.Layer(2).PosY, 305);
}

TEST(LayerCanvas, MergeHonoursVisibilityAndTransparency) {
    TLayerStack s;
    s.Layer(0).SetBitmap(Grey(100, 100, 255));
    TImageLayer base = Layer(0, 0, 4, 1, 0, QStringLiteral("VNX0Y0#a")); // black row
    s.Add(base);
    TImageLayer top = Layer(0, 0, 4, 1, 255, QStringLiteral("VNX0Y0#b"));
    top.Bitmap.scanLine(0)[0] = 0; // black, white, white, white
    s.Add(top);
    s.Add(Layer(2, 0, 1, 1, 255, QStringLiteral("HNX0Y0#c"))); // hidden
    s.Layer(3).Visible = false;

    SetLayerTransparency(s.Layer(2), QLatin1Char('B')); // only the white pixels of b show
    QImage m = MergeForCalibration(s, 0);
    ASSERT_EQ(m.size(), QSize(4, 1));
    EXPECT_EQ(m.format(), QImage::Format_Grayscale8);
    const uchar* r = m.constScanLine(0);
    // The black pixel of b is see-through, so the black of a shows here.
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 255);
    EXPECT_EQ(r[3], 255);

    s.Layer(2).Name = QStringLiteral("VBX0Y0#b");
    SetLayerTransparency(s.Layer(2), QLatin1Char('W')); // only its black pixel shows: all black
    m = MergeForCalibration(s, 0);
    EXPECT_EQ(m.constScanLine(0)[1], 0);
    EXPECT_EQ(m.constScanLine(0)[0], 0);

    // A hidden layer far off does not enlarge the merged image either, on the page or in the render.
    s.Add(Layer(50, 40, 10, 10, 0, QStringLiteral("HNX0Y0#far")));
    s.Layer(4).Visible = false;
    // Counting the far layer would have made the picture 60 x 50.
    EXPECT_EQ(MergeForCalibration(s, 0).size(), QSize(4, 1));
    // The in-place merge works on a copy, because s is still needed for the comparison and the
    // steps after it.
    TLayerStack render = s;
    EXPECT_EQ(TakeMergedForCalibration(render, 0), MergeForCalibration(s, 0));
    // With every layer hidden the canvas keeps the layers' union, blank.
    for (int i = 1; i < s.Count(); ++i)
        s.Layer(i).Visible = false;
    m = MergeForCalibration(s, 0);
    // The far layer ends at 50 + 10 and 40 + 10, and the others lie inside that.
    EXPECT_EQ(m.size(), QSize(60, 50));
    EXPECT_EQ(m.pixelColor(0, 0).value(), 255);

    TLayerStack empty;
    // A stack with only its background has nothing to merge and gives a null picture, not a blank
    // one.
    EXPECT_TRUE(MergeForCalibration(empty, 0).isNull());
}

TEST(LayerCanvas, OrderedDitherGivesPatternNotThreshold) {
    QImage ramp(64, 8, QImage::Format_Grayscale8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            ramp.scanLine(y)[x] = static_cast<uchar>(x * 4);
    // The columns run from 0 to 252 in steps of 4, the same in all 8 rows, so any mixing within a
    // column comes from the dither.
    const QImage d = DitherToMonochrome(ramp);
    ASSERT_EQ(d.format(), QImage::Format_Grayscale8);
    int white = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) {
            const int v = d.constScanLine(y)[x];
            ASSERT_TRUE(v == 0 || v == 255);
            white += v == 255;
        }
    // About half white, and mid-grey columns mix black and white within one 8 x 8 cell.
    EXPECT_NEAR(white, 256, 16);
    // Column 32 is a uniform 128. A plain threshold would make it all black or all white, a count
    // of 0 or 8; the dither has to land between.
    int mixed = 0;
    for (int y = 0; y < 8; ++y)
        mixed += d.constScanLine(y)[32] == 255;
    EXPECT_GT(mixed, 0);
    EXPECT_LT(mixed, 8);
    // Colour pictures are accepted too, and white stays white even in one smaller than a pattern
    // cell.
    QImage colour(3, 3, QImage::Format_RGB32);
    colour.fill(Qt::white);
    EXPECT_EQ(DitherToMonochrome(colour).pixelColor(1, 1).value(), 255);
}

// The command-line render's merge (canvas without pixels, merged in place) gives the page's merge for
// every kind of stack: one layer, layers over each other, a see-through layer, layers leaving the
// canvas uncovered, each on the three backgrounds; and a black-and-white result packs to one bit a
// pixel without a change.
TEST(LayerCanvas, InPlaceMergeGivesThePagesMerge) {
    auto ramp = [](int w, int h, int x, int y, const char* name) {
        TImageLayer l = Layer(x, y, w, h, 0, QString::fromLatin1(name));
        // Despite the name this is a checkerboard of blocks 3 wide and 2 high, in pure black and
        // white: pixel 3,0 gives 1 + 0 and is white, 3,2 gives 1 + 1 and is black.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                l.Bitmap.scanLine(j)[i] = ((i / 3 + j / 2) & 1) ? 255 : 0;
        return l;
    };
    const struct {
        const char* what;
        std::vector<TImageLayer> layers;
        char transparency; // of the last layer, 0 none
    } cases[] = {
        {"one layer", {ramp(37, 11, 5, 3, "VNX0Y0#a")}, 0},
        {"two apart", {ramp(20, 10, 0, 0, "VNX0Y0#a"), ramp(9, 25, 30, 4, "VNX0Y0#b")}, 0},
        {"drill on copper", {ramp(40, 20, 0, 0, "VNX0Y0#a"), ramp(10, 6, 7, 5, "VNX0Y0#b")}, 0},
        {"see-through", {ramp(40, 20, 0, 0, "VNX0Y0#a"), ramp(12, 12, 3, 2, "VBX0Y0#b")}, 'B'},
    };
    for (const auto& c : cases)
        for (int back : {0, 1, 2}) {
            // Two stacks with the same layers: page gets a real background picture, cli only the
            // canvas bounds.
            TLayerStack page, cli;
            for (const TImageLayer& l : c.layers) {
                page.Add(l);
                cli.Add(l);
            }
            if (c.transparency) {
                SetLayerTransparency(page.Layer(page.Count() - 1), QLatin1Char(c.transparency));
                SetLayerTransparency(cli.Layer(cli.Count() - 1), QLatin1Char(c.transparency));
            }
            UpdateCanvasSize(page, CanvasPadding, back);
            // page has to be resized first, since its background supplies the expected size. The
            // loop below checks that both calls moved the layers alike, without which the merges
            // could not match.
            EXPECT_EQ(UpdateCanvasBounds(cli, CanvasPadding, back), page.Layer(0).Bitmap.size()) << c.what;
            for (int i = 1; i < page.Count(); ++i)
                EXPECT_EQ(cli.Layer(i).Rect(), page.Layer(i).Rect()) << c.what;
            const QImage expected = MergeForCalibration(page, back);
            const QImage merged = TakeMergedForCalibration(cli, back);
            // Two null pictures compare equal, so without this stop a failure of both merges would
            // pass the next check.
            ASSERT_FALSE(merged.isNull()) << c.what;
            EXPECT_EQ(merged, expected) << c.what << ", background " << back;
            const QImage mono = PackBlackAndWhite(merged);
            // Checked both ways: packing refuses a picture exactly when it holds a value other
            // than black and white.
            EXPECT_EQ(mono.isNull(), !IsBlackAndWhite(merged)) << c.what;
            if (!mono.isNull()) {
                // Unpacked to 8 bits again, every pixel must come back as it was.
                EXPECT_EQ(mono.convertToFormat(QImage::Format_Grayscale8), merged) << c.what;
            }
        }
    // A grey picture is not packed.
    EXPECT_TRUE(PackBlackAndWhite(Grey(9, 3, 128)).isNull());
}
