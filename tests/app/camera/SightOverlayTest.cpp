// The sight's drawing, its labels and settings file, and the picture work of the camera view: the
// colour key of sight pictures and the frame orientation.
#include "camera/SightOverlay.h"
#include "CameraRig.h"
#include "camera/CameraLayers.h"
#include "shell/ErrorText.h"
#include "shell/IniFile.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qor;

namespace {

// Zero thickness for both crosshair lines leaves the rings as the sight's only drawing, so a scan
// along the centre row meets nothing else. Opacity 200 rather than 255 lets a test tell the
// requested alpha from plain opaque paint. Distance, FirstRad and Count stay at their defaults of
// 50, 21 and 7, on which the expected diameters rest.
TSightParams circlesOnly() {
    TSightParams p;
    p.ThickOut = 0;
    p.ThickIn = 0;
    p.Thickness = 1;
    p.Opacity = 200;
    p.CircleColor = QColor(255, 0, 0);
    return p;
}

int alphaAt(const QImage& img, int x, int y) {
    return qAlpha(img.pixel(x, y));
}

} // namespace

// FirstRad and Distance count in diameters here: circle i has the diameter 21 + 50 * i, so the
// seventh is 321 wide. Its radius of 160 fits into half of either side (400 and 350), so no circle
// is cut off before it is counted.
TEST(SightDrawing, CirclesGrowByDistanceAroundTheFrameCentre) {
    const QSize size(800, 700);
    const QImage img = DrawSight(size, circlesOnly(), true);
    const int cx = size.width() / 2, cy = size.height() / 2;
    // Walking right from the centre along its row, a circle is crossed once per diameter.
    QList<int> crossings;
    // A crossing is a step from a transparent pixel to a drawn one, so a ring counts once even
    // where it is several pixels wide. The test for x == cx comes first so that a drawn centre
    // would count as well, whatever lies to its left.
    for (int x = cx; x < size.width(); ++x)
        if (alphaAt(img, x, cy) > 0 && (x == cx || alphaAt(img, x - 1, cy) == 0))
            crossings << x - cx;
    const QList<int> diameters = {21, 71, 121, 171, 221, 271, 321};
    // The loop below and the colour check index crossings, so a wrong count has to end the test
    // here.
    ASSERT_EQ(crossings.size(), diameters.size());
    // The division is whole: 21 / 2 gives 10, and the tolerance accepts a first crossing at 9 to
    // 11 pixels from the centre.
    for (int i = 0; i < diameters.size(); ++i)
        EXPECT_NEAR(crossings[i], diameters[i] / 2, 1) << "circle " << i;
    // Symmetric about the centre: the same crossings upwards.
    for (int f : diameters)
        EXPECT_GT(alphaAt(img, cx, cy - f / 2), 0) << f;
    // Drawn pixels carry the colour and the opacity, the rest is transparent.
    const QRgb on = img.pixel(cx + crossings[0], cy);
    EXPECT_EQ(qAlpha(on), 200);
    EXPECT_EQ(qRed(on), 255);
    EXPECT_EQ(qGreen(on), 0);
    // 20 pixels out lies between the first ring at about 10 and the second at about 35, so this
    // pixel shows that the rings are not filled.
    EXPECT_EQ(alphaAt(img, cx + 20, cy), 0);
}

// The pixels at the top and left edges show that both lines run to the frame's border. The colour
// checks read column 100, far from the vertical line at 320, so only the horizontal line can
// colour them.
TEST(SightDrawing, CountZeroDrawsOnlyTheCrosshair) {
    TSightParams p = circlesOnly();
    p.Count = 0;
    p.ThickOut = 3;
    p.ThickIn = 1;
    p.ColorOut = QColor(0, 255, 0);
    p.ColorIn = QColor(0, 0, 255);
    const QImage img = DrawSight(QSize(640, 480), p, true);
    EXPECT_GT(alphaAt(img, 320, 0), 0);
    EXPECT_GT(alphaAt(img, 0, 240), 0);
    EXPECT_EQ(alphaAt(img, 330, 250), 0); // no circle anywhere
    EXPECT_EQ(alphaAt(img, 320 + 10, 240 + 10), 0);
    // The narrow cross lies over the wide one: centre line blue, its neighbour green.
    EXPECT_EQ(QColor(img.pixel(100, 240)).blue(), 255);
    EXPECT_EQ(QColor(img.pixel(100, 239)).green(), 255);
}

// A diameter of 2 in a 100 x 80 frame covers columns 49 and 50 and rows 39 and 40, the four pixels
// that meet at the centre point (50, 40).
TEST(SightDrawing, SmallestCircleIsAFilledSquare) {
    TSightParams p = circlesOnly();
    p.FirstRad = 2;
    p.Count = 1;
    const QImage img = DrawSight(QSize(100, 80), p, true);
    QList<QPoint> drawn;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (alphaAt(img, x, y) > 0)
                drawn << QPoint(x, y);
    // The scan above goes row by row, and the list comparison depends on order, so the points must
    // stand here by y first and then by x.
    const QList<QPoint> square = {{49, 39}, {50, 39}, {49, 40}, {50, 40}};
    EXPECT_EQ(drawn, square);
}

