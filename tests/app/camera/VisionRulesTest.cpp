// The rules of hole detection and training without widgets: the camera-to-machine map, the view
// orientation against the frame turning of the camera panel, the radius rule and labels, profile
// names, the newest model file, profile bodies from damaged files, the profile file round trips and
// the detection box geometry.
#include "camera/VisionRules.h"
#include "camera/CameraLayers.h"
#include "camera/CoordTransform.h"
#include "shell/IniFile.h"
#include "shell/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qor;

namespace {

TEST(CameraMachineMap, TrainingGivesSignedScalesAndAZeroScaleForAnUnmovedAxis) {
    TCameraMachineMap m;
    m.MachineA = {1000, 2000};
    m.CameraA = {100, 100};
    m.MachineB = {3000, 2000};
    m.CameraB = {300, 150};
    m.ComputeScales();
    EXPECT_DOUBLE_EQ(m.ScaleX, 10.0);
    EXPECT_DOUBLE_EQ(m.ScaleY, 0.0);
    // With Y unknown the mapping keeps the carriage where it is.
    m.RefMachine = {500, 600};
    m.RefPixel = {10, 10};
    m.TargetPixel = {90, 70};
    m.MapPixelToMachine();
    EXPECT_EQ(m.ResultMachine, QPoint(500, 600));

    m.CameraB = m.CameraA; // no pixel change at all: both unknown
    m.ComputeScales();
    EXPECT_EQ(m.ScaleX, 0.0);
    EXPECT_EQ(m.ScaleY, 0.0);
}

TEST(CameraMachineMap, MappingRoundsHalvesToEven) {
    TCameraMachineMap m;
    m.ScaleX = -2.5;
    m.ScaleY = 2.5;
    m.RefPixel = {320, 240};
    m.RefMachine = {5000, 5000};
    m.TargetPixel = {330, 236};
    m.MapPixelToMachine();
    EXPECT_EQ(m.ResultMachine, QPoint(4975, 4990));
    // 0.5 steps round to 0, 1.5 to 2, -2.5 to -2.
    const struct {
        double scale;
        int pixels, expected;
    } cases[] = {{0.5, 1, 0}, {1.5, 1, 2}, {2.5, -1, -2}, {0.13, 100, 13}};
    for (const auto& c : cases) {
        m.ScaleX = m.ScaleY = c.scale;
        m.RefPixel = {0, 0};
        m.RefMachine = {0, 0};
        m.TargetPixel = {c.pixels, c.pixels};
        m.MapPixelToMachine();
        EXPECT_EQ(m.ResultMachine, QPoint(c.expected, c.expected)) << c.scale << " x " << c.pixels;
    }
}

TEST(HoleCentring, MirrorsTheHoleThroughTheCentreAndStaysForAHoleAtTheCentre) {
    TCameraMachineMap m;
    m.ScaleX = 0.5;
    m.ScaleY = -0.25;
    // Odd width 641: the centre column is 320.
    EXPECT_EQ(FrameCentre(641, 481), QPoint(320, 240));
    EXPECT_EQ(HoleCentringTarget(m, QSize(641, 481), QPointF(320, 240), QPoint(7000, 8000)),
              QPoint(7000, 8000));
    // 40 px right and 20 px down of the centre.
    EXPECT_EQ(HoleCentringTarget(m, QSize(641, 481), QPointF(360.4, 260), QPoint(7000, 8000)),
              QPoint(7000 - 20, 8000 + 5));
}

// The view's orientation undone on a pixel offset agrees with how the camera panel turns a frame: a
// marked pixel of the camera's frame, turned, lands where ToCamera says it came from.
TEST(ViewOrientation, UndoesEveryRotationAndMirrorOfTheCameraPanel) {
    const int w = 64, h = 48;
    const QPoint marked(40, 12); // camera frame pixel
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int mirrors = 0; mirrors < 4; ++mirrors) {
            const bool mh = mirrors & 1, mv = mirrors & 2;
            QImage frame(w, h, QImage::Format_RGB888);
            frame.fill(Qt::black);
            frame.setPixelColor(marked, Qt::white);
            OrientFrame(frame, mh, mv, rotation);
            QPoint shown(-1, -1);
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    if (frame.pixelColor(x, y) == Qt::white)
                        shown = {x, y};
            ASSERT_NE(shown, QPoint(-1, -1));
            const TViewOrientation o{mh, mv, rotation};
            // Offsets of two shown pixels map to offsets of the camera pixels (pixel centres; a turn
            // of an even-sized frame moves the centre by less than a pixel).
            const QPoint centreShown(frame.width() / 2, frame.height() / 2);
            const QPoint back = o.ToCamera(shown, frame.size()) - o.ToCamera(centreShown, frame.size());
            const QPoint expected = marked - QPoint(w / 2, h / 2);
            EXPECT_LE(std::abs(back.x() - expected.x()), 1) << rotation << " " << mirrors;
            EXPECT_LE(std::abs(back.y() - expected.y()), 1) << rotation << " " << mirrors;
        }
}

