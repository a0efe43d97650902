// qor-cli as an operator's script runs it: the fixture board rendered, generated with a calibration
// file and printed on the emulator must give the merged image, the print image and the film that the
// import page, the generation and the print session give in-process for the same inputs; and every
// kind of bad input ends with one clear line and a non-zero exit status, leaving no output behind.
#include "BoardMap.h"
#include "BoundMarkers.h"
#include "LargeBoard.h"
#include "LayersRig.h"
#include "LoopbackPort.h"
#include "PrintRig.h"
#include "calibration/MarkerTypes.h"
#include "calibration/TransformImageThread.h"
#include "layers/TLayersController.h"
#include "link/SpeedRules.h"
#include "print/JobTimeEstimate.h"
#include "shell/ImageLimits.h"
#include "shell/IniFile.h"
#include "shell/MainSettings.h"
#include "ui_TImportPage.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <cmath>
#include <gtest/gtest.h>

using namespace qor;

namespace {

struct TRun {
    int code = -1;
    QString out, err;
};

TRun RunCli(const QStringList& args, const QString& workDir = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program needs no display at all
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(QOR_CLI_PATH), args);
    p.waitForFinished(600000);
    TRun r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Markers of the board at 600 DPI, camera positions of a board turned and scaled on the table.
void WriteAix(const QString& path) {
    TMarkerSet m;
    m.Reset();
    const qortest::TBoardMap map;
    const QPoint bits[3] = {{40, 30}, {740, 40}, {50, 300}};
    TExtendedPoint* points[3] = {&m.LB, &m.RB, &m.LT};
    for (int k = 0; k < 3; ++k) {
        points[k]->Bit = {bits[k].x(), bits[k].y()};
        const QPointF c = map.Cam(bits[k].x(), bits[k].y());
        points[k]->Cam = {qRound(c.x()), qRound(c.y())};
        points[k]->Enabled = true;
    }
    ASSERT_TRUE(m.SaveToIniFileAIX(path));
}

bool SameImage(const QImage& a, const QImage& b) {
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_Grayscale8) == b.convertToFormat(QImage::Format_Grayscale8);
}

class CliJob : public ::testing::Test, protected qortest::TLayersRig {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartLayers()); }
};

} // namespace

