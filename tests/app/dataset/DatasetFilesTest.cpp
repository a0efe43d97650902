// Label files, names, the marking rules and the manager's pairs and archives.
#include "DatasetRig.h"
#include "dataset/DatasetLabels.h"
#include "dataset/DatasetNames.h"
#include "dataset/ImageDataSetManager.h"
#include "dataset/MarkingRules.h"
#include "shell/ErrorText.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

using namespace qor;

// The box side is the diameter enlarged by 1.15, then divided by the frame's width and height
// separately: 2 * 12 * 1.15 = 27.6, which gives 27.6 / 640 = 0.043125 and 27.6 / 480 = 0.0575.
TEST(DatasetLabels, CircleIsWrittenAsTheEnlargedBoxWithAFullStopWhateverTheLocale) {
    const QLocale saved;
    // Qt and the C library keep separate locales, and German writes a decimal comma in both, so
    // both are switched. They are put back before the first check, so a failure cannot carry the
    // comma into later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const QByteArray text = FormatLabels({{320, 240, 12, 0}, {10, 20, 3, 2}}, 640, 480);
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(saved);
    EXPECT_EQ(text, QByteArray("0 0.500000 0.500000 0.043125 0.057500\r\n"
                               "2 0.015625 0.041667 0.010781 0.014375\r\n"));
    // No circles means no text at all, not even a line end.
    EXPECT_TRUE(FormatLabels({}, 640, 480).isEmpty());
}

// Six decimals round a centre by at most half a millionth of the frame. The radius comes back from
// the box width divided by 2.3, which makes its error smaller still, so one tolerance of 1e-6
// covers all three values.
TEST(DatasetLabels, PointsReadBackWithinAMillionthOfTheFrame) {
    const QList<TImageDataPoint> points = {{320, 240, 12, 0}, {17.3, 401.9, 5.55, 0}, {639, 1, 2.01, 3}};
    const QList<TImageDataPoint> back = ParseLabels(FormatLabels(points, 640, 480), 640, 480);
    ASSERT_EQ(back.size(), points.size());
    for (int i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(back[i].CenterX / 640, points[i].CenterX / 640, 1e-6);
        EXPECT_NEAR(back[i].CenterY / 480, points[i].CenterY / 480, 1e-6);
        EXPECT_NEAR(back[i].Radius / 640, points[i].Radius / 640, 1e-6);
        EXPECT_EQ(back[i].ClassID, points[i].ClassID);
    }
}

