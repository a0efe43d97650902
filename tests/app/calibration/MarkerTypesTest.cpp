// The marker set: conversions with ties-to-even rounding, collinearity, the full marker file and the
// AIX file with their number formats, and the transform report in both languages.
#include "calibration/MarkerTypes.h"
#include "shell/IniFile.h"
#include "shell/LangDictionary.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qor;

namespace {
// Builds a set in which only the scale, shifts and Y/X ratio vary. IsTransformed has to be set,
// since the conversions return 0 without it.
TMarkerSet transformed(double scale, float shiftX = 0, float shiftY = 0, double ratio = 1) {
    TMarkerSet m;
    m.Initialize();
    m.IsTransformed = true;
    m.ScaleImage = scale;
    m.Results.shiftX = shiftX;
    m.Results.shiftY = shiftY;
    m.Results.scaleYtoXRatio = ratio;
    return m;
}

// A set in which neighbouring fields hold different values, so that a swapped or skipped one shows
// up in a comparison. LT is disabled to cover a false flag, and Results mixes negative,
// seven-decimal and exponent values to exercise the number formats.
TMarkerSet sample() {
    TMarkerSet m;
    m.Initialize();
    m.LB = {{10, 20}, {-1000, 2000}, true};
    m.RB = {{300, 25}, {29000, 2400}, true};
    m.LT = {{12, 400}, {-800, 40000}, false};
    m.Current = {5, 6};
    m.Results = {1.25, 0.5, 12.5f, -3.25f, 1.0000001, -0.75, 1e-20};
    m.LaserOffset = {-1020, -1857};
    m.CursorsEnabled = true;
    m.IsTransformed = true;
    m.ScaleImage = 2.5;
    return m;
}

// The file is opened without the Text flag, so line ends arrive as they were written.
QString readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// Changes the default locale for one scope. The member saved is default-constructed, which
// captures the locale in force before the constructor body replaces it, and the destructor
// restores it even when an ASSERT leaves the test early. Nested guards must unwind in reverse
// order, as local variables do.
struct LocaleGuard {
    QLocale saved;
    explicit LocaleGuard(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(saved); }
};
} // namespace

TEST(MarkerSet, ConversionsRoundTiesToEven) {
    // Bitmap to camera divides by ScaleImage, so 5 gives 2.5 and 7 gives 3.5. Rounding half up
    // would turn the first into 3; ties to even give 2 and 4.
    const TMarkerSet m = transformed(2.0);
    EXPECT_EQ(m.GetCameraX(5), 2); // 2.5 -> 2
    EXPECT_EQ(m.GetCameraX(7), 4); // 3.5 -> 4
    EXPECT_EQ(m.GetCameraY(5), 2);

    // With scale 1 the steps can be followed by hand: camera X is 0 / 1 - 10.5, and camera Y is (3
    // / 1 + 2) x 2 because the Y shift is negative and the ratio applies to Y alone.
    TMarkerSet o = transformed(1.0, 10.5f, -2.0f, 2.0);
    o.LaserOffset = {100, -50};
    EXPECT_EQ(o.GetCameraX(0), -10); // -10.5 -> -10
    EXPECT_EQ(o.GetCameraY(3), 10);  // (3 + 2) x 2
    EXPECT_EQ(o.GetLazerX(0), -110); // camera minus the offset
    EXPECT_EQ(o.GetLazerY(3), 60);
    EXPECT_EQ(o.GetBitmapX(-10), 0); // (-10 + 10.5) x 1 = 0.5 -> 0
    EXPECT_EQ(o.GetBitmapY(10), 3);  // (10 / 2 - 2) x 1
    // The width is divided by the scale: 300 / 0.5 = 600. A scale of zero or below gives 0 instead
    // of an infinite or negative width.
    EXPECT_EQ(transformed(0.5).GetImageWidth(300), 600);
    EXPECT_EQ(transformed(4).GetImageWidth(10), 2); // 2.5 -> 2
    EXPECT_EQ(transformed(0).GetImageWidth(10), 0);
    EXPECT_EQ(transformed(-1).GetImageWidth(10), 0);
}