// A shift of camera pixels seen in the shown frame is the shift of the shown pixels that ToCamera
// takes back to them, in every view.
TEST(ViewOrientation, ShiftsToTheShownFrameUndoToCamera) {
    const QSize shownSize(64, 48);
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int mirrors = 0; mirrors < 4; ++mirrors) {
            const TViewOrientation o{bool(mirrors & 1), bool(mirrors & 2), rotation};
            const QSize size = rotation % 2 ? shownSize.transposed() : shownSize;
            for (const QPoint p : {QPoint(3, 5), QPoint(40, 2), QPoint(17, 30)}) {
                const QPoint q(size.width() - 9, 11);
                const QPointF camera = o.ToCamera(QPointF(p), size) - o.ToCamera(QPointF(q), size);
                EXPECT_EQ(o.DeltaToShown(camera), QPointF(p - q)) << rotation << " " << mirrors;
            }
        }
}

// The views the camera panel shows at the default mirrors ("Отразить" both checked, no turn): system
// capture mirrors its frames left-right by itself, so the view is mirrored top-bottom only; bridge
// frames and the emulated camera arrive unmirrored, so the view is mirrored both ways.
const struct {
    const char* source;
    TViewOrientation view;
} kDefaultViews[] = {{"system capture", {false, true, 0}}, {"bridge or emulated camera", {true, true, 0}}};

// Scales of a profile that does not say its axes (the earlier program's, kept in the axes of the
// shown frame) drive the carriage as they did there: the drag and hole centring figures of the
// frame as shown, in every default view; once pinned to that view, turning the view keeps them.
TEST(CameraMachineMap, ScalesOfTheShownFrameDriveTheCarriageAsShownInEveryDefaultView) {
    const QSize frame(640, 480);
    for (const auto& v : kDefaultViews) {
        SCOPED_TRACE(v.source);
        TCameraMachineMap m;
        m.ScaleX = -2.5;
        m.ScaleY = 2.5;
        m.ScaleAxesPending = true;
        // A drag from (320, 240) to (330, 236) of the shown frame starting at carriage (5000, 5000).
        m.RefPixel = v.view.ToCamera(QPoint(320, 240), frame);
        m.TargetPixel = v.view.ToCamera(QPoint(330, 236), frame);
        m.RefMachine = {5000, 5000};
        m.MapPixelToMachine(v.view);
        EXPECT_EQ(m.ResultMachine, QPoint(4975, 4990));
        // A hole 40 px right and 20 px down of the shown centre: the carriage goes by the scales
        // times the hole's offset mirrored through the centre.
        EXPECT_EQ(HoleCentringTarget(m, frame, QPointF(360, 260), QPoint(7000, 8000), v.view),
                  QPoint(7000 + 100, 8000 - 50));

        ASSERT_TRUE(m.PinScaleAxes(v.view));
        EXPECT_FALSE(m.PinScaleAxes(TViewOrientation{})); // once
        EXPECT_EQ(m.ScaleAxes, v.view);
        // The operator turns the view a quarter and unmirrors it: the same camera pixels, now shown
        // elsewhere, still give the same carriage move.
        m.RefPixel = v.view.ToCamera(QPoint(320, 240), frame);
        m.TargetPixel = v.view.ToCamera(QPoint(330, 236), frame);
        m.RefMachine = {5000, 5000};
        const TViewOrientation turned{false, false, 1};
        m.MapPixelToMachine(turned);
        EXPECT_EQ(m.ResultMachine, QPoint(4975, 4990));
    }
    // A map trained in the camera's own axes is not touched by the view.
    TCameraMachineMap trained;
    trained.ScaleX = -2.5;
    trained.ScaleY = 2.5;
    EXPECT_FALSE(trained.PinScaleAxes(kDefaultViews[1].view));
    EXPECT_EQ(trained.PixelsToSteps(QPointF(10, -4), kDefaultViews[1].view), QPointF(-25, -10));
}