TEST_F(CliJob, FixtureBoardGivesTheSameImagesAndFilmAsThePages) {
    QTemporaryDir work;
    const QString gtl = qortest::Fixture("gerber/boards/usbvil/pic18f14k50.gtl");
    const QString drill = qortest::Fixture("gerber/boards/usbvil/pic18f14k50.txt");
    const QString aix = work.filePath(QStringLiteral("board.aix"));
    ASSERT_NO_FATAL_FAILURE(WriteAix(aix));

    // In-process: the import page at 600 DPI, its merge, the generation's transform, the print session.
    page.Form()->EGerberDPI->setText(QStringLiteral("600"));
    bool ok = false;
    ctl->ImportGerber(gtl);
    ASSERT_TRUE(WaitConversion(&ok));
    ASSERT_TRUE(ok) << form3->Text().toStdString();
    ctl->ImportExcellon(drill, false);
    ASSERT_TRUE(WaitConversion(&ok));
    ASSERT_TRUE(ok) << form3->Text().toStdString();
    ctl->MergeLayers();
    const QImage merged = calibration.Layer(0).Bitmap;
    ASSERT_FALSE(merged.isNull());
    TMarkerSet markers;
    markers.Reset();
    markers.LoadFromIniFileAIX(aix);
    TTransformImageThread thread(merged, markers, 1, QStringLiteral("failed"));
    thread.start();
    thread.wait();
    ASSERT_TRUE(thread.Success());
    const QImage print = thread.Output();
    markers.Results = thread.Results();
    markers.IsTransformed = true;
    markers.ScaleImage = 1;
    qortest::PrintRig rig;
    TPrintStartParams params;
    params.LaserPower = 58;
    ASSERT_EQ(rig.session.Start(print, markers, params), TPrintSession::srStarted);
    ASSERT_TRUE(rig.runToEnd(3600000));
    ASSERT_EQ(rig.ended, QOR_PRINT_DONE);
    QImage film;
    rig.vc.withModel([&](qoremu::ControllerModel& m) { film = m.film().toImage(); });
    // The film shows the artwork under the laser, as the workflow test checks it.
    EXPECT_GE(qortest::FilmAgreement(rig.vc, print, merged, markers, qortest::TBoardMap{}), 0.99);

    // The same job through the program.
    const QString calibPng = work.filePath(QStringLiteral("calib.png"));
    const QString printPng = work.filePath(QStringLiteral("print.png"));
    const QString filmPng = work.filePath(QStringLiteral("film.png"));
    TRun r = RunCli({"render", gtl, drill, "--dpi", "600", "-o", calibPng});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(SameImage(QImage(calibPng), merged));
    r = RunCli({"generate", calibPng, "--markers", aix, "--interp", "X1", "-o", printPng});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(SameImage(QImage(printPng), print));
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("print.ini"))));
    r = RunCli({"print", printPng, "--device", "emulator", "--power", "58", "--film", filmPng});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(SameImage(QImage(filmPng), film));
    // Not a terminal: plain progress lines, and the session's end status last (in English here).
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangEnglish);
    EXPECT_TRUE(r.err.contains(QStringLiteral("progress 100%"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.trimmed().endsWith(TPrintSession::StatusMessage(QOR_PRINT_DONE).trimmed()))
        << r.err.toStdString();

    // The prediction of the job it printed.
    r = RunCli({"estimate", printPng, "--speed", "300"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Expected time: \\d\\d:\\d\\d:\\d\\d\\n$"))
                    .match(r.out)
                    .hasMatch())
        << r.out.toStdString();
}

// The README's example, as a newcomer pastes it: the fixture board, the calibration file shipped in
// examples/, the in-process emulator.
TEST(Cli, TheReadmeExampleRuns) {
    QTemporaryDir work;
    const QString board = QFileInfo(qortest::Fixture("gerber/boards/usbvil/pic18f14k50.gtl")).absolutePath();
    const QString aix = QStringLiteral(QOR_SOURCE_DIR "/examples/usbvil-600dpi.aix");
    ASSERT_TRUE(QFile::exists(aix));
    TRun r = RunCli({"render", board + "/pic18f14k50.gtl", "--invert", "--transparency", "1",
                     board + "/pic18f14k50.txt", "--dpi", "600", "-o", "calib.png"},
                    work.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = RunCli({"generate", "calib.png", "--markers", aix, "-o", "print.png"}, work.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = RunCli({"print", "print.png", "--film", "film.png"}, work.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QImage(work.filePath(QStringLiteral("film.png"))).isNull());
}

// Writes the example calibration file above; run by hand only when it changes on purpose.
TEST(Cli, DISABLED_WriteExampleCalibration) {
    ASSERT_NO_FATAL_FAILURE(WriteAix(QStringLiteral(QOR_SOURCE_DIR "/examples/usbvil-600dpi.aix")));
}

// Without --steps-per-mm, print and estimate use the machine of the program's settings (setting.dat in
// the program folder, else the resolution page's defaults): the estimate is the print page's.
TEST(Cli, EstimateUsesTheMachineSettingsOfTheProgram) {
    QTemporaryDir work, home;
    QImage print(2000, 300, QImage::Format_Grayscale8);
    print.fill(255);
    for (int y = 0; y < print.height(); y += 3)
        print.scanLine(y)[y % 2000] = 0;
    const QString png = work.filePath(QStringLiteral("print.png"));
    ASSERT_TRUE(print.save(png));
    auto expected = [&](double stepsPerMm) {
        TMotionSettings motion;
        motion.StepsPerMmX = stepsPerMm;
        const TJobTime t = EstimateJobTime(print, 1, SpeedValue(30, 1000, 300, stepsPerMm, false), motion);
        return QString::number(static_cast<long long>(std::ceil(t.TotalMs / 1000.0)));
    };
    auto estimate = [&] {
        const TRun r = RunCli({"estimate", png, "--seconds"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.trimmed();
    };
    qputenv("QOR_HOME", home.path().toUtf8());
    EXPECT_EQ(estimate(), expected(28.3)); // 283 dots over 10 000 micrometres
    TMainSettings settings;
    settings.SetValue(QStringLiteral("Form1.EditDPI_X.Value"), 1000);
    settings.SetValue(QStringLiteral("Form1.EditDPI_MKM_X.Value"), 10000);
    TIniFile ini(home.filePath(QStringLiteral("setting.dat")));
    settings.Save(ini);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(estimate(), expected(100.0));
    qunsetenv("QOR_HOME");
    EXPECT_NE(expected(28.3), expected(100.0));
}

TEST(Cli, BadInputEndsWithOneLineAndNoOutput) {
    QTemporaryDir work;
    const QString garbage = work.filePath(QStringLiteral("broken.gbr"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no Gerber at all\n%%%%\x01\x02\n");
    }
    const QString notPicture = work.filePath(QStringLiteral("calib.png"));
    {
        QFile f(notPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a png");
    }
    QImage good(40, 40, QImage::Format_Grayscale8);
    good.fill(255);
    const QString goodPng = work.filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(good.save(goodPng));
    const QString out = work.filePath(QStringLiteral("out.png"));
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"render", work.filePath(QStringLiteral("missing.gbr")), "-o", out}, "no such file"},
        {{"render", garbage, "-o", out}, "cannot render"},
        {{"render", goodPng}, "-o is required"},
        {{"render", goodPng, "--dpi", "many", "-o", out}, "--dpi"},
        {{"render", "--frobnicate", goodPng, "-o", out}, "unknown option"},
        {{"generate", notPicture, "--markers", goodPng, "-o", out}, "cannot read"},
        {{"generate", goodPng, "--markers", work.filePath(QStringLiteral("none.aix")), "-o", out},
         "no such file"},
        {{"generate", goodPng, "--markers", goodPng, "--interp", "X9", "-o", out}, "--interp"},
        {{"print", goodPng, "--device", "usb7"}, "is not there"},
        {{"print", goodPng, "--device", "emulator", "--power", "101"}, "--power"},
        {{"print", goodPng, "--device", "emulator"}, "cannot read"}, // no marker file beside it
        {{"estimate", work.filePath(QStringLiteral("missing.png"))}, "no such file"},
        {{"bogus"}, "unknown command"},
    };
    for (const auto& c : cases) {
        const TRun r = RunCli(c.args);
        const QString line = r.err.trimmed();
        EXPECT_NE(r.code, 0) << c.args.join(' ').toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(c.says)))
            << c.args.join(' ').toStdString() << ": " << line.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.args.join(' ').toStdString();
    }
    // Nothing half-written is left in the folder either.
    const QStringList left = QDir(work.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList({"broken.gbr", "calib.png", "good.png"}));
}

// A board of 30000 x 10000 px at 2400 DPI (sides beyond the image readers' 16384) reaches the output,
// written with one bit a pixel; the compression level trades size for time and is checked.
TEST(Cli, BoardsOverSixteenThousandPixelsRenderInOneBit) {
    QTemporaryDir work;
    const int w = 30000, h = 10000;
    const QString board = work.filePath(QStringLiteral("wide.gtl"));
    {
        QFile f(board);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(qortest::LargeBoardGerber(w, h, 2400));
    }
    const QString out = work.filePath(QStringLiteral("wide.png"));
    const TRun r = RunCli({"render", board, "--dpi", "2400", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QImageReader reader(out);
    EXPECT_EQ(reader.imageFormat(), QImage::Format_Mono);
    QImage picture;
    ASSERT_EQ(ReadPicture(out, picture).Status, TPictureRead::prOk);
    ASSERT_EQ(picture.size(), QSize(w, h));
    picture = picture.convertToFormat(QImage::Format_Grayscale8);
    const QPoint mark = qortest::LargeBoardMark(w, h);
    EXPECT_EQ(picture.constScanLine(mark.y())[mark.x()], 0);
    EXPECT_EQ(picture.constScanLine(mark.y())[mark.x() + 200], 255);
    EXPECT_EQ(picture.constScanLine(h - 1)[w - 1], 0);

    const QString gtl = qortest::Fixture("gerber/boards/usbvil/pic18f14k50.gtl");
    const QString fast = work.filePath(QStringLiteral("fast.png"));
    const QString small = work.filePath(QStringLiteral("small.png"));
    ASSERT_EQ(RunCli({"render", gtl, "--dpi", "600", "--compression", "0", "-o", fast}).code, 0);
    ASSERT_EQ(RunCli({"render", gtl, "--dpi", "600", "--compression", "9", "-o", small}).code, 0);
    EXPECT_GT(QFileInfo(fast).size(), 2 * QFileInfo(small).size());
    EXPECT_EQ(QImage(fast), QImage(small));
    EXPECT_EQ(RunCli({"render", gtl, "--compression", "10", "-o", fast}).code, 2);
}

TEST(Cli, HelpAndVersion) {
    TRun r = RunCli({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QStringLiteral("qor-cli 1.0.0\n"));
    for (const char* command : {"render", "generate", "print", "estimate", "project"}) {
        r = RunCli({QString::fromLatin1(command), "--help"});
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: qor-cli ") + QLatin1String(command))) << command;
    }
    r = RunCli({});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: qor-cli")));
}

// A project built from parts holds them, says so in info, and gives them back unchanged on extract.
TEST(Cli, ProjectCreateInfoExtractRoundTrip) {
    QTemporaryDir work;
    QImage calib(120, 80, QImage::Format_Grayscale8);
    calib.fill(255);
    for (int y = 10; y < 30; ++y)
        for (int x = 5; x < 60; ++x)
            calib.scanLine(y)[x] = 0;
    QImage print = calib.mirrored(true, false);
    const QString calibPng = work.filePath(QStringLiteral("c.png")),
                  printPng = work.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(calib.save(calibPng));
    ASSERT_TRUE(print.save(printPng));
    TMarkerSet m;
    m.Reset();
    m.LB = {{1, 2}, {100, 200}, true};
    m.ScaleImage = 0.5;
    const QString markers = work.filePath(QStringLiteral("m.ini"));
    ASSERT_TRUE(m.SaveToIniFile(markers));
    const QString qor = work.filePath(QStringLiteral("job.qor"));
    TRun r = RunCli({"project", "create", qor, "--calib", calibPng, "--print", printPng, "--markers", markers,
                     "--layer", calibPng});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = RunCli({"project", "info", qor});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("calibration image: 120x80 px"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("print image: 120x80 px")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("markers: LB set, RB unset, LT unset; scale 0.5")));
    // The layer lies on a white canvas with the import page's margin of 50 pixels.
    EXPECT_TRUE(r.out.contains(QStringLiteral("layer canvas: 220x180 px"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("layer 1: 120x80 px at 50,50")));
    const QString out = work.filePath(QStringLiteral("out"));
    r = RunCli({"project", "extract", qor, "-d", out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(SameImage(QImage(out + QStringLiteral("/calibration.png")), calib));
    EXPECT_TRUE(SameImage(QImage(out + QStringLiteral("/print.png")), print));
    EXPECT_TRUE(SameImage(QImage(out + QStringLiteral("/original.png")), print));
    EXPECT_TRUE(SameImage(QImage(out + QStringLiteral("/layer-1.png")), calib));
    TMarkerSet back;
    back.LoadFromIniFile(out + QStringLiteral("/marker.ini"));
    EXPECT_EQ(back.LB, m.LB);
    EXPECT_DOUBLE_EQ(back.ScaleImage, 0.5);
    // Not a project: one line, non-zero.
    r = RunCli({"project", "info", printPng});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.trimmed().startsWith(QStringLiteral("qor-cli project: cannot read")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.trimmed().contains(QLatin1Char('\n')));
}

// The router's TCP transport to qor-emulator in real time: the print runs to its end over the link.
TEST(Cli, PrintsOverTcpOnTheEmulatorProgram) {
    QTemporaryDir work;
    QImage print(200, 40, QImage::Format_Grayscale8);
    print.fill(255);
    for (int y = 5; y < 35; ++y)
        print.scanLine(y)[y * 4] = 0;
    const QString printPng = work.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(print.save(printPng));
    TMarkerSet m;
    m.Reset();
    qortest::BindMarkers(m);
    m.IsTransformed = true;
    ASSERT_TRUE(m.SaveToIniFile(work.filePath(QStringLiteral("p.ini"))));
    QProcess emulator;
    emulator.start(QStringLiteral(QOR_EMULATOR_PATH), {"--tcp-server", "0"});
    ASSERT_TRUE(emulator.waitForStarted(5000));
    // It prints where it listens once it does.
    while (!emulator.canReadLine() && emulator.waitForReadyRead(5000)) {
    }
    ASSERT_TRUE(emulator.canReadLine());
    const std::string listening = emulator.readLine().trimmed().toStdString();
    const int port = qortest::PortInLine(listening);
    ASSERT_GT(port, 0) << listening;
    const TRun r = RunCli(
        {"print", printPng, "--device", QStringLiteral("tcp:127.0.0.1:%1").arg(port), "--speed", "1000"});
    emulator.kill();
    emulator.waitForFinished(5000);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangEnglish);
    EXPECT_TRUE(r.err.trimmed().endsWith(TPrintSession::StatusMessage(QOR_PRINT_DONE).trimmed()))
        << r.err.toStdString();
    // Nobody listens there any more: the device is not there.
    const TRun gone = RunCli({"print", printPng, "--device", QStringLiteral("tcp:127.0.0.1:%1").arg(port)});
    EXPECT_EQ(gone.code, 1);
    EXPECT_TRUE(gone.err.trimmed().contains(QStringLiteral("is not there"))) << gone.err.toStdString();
    EXPECT_FALSE(gone.err.trimmed().contains(QLatin1Char('\n')));
}