TEST(MarkerSet, UntransformedAndDegenerateGiveZero) {
    TMarkerSet m = transformed(2.0, 3, 4, 0);
    EXPECT_EQ(m.GetBitmapY(10), 0); // ratio 0
    m.IsTransformed = false;
    // A non-zero offset makes the laser checks meaningful: a conversion that subtracted it without
    // looking at IsTransformed would return -7, not 0.
    m.LaserOffset = {7, 7};
    for (int32_t (TMarkerSet::*f)(int32_t) const :
         {&TMarkerSet::GetCameraX, &TMarkerSet::GetCameraY, &TMarkerSet::GetLazerX, &TMarkerSet::GetLazerY,
          &TMarkerSet::GetBitmapX, &TMarkerSet::GetBitmapY})
        EXPECT_EQ((m.*f)(123), 0);
    // Freshly made: everything zero, so nothing converts; huge values saturate instead of overflowing.
    TMarkerSet fresh;
    EXPECT_EQ(fresh.ScaleImage, 0.0);
    EXPECT_EQ(fresh.GetImageWidth(100), 0);
    fresh.IsTransformed = true;
    // Dividing by the zero scale gives infinity in floating point, and the rounding clamps it to
    // the largest int32. Converting infinity directly to an integer would be undefined behaviour.
    EXPECT_EQ(fresh.GetCameraX(5), INT32_MAX); // 5 / 0
    EXPECT_EQ(RoundToInt32(-1e300), INT32_MIN);
    // NaN has no nearest limit to clamp to, so it is mapped to 0.
    EXPECT_EQ(RoundToInt32(std::nan("")), 0);
}