TEST(TrainProfile, AxesAreWrittenBesideTheScalesAndAProfileWithoutThemLeavesThemPending) {
    TIniFile ini;
    ini.Parse("[old]\r\nScaleX=-2.5\r\nScaleY=2.5\r\n"
              "[half]\r\nScaleX=1\r\nScaleMirrorH=1\r\n"
              "[bad]\r\nScaleMirrorH=1\r\nScaleMirrorV=yes\r\nScaleRotation=7\r\n");
    QStringList problems;
    const TTrainScales old = ReadTrainProfile(ini, QStringLiteral("old"), &problems);
    EXPECT_TRUE(old.AxesPending);
    EXPECT_EQ(old.ScaleX, -2.5);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(' ').toStdString();
    for (const char* name : {"half", "bad"}) {
        problems.clear();
        EXPECT_TRUE(ReadTrainProfile(ini, QString::fromLatin1(name), &problems).AxesPending) << name;
        EXPECT_EQ(problems.size(), 1) << name;
    }

    for (const TViewOrientation& axes : {TViewOrientation{}, TViewOrientation{true, false, 3}}) {
        WriteTrainProfile(ini, QStringLiteral("old"), {0.125, -0.5, axes, false});
        TIniFile back;
        back.Parse(ini.Serialize());
        const TTrainScales s = ReadTrainProfile(back, QStringLiteral("old"));
        EXPECT_FALSE(s.AxesPending);
        EXPECT_EQ(s.Axes, axes);
        EXPECT_EQ(s.ScaleX, 0.125);
        EXPECT_EQ(s.ScaleY, -0.5);
    }
    // Pending axes are written as none: the profile still does not know them.
    WriteTrainProfile(ini, QStringLiteral("old"), {1.5, 1.5, {}, true});
    EXPECT_TRUE(ReadTrainProfile(ini, QStringLiteral("old")).AxesPending);
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("old"), QStringLiteral("ScaleRotation")));
}

TEST(RadiusRule, KeepsTheMinimumBelowTheMaximumAndNeverUnderOne) {
    const struct {
        int min, max;
        TRadiusMoved moved;
        int outMin, outMax;
    } cases[] = {
        {35, 164, TRadiusMoved::rmMin, 35, 164}, // nothing to do
        {164, 164, TRadiusMoved::rmMin, 164, 165},
        {100, 20, TRadiusMoved::rmMin, 100, 101},
        {35, 35, TRadiusMoved::rmMax, 34, 35},
        {35, 1, TRadiusMoved::rmMax, 1, 1}, // max to 1: min 1, not 0
        {1, 1, TRadiusMoved::rmMax, 1, 1},
        {10, 5, TRadiusMoved::rmMax, 4, 5},
    };
    for (const auto& c : cases) {
        int mn = c.min, mx = c.max;
        ApplyRadiusRule(mn, mx, c.moved);
        EXPECT_EQ(mn, c.outMin) << c.min << " " << c.max;
        EXPECT_EQ(mx, c.outMax) << c.min << " " << c.max;
    }
}

TEST(CVLabels, ShowKernelThresholdRadiiAndPercent) {
    TCVParams p;
    p.Blur = 3;
    p.Threshold = 15;
    p.MinRadius = 35;
    p.MaxRadius = 164;
    p.NeuralThreshold = 50;
    const TCVLabels l = CVLabels(p);
    EXPECT_EQ(l.Blur, "7x7 f");
    EXPECT_EQ(l.Threshold, "15 th");
    EXPECT_EQ(l.MinRadius, "35 px");
    EXPECT_EQ(l.MaxRadius, "164 px");
    EXPECT_EQ(l.NeuralThreshold, "50 %");
    EXPECT_EQ(BlurKernel(0), 1);
    EXPECT_EQ(BlurKernel(10), 21);
}

TEST(CVProfileName, RefusesReservedBlankAndUnstorableNames) {
    for (const char* bad : {"profiles", "Setting", "   ", "", "a]b", "x\ty"})
        EXPECT_FALSE(IsValidCVProfileName(QString::fromUtf8(bad))) << bad;
    // "=" ends no key: a name is only a value ("0=a=b") and a section header ("[a=b]").
    for (const char* good : {"Плата 1", " drill ", "Profiles2", "[x", "a=b"})
        EXPECT_TRUE(IsValidCVProfileName(QString::fromUtf8(good))) << good;
}

class ModelFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("ZavAdezuvid")));
    }
    void touch(const QString& name) {
        QFile f(dir.filePath(QStringLiteral("ZavAdezuvid/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString resolve(const QString& base) { return ResolveZavAdezuvidPath(base, dir.path()); }
    QTemporaryDir dir;
};

TEST_F(ModelFolder, AMissingModelResolvesToTheHighestNumberedOne) {
    const QString v1 = QStringLiteral("ZavAdezuvid\\ZavAdezuvid_v1.onnx");
    EXPECT_EQ(resolve(v1), v1); // nothing there: as given
    touch(QStringLiteral("ZavAdezuvid_v2.onnx"));
    touch(QStringLiteral("ZavAdezuvid_v10.onnx"));
    touch(QStringLiteral("ZavAdezuvid_vX.onnx"));
    touch(QStringLiteral("ZavAdezuvid_v99.txt"));
    EXPECT_EQ(resolve(v1), QStringLiteral("ZavAdezuvid\\ZavAdezuvid_v10.onnx"));
    // A model that exists, a path elsewhere and an absolute path stay as they are.
    EXPECT_EQ(resolve(QStringLiteral("ZavAdezuvid\\ZavAdezuvid_v2.onnx")),
              QStringLiteral("ZavAdezuvid\\ZavAdezuvid_v2.onnx"));
    EXPECT_EQ(resolve(QStringLiteral("models\\a.onnx")), QStringLiteral("models\\a.onnx"));
    const QString absolute = dir.filePath(QStringLiteral("ZavAdezuvid/ZavAdezuvid_v1.onnx"));
    EXPECT_EQ(resolve(absolute), absolute);
}

TEST(CVProfileBody, ReadsSoundValuesAndDropsAbsurdOnes) {
    TIniFile ini;
    ini.Parse("[a]\nBlur=4\nThreshold=30\nMinRadius=-5\nMaxRadius=1000000000\nNeuralThresh=abc\n"
              "NeuralPathUI=m\\x.onnx\nSelectedMethod=0\n"
              "[b]\nMinRadius=50\nMaxRadius=40\n");
    QStringList problems;
    const TCVParams a = ReadCVProfile(ini, QStringLiteral("a"), &problems);
    EXPECT_EQ(a.Blur, 4);
    EXPECT_EQ(a.Threshold, 30);
    EXPECT_EQ(a.MinRadius, 4);  // negative: default
    EXPECT_EQ(a.MaxRadius, 20); // out of range: default
    EXPECT_EQ(a.NeuralThreshold, 50);
    EXPECT_EQ(a.NeuralPath, "m\\x.onnx");
    EXPECT_EQ(a.Method, 0);
    EXPECT_EQ(problems.size(), 3);
    // A section missing altogether gives the reading defaults without complaint.
    problems.clear();
    EXPECT_EQ(ReadCVProfile(ini, QStringLiteral("missing"), &problems), TCVParams());
    EXPECT_TRUE(problems.isEmpty());
    // Radii that contradict each other are both replaced.
    const TCVParams b = ReadCVProfile(ini, QStringLiteral("b"), &problems);
    EXPECT_LT(b.MinRadius, b.MaxRadius);

    TCVParams w;
    w.Blur = 2;
    w.MaxRadius = 250;
    w.NeuralPath = QStringLiteral("C:\\m.onnx");
    TIniFile out;
    WriteCVProfile(out, QStringLiteral("w"), w);
    EXPECT_EQ(ReadCVProfile(out, QStringLiteral("w")), w);
}

TEST(TrainProfileBody, KeepsTypedScalesAndRefusesNonNumbers) {
    TIniFile ini;
    WriteTrainProfile(ini, QStringLiteral("t"), {0.123456789, -0.13, {}, true});
    const TTrainScales s = ReadTrainProfile(ini, QStringLiteral("t"));
    EXPECT_DOUBLE_EQ(s.ScaleX, 0.123456789);
    EXPECT_DOUBLE_EQ(s.ScaleY, -0.13);
    ini.Parse("[t]\nScaleX=nan\nScaleY=1e300\n");
    QStringList problems;
    const TTrainScales bad = ReadTrainProfile(ini, QStringLiteral("t"), &problems);
    EXPECT_EQ(bad.ScaleX, 1.0);
    EXPECT_EQ(bad.ScaleY, 1.0);
    EXPECT_EQ(problems.size(), 2);
}

// The profile list of both files on disk: add, select, delete and reading back, and a damaged file.
TEST(ProfileFile, RoundTripsAndSurvivesADamagedList) {
    QTemporaryDir dir;
    for (const char* fileName : {"settings_vision.ini", "settings_train.ini"}) {
        const QString path = dir.filePath(QLatin1String(fileName));
        {
            TProfileFile f(path, TProfileFileLayout::Vision(), &IsValidCVProfileName);
            ASSERT_TRUE(f.Load());
            EXPECT_EQ(f.Add(QStringLiteral(" one ")), TProfileList::arAdded);
            EXPECT_EQ(f.Add(QStringLiteral("ONE")), TProfileList::arDuplicate);
            EXPECT_EQ(f.Add(QStringLiteral("Profiles")), TProfileList::arInvalidName);
            EXPECT_EQ(f.Add(QStringLiteral("two")), TProfileList::arAdded);
            f.Ini().WriteInteger(QStringLiteral("two"), QStringLiteral("Blur"), 5);
            EXPECT_EQ(f.Add(QStringLiteral("three")), TProfileList::arAdded);
            f.Select(1);
        }
        {
            TProfileFile f(path, TProfileFileLayout::Vision(), &IsValidCVProfileName);
            ASSERT_TRUE(f.Load());
            EXPECT_EQ(f.List().Names(), QStringList({"one", "two", "three"}));
            EXPECT_EQ(f.List().CurrentName(), "two");
            EXPECT_EQ(f.Ini().ReadInteger(QStringLiteral("two"), QStringLiteral("Blur"), 0), 5);
            ASSERT_TRUE(f.Remove(1));
            EXPECT_EQ(f.List().CurrentName(), "one");
        }
        TProfileFile f(path, TProfileFileLayout::Vision(), &IsValidCVProfileName);
        ASSERT_TRUE(f.Load());
        EXPECT_EQ(f.List().Names(), QStringList({"one", "three"}));
        EXPECT_EQ(f.List().CurrentName(), "one");
        EXPECT_FALSE(f.Ini().SectionExists(QStringLiteral("two")));
    }

    // Absurd count, names that cannot be sections, repeats: the sound names stay, in order.
    const QString damaged = dir.filePath(QStringLiteral("damaged.ini"));
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[Profiles]\nCount=1000000000\n0=good\n1=a=b\n2=x]y\n3=GOOD\n4=setting\n5=last\n"
              "CurrentProfile=x]y\n");
    out.close();
    TProfileFile f(damaged, TProfileFileLayout::Vision(), &IsValidCVProfileName);
    ASSERT_TRUE(f.Load());
    EXPECT_EQ(f.List().Names(), QStringList({"good", "a=b", "last"}));
    EXPECT_FALSE(f.List().HasCurrent());

    // The last name equal to "CurrentProfile" is selected; a repeat of it in another letter case names
    // the same section, so its first spelling stays and is selected.
    const struct {
        const char* names;
        const char* current;
        int selected;
    } cases[] = {
        {"0=x\n1=a=b\n", "A=B", 1},
        {"0=Plate\n1=x\n2=plate\n", "PLATE", 0},
        {"0=x\n1=y\n", "z", -1},
    };
    for (const auto& c : cases) {
        QFile list(damaged);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(QByteArray("[Profiles]\nCount=") + QByteArray::number(QByteArray(c.names).count('\n')) +
                   "\n" + c.names + "CurrentProfile=" + c.current + "\n");
        list.close();
        TProfileFile g(damaged, TProfileFileLayout::Training(), &IsValidCVProfileName);
        ASSERT_TRUE(g.Load());
        EXPECT_EQ(g.List().Current(), c.selected) << c.names << c.current;
    }
}

TEST(DetectionBox, TurnsABottomUpBoxIntoViewRows) {
    const TBoxEdges e = DetectionBoxEdges(100.f, 50.f, 20.f, 10.f, 480);
    EXPECT_EQ(e.Left, 90);
    EXPECT_EQ(e.Right, 110);
    EXPECT_EQ(e.Top, 480 - 55);
    EXPECT_EQ(e.Bottom, 480 - 45);
    // Halves round to even.
    const TBoxEdges h = DetectionBoxEdges(10.f, 10.f, 5.f, 5.f, 100);
    EXPECT_EQ(h.Left, 8);   // 7.5
    EXPECT_EQ(h.Right, 12); // 12.5
    EXPECT_EQ(h.Top, 100 - 12);
    EXPECT_EQ(h.Bottom, 100 - 8);
}

} // namespace