// The parameters are the defaults, which would draw a full sight if the flag were true. The count
// must equal the callback's 5 x 5 rectangle, so a single stray sight pixel outside it fails the
// test.
TEST(SightDrawing, WithoutTheSightOnlyTheCallersDrawingShows) {
    const QImage img = DrawSight(QSize(200, 100), TSightParams{}, false,
                                 [](QPainter& p) { p.fillRect(QRect(10, 10, 5, 5), QColor(1, 2, 3, 255)); });
    int drawn = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            drawn += alphaAt(img, x, y) > 0;
    EXPECT_EQ(drawn, 25);
}

TEST(SightLabelsTest, TextsOfTheSliders) {
    struct Case {
        int opacity;
        const char* text;
    };
    // The percentage is rounded to the nearest whole number: 150 / 255 is 58.8 and shows as 59%,
    // 128 / 255 is 50.2 and shows as 50%.
    for (const Case& c : {Case{255, "100%"}, Case{150, "59%"}, Case{0, "0%"}, Case{128, "50%"}}) {
        TSightParams p;
        p.Opacity = c.opacity;
        EXPECT_EQ(SightLabels(p).Opacity, QString::fromLatin1(c.text)) << c.opacity;
    }
    const TSightLabels l = SightLabels(TSightParams{});
    EXPECT_EQ(l.Thickness, "2 px");
    EXPECT_EQ(l.Distance, "50 px");
    EXPECT_EQ(l.FirstRad, "21 px");
    EXPECT_EQ(l.Count, "7");
    EXPECT_EQ(l.ThickOut, "3 px");
    EXPECT_EQ(l.ThickIn, "1 px");
}

// A missing file counts as success: the call returns the defaults and creates the file. Count is
// set to 3 beforehand to prove that the caller's old values are replaced and do not leak into the
// result.
TEST(SightSettingsFile, MissingFileGivesDefaultsAndIsWrittenWithEveryKeyInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings_sight.ini");
    TSightParams p;
    p.Count = 3;
    ASSERT_TRUE(LoadSightSettings(path, p));
    EXPECT_EQ(p, TSightParams{});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QStringList keys;
    // Splitting on either line ending and dropping empty parts keeps the check independent of
    // both. A section header holds no "=", so section() returns it whole and it takes its place
    // among the keys.
    for (const QString& line : text.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts))
        keys << line.section('=', 0, 0);
    EXPECT_EQ(keys, QStringList({"[Main]", "Opacity", "[Cross]", "ThickOut", "ThickIn", "ColorOut", "ColorIn",
                                 "[Circles]", "Thickness", "Distance", "FirstRad", "Count", "Color"}));
    EXPECT_TRUE(text.contains("ColorOut=12632256"));
    EXPECT_TRUE(text.contains("ColorIn=8421504"));
}

TEST(SightSettingsFile, RoundTripAndDamagedValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings_sight.ini");
    TSightParams p;
    p.Opacity = 77;
    p.Count = 20;
    // Three different channel values make a swap of red and blue visible, which a grey would hide.
    p.CircleColor = QColor(1, 2, 3);
    p.ColorIn = QColor(255, 0, 0);
    ASSERT_TRUE(SaveSightSettings(path, p));
    TSightParams back;
    ASSERT_TRUE(LoadSightSettings(path, back));
    EXPECT_EQ(back, p);
    EXPECT_EQ(ColorToRef(QColor(255, 0, 0)), 255); // red in the lowest byte

    // Absurd and unreadable values: brought into range or the default, and the file repaired.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Two kinds of damage are mixed: numbers out of range go to the nearest limit (-5 to 0,
    // 1000000000 to 20), while text that is no number, or an empty value, gives the default
    // (Distance 50, FirstRad 21). The unclosed header must not make the load fail.
    f.write("[Main]\nOpacity=-5\n[Circles]\nCount=1000000000\nDistance=abc\nFirstRad=\n[Cross\nThickIn=99\n");
    f.close();
    ASSERT_TRUE(LoadSightSettings(path, back));
    EXPECT_EQ(back.Opacity, 0);
    EXPECT_EQ(back.Count, 20);
    EXPECT_EQ(back.Distance, 50);
    EXPECT_EQ(back.FirstRad, 21);
    // A second reader looks at the disk itself, so this proves that loading wrote the corrected
    // Count back. The fallback of -1 would reveal a key that is absent.
    TIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadInteger("Circles", "Count", -1), 20);
}