TEST(MarkerSet, ResetKeepsLaserOffsetAndCollinearityChecksBothTriangles) {
    TMarkerSet m = sample();
    m.Reset();
    EXPECT_EQ(m.LaserOffset, (TPointInteger{-1020, -1857}));
    EXPECT_EQ(m.ScaleImage, 1.0);
    // The reset result is the identity: both scales and the Y/X ratio are 1, shifts and angles 0.
    // All-zero results would make later divisions degenerate.
    EXPECT_EQ(m.Results, (TTransformationResult{1, 1, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(m.IsTransformed || m.CursorsEnabled || m.LB.Enabled);

    // Each row gives the three bitmap points first and then the three camera points. Both
    // triangles must have an area: (0, 0), (10, 10), (20, 20) gives the cross product 10 * 20 - 10
    // * 20 = 0 and is refused even though its camera triangle is sound.
    struct Case {
        TPositionMarker lb, rb, lt, clb, crb, clt;
        bool valid;
    } cases[] = {
        {{0, 0}, {10, 0}, {0, 10}, {0, 0}, {100, 0}, {0, 100}, true},
        {{0, 0}, {10, 10}, {20, 20}, {0, 0}, {100, 0}, {0, 100}, false}, // image points on one line
        {{0, 0}, {10, 0}, {0, 10}, {0, 0}, {5, 5}, {9, 9}, false},       // camera points on one line
        {{0, 0}, {0, 0}, {0, 10}, {0, 0}, {100, 0}, {0, 100}, false},    // two points the same
    };
    for (const auto& c : cases) {
        m.LB = {c.lb, c.clb, true};
        m.RB = {c.rb, c.crb, true};
        m.LT = {c.lt, c.clt, true};
        EXPECT_EQ(m.IsValidForTransform(), c.valid);
    }
    m.LT.Enabled = false;
    EXPECT_FALSE(m.IsValidForTransform());

    TAix aix;
    // The conversion succeeds although LT is disabled in the sample. Part A receives the bitmap
    // points and part B the camera points, each in the order LB, RB, LT.
    EXPECT_TRUE(sample().MarkerToAix(aix));
    const int32_t flat[12] = {aix.A.LB.X, aix.A.LB.Y, aix.A.RB.X, aix.A.RB.Y, aix.A.LT.X, aix.A.LT.Y,
                              aix.B.LB.X, aix.B.LB.Y, aix.B.RB.X, aix.B.RB.Y, aix.B.LT.X, aix.B.LT.Y};
    const int32_t want[12] = {10, 20, 300, 25, 12, 400, -1000, 2000, 29000, 2400, -800, 40000};
    EXPECT_TRUE(std::equal(flat, flat + 12, want));
}

TEST(MarkerFile, FullFileRoundTripsWithItsNumberFormats) {
    QTemporaryDir dir;
    const QString path = dir.filePath("m.ini");
    const TMarkerSet m = sample();
    {
        // The guard covers both saving and the first loading, because ScaleImage is written and
        // read with the locale's decimal sign. The Results numbers keep a point even under the
        // German locale.
        LocaleGuard g{QLocale(QLocale::German)}; // decimal comma
        ASSERT_TRUE(m.SaveToIniFile(path));
        const QString text = readAll(path);
        EXPECT_TRUE(text.contains("[Metadata]\r\nFileVersion=10") ||
                    text.contains("[Metadata]\nFileVersion=10"));
        EXPECT_TRUE(text.contains("scaleX=1.25"));
        EXPECT_TRUE(text.contains("shiftY=-3.25"));
        EXPECT_TRUE(text.contains("scaleYtoXRatio=1.0000001"));
        EXPECT_TRUE(text.contains("horAngle=1e-20"));
        EXPECT_TRUE(text.contains("ScaleImage=2,5"));
        // The missing closing bracket in the first pattern is deliberate in effect: it matches a
        // section [Current] as well as any [Current.something].
        EXPECT_FALSE(text.contains("[Current") || text.contains("LaserOffset"));
        // Section order of the file.
        QStringList order;
        // The closing brackets matter: "[LB]" does not match "[LB.Bit]", so each position belongs
        // to the section named.
        for (const char* s : {"[Metadata]", "[LB.Bit]", "[LB.Cam]", "[LB]", "[RB.Bit]", "[LT]", "[Results]",
                              "[State]", "[ScaleImage]"})
            order << QString::number(text.indexOf(QLatin1String(s)));
        // The offsets must rise strictly. A section missing after the first has offset -1, which
        // is below its predecessor and fails the check.
        for (int i = 1; i < order.size(); ++i)
            EXPECT_LT(order[i - 1].toInt(), order[i].toInt()) << i;

        TMarkerSet back;
        // Values that differ from both the sample and the defaults show what loading does to the
        // fields the file leaves out: Current is cleared, LaserOffset survives.
        back.LaserOffset = {1, 2};
        back.Current = {9, 9};
        back.LoadFromIniFile(path);
        EXPECT_EQ(back.LB, m.LB);
        EXPECT_EQ(back.RB, m.RB);
        EXPECT_EQ(back.LT, m.LT);
        EXPECT_EQ(back.Results, m.Results);
        EXPECT_EQ(back.ScaleImage, 2.5);
        EXPECT_TRUE(back.IsTransformed && back.CursorsEnabled && !back.CursorCurrentEnabled);
        EXPECT_EQ(back.Current, (TPositionMarker{0, 0}));   // not stored: initialised
        EXPECT_EQ(back.LaserOffset, (TPointInteger{1, 2})); // not stored: kept
    }
    // Read under a decimal-point locale, "2,5" is not a number: ScaleImage becomes 1.0.
    TMarkerSet dot;
    // The inner scope has ended, so the German locale is no longer in force here.
    dot.LoadFromIniFile(path);
    EXPECT_EQ(dot.ScaleImage, 1.0);
    EXPECT_EQ(dot.Results, m.Results);
}

TEST(MarkerFile, MissingSectionsDefaultsAndErrors) {
    QTemporaryDir dir;
    const QString path = dir.filePath("partial.ini");
    {
        // The inner block destroys the QFile, which flushes and closes it, before the loader opens
        // the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[LB.Bit]\nX=7\n[RB]\nEnabled=5\n[Unknown]\nA=B\n");
    }
    TMarkerSet m = sample();
    m.LoadFromIniFile(path);
    // The file gives X only. Y becomes 0 and not the 20 held by the sample, so a full load starts
    // from initial values and does not merge into the old markers.
    EXPECT_EQ(m.LB.Bit, (TPositionMarker{7, 0}));
    EXPECT_TRUE(m.RB.Enabled); // any integer other than 0
    EXPECT_EQ(m.Results, (TTransformationResult{1, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(m.ScaleImage, 1.0);
    EXPECT_FALSE(m.IsTransformed);

    // A damaged "Results" number raises a conversion error and leaves the set as it was.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The valid X=99 stands before the bad number on purpose: the loader may have read it
        // already when "1,5" fails, yet the caller's LB must still show the sample's values.
        // Results takes a decimal point only.
        f.write("[LB.Bit]\nX=99\n[Results]\nscaleX=1,5\n");
    }
    TMarkerSet keep = sample();
    EXPECT_THROW(keep.LoadFromIniFile(path), EConvertError);
    EXPECT_EQ(keep.LB, sample().LB);

    const QString missing = dir.filePath("none.ini");
    try {
        keep.LoadFromIniFile(missing);
        // FAIL records the failure and returns, so a load that does not throw ends the test here.
        FAIL();
    } catch (const EMarkerFileError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Файл \"%1\" не существует").arg(missing));
    }
    try {
        keep.LoadFromIniFileAIX(missing);
        FAIL();
    } catch (const EMarkerFileError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Файл AIX \"%1\" не существует").arg(missing));
    }
    // Saving reports failure through its return value, whereas loading throws.
    EXPECT_FALSE(keep.SaveToIniFile(dir.filePath("no/such/dir/x.ini")));
}

TEST(MarkerFile, AixHoldsTheMarkersOnlyAndChangesNothingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cal.aix");
    const TMarkerSet m = sample();
    ASSERT_TRUE(m.SaveToIniFileAIX(path));
    TIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    // Compares the complete list in file order, so an added Results, State or ScaleImage section
    // would fail as surely as a missing marker section.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Metadata", "LB.Bit", "LB.Cam", "LB", "RB.Bit", "RB.Cam", "RB",
                                               "LT.Bit", "LT.Cam", "LT"}));
    EXPECT_EQ(ini.ReadSection("Metadata"), (QStringList{"FileVersion", "SaveDate"}));
    // The time part may be absent, but a date in year-month-day order is required, and the anchors
    // allow nothing around it.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d( \\d\\d:\\d\\d:\\d\\d)?$")
                    .match(ini.ReadString("Metadata", "SaveDate", ""))
                    .hasMatch());
    EXPECT_EQ(ini.ReadString("LB.Cam", "X", ""), "-1000");
    EXPECT_EQ(ini.ReadString("LT", "Enabled", ""), "0");

    TMarkerSet other;
    other.Initialize();
    other.Results = {3, 4, 5, 6, 7, 8, 9};
    other.ScaleImage = 0.25;
    other.IsTransformed = true;
    other.Current = {1, 1};
    other.LaserOffset = {3, 3};
    // The copy is taken before loading, since afterwards it could no longer show which fields were
    // left alone. Only the three markers are then replaced by the saved ones.
    TMarkerSet expect = other;
    other.LoadFromIniFileAIX(path);
    expect.LB = m.LB;
    expect.RB = m.RB;
    expect.LT = m.LT;
    EXPECT_EQ(other.LB, expect.LB);
    EXPECT_EQ(other.RB, expect.RB);
    EXPECT_EQ(other.LT, expect.LT);
    EXPECT_EQ(other.Results, expect.Results);
    EXPECT_EQ(other.ScaleImage, expect.ScaleImage);
    EXPECT_EQ(other.Current, expect.Current);
    EXPECT_EQ(other.LaserOffset, expect.LaserOffset);
    EXPECT_TRUE(other.IsTransformed);
}