TEST(DatasetLabels, UnreadableLinesAreSkippedOrReadAsZeros) {
    struct Case {
        const char* Text;
        int Points;
        double X, Y, R;
        int Class;
    };
    // The fields are class, centre x, centre y, width and height, split at single spaces. In the
    // line with two spaces the empty part becomes x and reads as 0, 0.5 becomes y (240), and the
    // next 0.5 is taken as the width. The radius comes from the width alone: a height of "zz" or 0
    // still gives 12.
    const Case cases[] = {
        {"0 0.5 0.5 0.043125 0.0575", 1, 320, 240, 12, 0},
        {"  0 0.5 0.5 0.043125 0.0575  \r\n", 1, 320, 240, 12, 0},          // trimmed
        {"0 0.5 0.5 0.043125", 0, 0, 0, 0, 0},                              // four numbers: ignored
        {"0  0.5 0.5 0.043125 0.0575", 1, 0, 240, 0.5 * 640 / 2 / 1.15, 0}, // empty part shifts fields
        {"x 0.5 0.5 0.043125 0.0575", 1, 320, 240, 12, 0},                  // unreadable class: 0
        {"7 0,5 abc 0.043125 zz", 1, 0, 0, 12, 7},                          // comma and words: 0
        {"0 nan inf 0.043125 0", 1, 0, 0, 12, 0},
        {"0 1e308 -1e308 0.043125 0", 1, 0, 0, 12, 0}, // overflows once scaled
        {"\n\n\r\n", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QList<TImageDataPoint> p = ParseLabels(c.Text, 640, 480);
        ASSERT_EQ(p.size(), c.Points) << c.Text;
        // A line that was ignored leaves no point to look at, and p[0] needs one.
        if (c.Points == 0)
            continue;
        EXPECT_NEAR(p[0].CenterX, c.X, 1e-9) << c.Text;
        EXPECT_NEAR(p[0].CenterY, c.Y, 1e-9) << c.Text;
        EXPECT_NEAR(p[0].Radius, c.R, 1e-9) << c.Text;
        EXPECT_EQ(p[0].ClassID, c.Class) << c.Text;
    }
}

TEST(DatasetNames, NickArchiveAndTempNames) {
    // The two functions treat a nick differently: this one turns spaces into underscores, while
    // FilterNick drops every character of its example but Latin letters, digits and the
    // underscore, so the space, the hyphen and the Cyrillic letter vanish.
    EXPECT_EQ(NickForFileNames(QStringLiteral("Ivan Petrov 2")), "Ivan_Petrov_2");
    EXPECT_EQ(FilterNick(QStringLiteral("a b-c_Д9")), "abc_9");
    // Month, day and all time fields have a single digit, so the names below also prove the
    // padding with zeros.
    const QDateTime t(QDate(2026, 3, 4), QTime(7, 8, 9));
    EXPECT_EQ(ArchiveName(QStringLiteral("Vexa"), t, 3), "Vexa_20260304_070809_part3.zip");
    EXPECT_EQ(UploadTempName(t, 2), "up_070809_2.tmp");
    EXPECT_EQ(FrameBaseName(QStringLiteral("Vexa"), t, QStringLiteral("0123abcd")),
              "Vexa_20260304_070809_0123abcd");
    // A nick may itself contain underscores, and the letter case of "part" and the extension does
    // not matter.
    for (const char* ok : {"Vexa_20260304_070809_part3.zip", "a_b_20260304_070809_PART12.ZIP"})
        EXPECT_TRUE(IsDatasetArchiveName(QString::fromLatin1(ok))) << ok;
    // Each name breaks one rule: no stamp at all, an empty nick, a date of seven digits, a part
    // without a number, and text after the extension.
    for (const char* foreign : {"photos.zip", "_20260304_070809_part1.zip", "Vexa_2026030_070809_part1.zip",
                                "Vexa_20260304_070809_part.zip", "Vexa_20260304_070809_part1.zip.tmp"})
        EXPECT_FALSE(IsDatasetArchiveName(QString::fromLatin1(foreign))) << foreign;
    // An image without pixels still gets a tag of eight characters, so names built from it keep
    // their shape.
    EXPECT_EQ(ComputeImageTag(QImage()), "00000000");
}

TEST(MarkingRules, PressRemovesTheFirstCircleWithinRadiusPlusFive) {
    const QList<TImageDataPoint> pts = {{100, 100, 10, 0}, {200, 100, 10, 0}, {105, 100, 20, 0}};
    // The point is 14.9 from the first centre, just within 10 + 5, and also within reach of the
    // third circle. The first in list order wins, not the nearest.
    EXPECT_EQ(CircleHitAt(pts, {114.9, 100}), 0);
    EXPECT_EQ(CircleHitAt(pts, {115.5, 100}), 2); // beyond the first's 15 px, inside the third's 25
    EXPECT_EQ(CircleHitAt(pts, {200, 114}), 1);
    EXPECT_EQ(CircleHitAt(pts, {200, 116}), -1);
}

TEST(MarkingRules, DragDrawsOnTheDiameterAndReplacesOverlappedCircles) {
    // The two points are the ends of a diameter: the centre is their midpoint, and the drag of 30
    // by 40 is 50 long, which gives the radius 25.
    const TImageDataPoint c = CircleOnDiameter({10, 10}, {40, 50});
    EXPECT_DOUBLE_EQ(c.CenterX, 25);
    EXPECT_DOUBLE_EQ(c.CenterY, 30);
    EXPECT_DOUBLE_EQ(c.Radius, 25);
    // A drag of 3 pixels gives a radius of 1.5 and is refused, while 3.1 gives 1.55 and passes, so
    // the limit itself does not count as large enough.
    EXPECT_FALSE(CircleLargeEnough(CircleOnDiameter({0, 0}, {3, 0})));
    EXPECT_TRUE(CircleLargeEnough(CircleOnDiameter({0, 0}, {3.1, 0})));
    // Circles overlap when their centres are closer than the sum of the radii, here 15. From x =
    // 24 the distances are 24, 4, 36 and 5, so indices 1 and 3 match. The descending order lets a
    // caller remove them one by one without shifting those still to come.
    const QList<TImageDataPoint> pts = {{0, 0, 5, 0}, {20, 0, 5, 0}, {60, 0, 5, 0}, {29, 0, 5, 0}};
    EXPECT_EQ(CirclesOverlapping(pts, {24, 0, 10, 0}), (QList<int>{3, 1})); // last first
}

class DatasetManager : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    // The folder does not exist when a test starts; creating it is left to the manager's
    // constructor, which the first test checks.
    QString Folder() const { return Dir.filePath(QStringLiteral("ImageDataSet")); }
};