// Unlike a missing file, a path that exists but cannot be read is an error. The caller still gets
// usable parameters: Count goes from 1 back to its default even though the call fails.
TEST(SightSettingsFile, UnreadableFileGivesDefaultsWithoutWritingOverIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings_sight.ini");
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    TSightParams p;
    p.Count = 1;
    const TResult<void> r = LoadSightSettings(path, p);
    ASSERT_FALSE(r);
    EXPECT_FALSE(ErrorText(r.Error()).isEmpty());
    EXPECT_EQ(p, TSightParams{});
}

TEST(SightPicture, BackgroundColourOfTheCornerBecomesTransparent) {
    const QImage picture = qortest::CrossPicture(40, 30);
    // Asking for the picture's own size avoids resampling, so single pixels can be compared
    // exactly. The last argument is the alpha given to background pixels: 0 here, 32 for the
    // placeholder below.
    const QImage keyed = KeySightPicture(picture, picture.size(), 0);
    EXPECT_EQ(qAlpha(keyed.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(keyed.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(keyed.pixel(19, 3)), 255);
    EXPECT_EQ(QColor(keyed.pixel(19, 3)), QColor(Qt::red));
    // The placeholder keeps a faint background.
    EXPECT_EQ(qAlpha(KeySightPicture(picture, picture.size(), 32).pixel(5, 5)), 32);
    // Resampled to the frame size.
    EXPECT_EQ(KeySightPicture(picture, QSize(640, 480), 0).size(), QSize(640, 480));
}

TEST(SightPicture, FilesThatCannotBeShownSayWhy) {
    QTemporaryDir dir;
    QImage out;
    // An empty path and a path that leads nowhere are told apart, so each gets its own result.
    EXPECT_EQ(LoadSightPicture(QString(), QSize(10, 10), 0, out), TSightLoad::slNoFile);
    EXPECT_EQ(LoadSightPicture(dir.filePath("none.png"), QSize(10, 10), 0, out), TSightLoad::slMissing);
    QFile text(dir.filePath("text.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a picture");
    text.close();
    EXPECT_EQ(LoadSightPicture(text.fileName(), QSize(10, 10), 0, out), TSightLoad::slUnreadable);
    // One bit per pixel keeps 48 million pixels at about 6 MB in memory, so the test can build a
    // picture over the size limit cheaply.
    QImage huge(8000, 6000, QImage::Format_Mono);
    huge.fill(0);
    ASSERT_TRUE(huge.save(dir.filePath("huge.png")));
    EXPECT_EQ(LoadSightPicture(dir.filePath("huge.png"), QSize(10, 10), 0, out), TSightLoad::slTooLarge);
    // The same image was passed to all four calls, so it is still null only if no failure stored
    // anything in it.
    EXPECT_TRUE(out.isNull());
}

namespace {
// Where the top-left quarter of a frame ends up: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
int expectedCorner(bool h, bool v, int rotation) {
    // Mirrors apply before the turn. After the horizontal step the corner is 0 or 1, so the
    // vertical step needs only 0 to 3 and 1 to 2. With both mirrors and rotation 3 the path is 0,
    // 1, 2, then (2 + 3) % 4 = 1.
    int corner = 0;
    if (h)
        corner = (corner == 0) ? 1 : 0;
    if (v)
        corner = (corner == 0) ? 3 : 2;
    return (corner + rotation) % 4; // each clockwise quarter turn moves it one corner on
}
int redCorner(const QImage& img) {
    // The corners stand in the numbering of expectedCorner, so the index found can be compared
    // directly. Sampling two pixels inside the edge uses the turned image's own width and height;
    // -1 matches no expected corner.
    const QPoint corners[] = {
        {2, 2}, {img.width() - 3, 2}, {img.width() - 3, img.height() - 3}, {2, img.height() - 3}};
    for (int i = 0; i < 4; ++i)
        if (QColor(img.pixel(corners[i])).red() == 255)
            return i;
    return -1;
}
} // namespace

TEST(FrameOrientation, FlipsAndRotationsMoveTheCornerAndSwapTheSize) {
    for (int rotation = 0; rotation < 4; ++rotation)
        for (bool h : {false, true})
            for (bool v : {false, true}) {
                // Unequal sides make the swap of width and height on odd turns visible.
                QImage frame(64, 48, QImage::Format_RGB888);
                frame.fill(Qt::blue);
                // The temporary painter ends with this statement, so it no longer holds the frame
                // when OrientFrame changes it in place.
                QPainter(&frame).fillRect(0, 0, 32, 24, Qt::red);
                OrientFrame(frame, h, v, rotation);
                const QSize expected = rotation % 2 ? QSize(48, 64) : QSize(64, 48);
                EXPECT_EQ(frame.size(), expected) << rotation;
                EXPECT_EQ(frame.format(), QImage::Format_RGB888);
                EXPECT_EQ(redCorner(frame), expectedCorner(h, v, rotation))
                    << "rotation " << rotation << " h " << h << " v " << v;
            }
}