// A damaged or cut AIX file changes no marker and says what is wrong; without that check random bytes
// or a half-written file bound the markers at 0/0.
TEST(MarkerFile, DamagedAixFilesChangeNothing) {
    // The expected message start comes from LangText, so the dictionary has to be loaded before
    // any case runs.
    ASSERT_TRUE(TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
    QTemporaryDir dir;
    const QString good = dir.filePath("good.aix");
    ASSERT_TRUE(sample().SaveToIniFileAIX(good));
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray whole = g.readAll();
    QByteArray noise(4096, '\0');
    // A fixed formula gives the same bytes in every run, so a failure can be repeated. The first
    // two values are 13 and (7919 + 13) % 251 = 151.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    // In this file only LB.Cam has X=-1000, so a single value is damaged. The replacement
    // 99999999999 is numeric but beyond the int32 maximum of 2147483647.
    QByteArray absurd = whole;
    absurd.replace("X=-1000", "X=99999999999");
    QByteArray letters = whole;
    letters.replace("X=-1000", "X=abc");
    // For a missing value the message must name the section and key; for an unusable one it must
    // quote the text found.
    const struct {
        const char* name;
        QByteArray contents;
        const char* says; // part of the message
    } cases[] = {
        {"random bytes", noise, "[LB.Bit] X"},
        {"empty", QByteArray(), "[LB.Bit] X"},
        {"cut in the middle", whole.left(whole.indexOf("[RB.Cam]")), "[RB.Cam] X"},
        {"number too large", absurd, "99999999999"},
        {"not a number", letters, "\"abc\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("bad.aix");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.contents);
        // The file object is still in scope during the load, so it must be closed here for the
        // contents to reach the disk. Truncate matters too, because all cases share one path.
        f.close();
        TMarkerSet m;
        m.Initialize();
        m.LB = {{1, 2}, {3, 4}, true};
        const TMarkerSet before = m;
        try {
            m.LoadFromIniFileAIX(path);
            ADD_FAILURE() << "loaded";
        } catch (const EMarkerFileError& e) {
            EXPECT_TRUE(e.Message().startsWith(LangText("AIX_file_damaged"))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.says))) << e.Message().toStdString();
        }
        EXPECT_EQ(m.LB, before.LB);
        EXPECT_EQ(m.RB, before.RB);
        EXPECT_EQ(m.LT, before.LT);
    }
    TMarkerSet m;
    m.LoadFromIniFileAIX(good); // the sound file still loads
    EXPECT_EQ(m.LB, sample().LB);
}