TEST_F(DatasetManager, PairsAreNamedStoredReloadedAndDeleted) {
    TImageDataSetManager m(QStringLiteral("Ivan Petrov"), Folder());
    EXPECT_TRUE(QDir(Folder()).exists());
    EXPECT_EQ(m.UserNick(), "Ivan_Petrov");
    // The two frames differ in content because the tag in a file name comes from the picture;
    // equal frames saved within one second could not show that names stay apart.
    QImage a(640, 480, QImage::Format_RGB32), b(640, 480, QImage::Format_RGB32);
    a.fill(Qt::darkGreen);
    b.fill(Qt::darkBlue);
    m.AddPoint({320, 240, 12, 0});
    m.AddPoint({5, 5, 1, 0}); // too small
    ASSERT_EQ(m.Points().size(), 1);
    // EditingFileName is empty here, so the pair gets a new name, which SavePair leaves in that
    // field for the next save.
    ASSERT_TRUE(m.SavePair(a));
    const QString first = m.EditingFileName;
    EXPECT_TRUE(first.startsWith(QStringLiteral("Ivan_Petrov_")));
    EXPECT_FALSE(m.Modified);
    QFile txt(m.TxtPath(first));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    EXPECT_EQ(txt.readAll(), QByteArray("0 0.500000 0.500000 0.043125 0.057500\r\n"));
    QImage jpg;
    // JPEG is lossy, so only the size is compared and not the pixels.
    ASSERT_TRUE(jpg.load(m.JpgPath(first)));
    EXPECT_EQ(jpg.size(), a.size());

    m.AddPoint({100, 100, 8, 0});
    ASSERT_TRUE(m.SavePair(a)); // an edited pair keeps its name
    EXPECT_EQ(m.EditingFileName, first);
    // Clearing the name is what turns the next save into a new pair; otherwise it would overwrite
    // the first one.
    m.EditingFileName.clear();
    m.ClearPoints();
    ASSERT_TRUE(m.SavePair(b)); // a new frame in the same second differs by its tag
    const QString second = m.EditingFileName;
    EXPECT_NE(second, first);
    // The last eight characters are the image tag, the part that differs even when the time stamps
    // agree.
    EXPECT_NE(second.right(8), first.right(8));
    EXPECT_EQ(m.GetImageList().size(), 2);

    m.Modified = true;
    // Labels hold fractions of the frame, so the frame size must be passed to get pixels back. The
    // flag was set by hand just before, to prove that loading clears it.
    m.LoadPoints(first, 640, 480);
    EXPECT_FALSE(m.Modified);
    ASSERT_EQ(m.Points().size(), 2);
    // The tolerance is tight because both stored values fit into six decimals exactly: 27.6 / 640
    // = 0.043125 and 100 / 640 = 0.15625. A rounded centre could be off by about 0.0003 pixels.
    EXPECT_NEAR(m.Points()[0].Radius, 12, 1e-4);
    EXPECT_NEAR(m.Points()[1].CenterX, 100, 1e-4);

    EXPECT_TRUE(m.DeletePair(first));
    EXPECT_FALSE(QFile::exists(m.JpgPath(first)));
    EXPECT_FALSE(QFile::exists(m.TxtPath(first)));
    EXPECT_EQ(m.GetImageList(), QStringList{second});
}

TEST_F(DatasetManager, ModeChangesFireOncePerChange) {
    TImageDataSetManager m(QStringLiteral("n"), Folder());
    QList<TWorkModeDS> seen;
    m.OnModeChange = [&](TWorkModeDS mode) { seen << mode; };
    // The manager starts in wmIdle, so this call changes nothing and must stay silent, like the
    // repeated wmCNC below. Four calls therefore give two notifications.
    m.SetCurrentWorkMode(wmIdle);
    m.SetCurrentWorkMode(wmCNC);
    m.SetCurrentWorkMode(wmCNC);
    m.SetCurrentWorkMode(wmMarking);
    EXPECT_EQ(seen, (QList<TWorkModeDS>{wmCNC, wmMarking}));
    EXPECT_TRUE(m.IsMarkingActive());
}

TEST_F(DatasetManager, PackingSkipsMissingFilesAndFailsWithoutLeavingAnArchive) {
    const QStringList names = dstest::MakeFrames(Dir.path(), 3);
    const QString zip = Dir.filePath(QStringLiteral("a_20260101_000000_part1.zip"));
    QStringList files;
    for (const QString& n : names)
        files << Dir.filePath(n + QStringLiteral(".jpg"));
    // A fourth path without a file behind it: packing still succeeds, and the archive is expected
    // to hold just the three real frames.
    files << Dir.filePath(QStringLiteral("missing.jpg"));
    ASSERT_TRUE(TImageDataSetManager::PackCustomList(files, zip));
    EXPECT_TRUE(TImageDataSetManager::ArchiveReadable(zip, 3));
    // The working file with this suffix must be gone once packing has succeeded.
    EXPECT_FALSE(QFile::exists(zip + QStringLiteral(".partial")));
    // An empty list is a failure, not an empty archive.
    EXPECT_FALSE(TImageDataSetManager::PackCustomList({}, zip));
    EXPECT_TRUE(QFile::exists(zip)) << "a failed pack leaves the earlier archive alone";
    // A folder that cannot be written: no archive, and the frames are untouched.
    const QString bad = Dir.filePath(QStringLiteral("no/such/folder/x_20260101_000000_part1.zip"));
    const TResult<void> packed = TImageDataSetManager::PackCustomList(files, bad);
    ASSERT_FALSE(packed);
    EXPECT_FALSE(ErrorText(packed.Error()).isEmpty());
    EXPECT_FALSE(QFile::exists(bad));
}