TEST(MarkerSet, TransformReportInBothLanguages) {
    TLangDictionary& d = TLangDictionary::Instance();
    ASSERT_TRUE(d.LoadFromFile(":/sysdata.bin"));
    TMarkerSet m;
    // A set that was never transformed yields a single sentence in place of the report. Russian is
    // expected here before any language has been selected in this test.
    EXPECT_EQ(m.GetTransformReport(), QString::fromUtf8("Трансформация не применена."));
    m.Initialize();
    m.IsTransformed = true;
    // Chosen to show rounding: 12.375 is printed with one decimal as 12.4, and 1.005 with two as
    // 1.00, because the nearest double lies slightly below 1.005.
    m.Results = {1.5, 0.25, 12.375f, -3.5f, 2, 1.005, -0.5};
    LocaleGuard g{QLocale(QLocale::English, QLocale::UnitedStates)};
    d.SetActiveLanguage(TLangDictionary::LangEnglish);
    EXPECT_EQ(m.GetTransformReport(), QString::fromUtf8("SCALING PARAMETERS:\r\n"
                                                        "   X scale: 1.5000000\r\n"
                                                        "   Y scale: 0.2500000\r\n"
                                                        "   Y/X ratio: 2.0000000\r\n"
                                                        "OFFSET PARAMETERS:\r\n"
                                                        "   X offset: 12.4 pixels\r\n"
                                                        "   Y offset: -3.5 pixels\r\n"
                                                        "ROTATION PARAMETERS:\r\n"
                                                        "   Rotation angle: 1.00°\r\n"
                                                        "   Horizontal tilt angle: -0.50°"));
    // This guard saves the US locale set above and is destroyed first, so the original locale
    // comes back last. The decimal comma follows the locale, while the wording follows the
    // dictionary's active language.
    LocaleGuard ru{QLocale(QLocale::Russian)};
    d.SetActiveLanguage(TLangDictionary::LangRussian);
    const QString r = m.GetTransformReport();
    EXPECT_TRUE(
        r.startsWith(QString::fromUtf8("ПАРАМЕТРЫ МАСШТАБИРОВАНИЯ:\r\n   Масштаб по X: 1,5000000\r\n")));
    EXPECT_TRUE(r.contains(QString::fromUtf8("   Сдвиг по Y: -3,5 пикс.\r\n")));
    EXPECT_TRUE(r.endsWith(QString::fromUtf8("   Угол наклона горизонтали: -0,50°")));
    // The dictionary is one shared instance, so the selected language outlives this test; later
    // tests in the same process would see whatever is left here.
    d.SetActiveLanguage(TLangDictionary::LangRussian);
}
