// The camera panel of the main window started as `QOR --emulator`: the emulated machine's camera is in
// the list, its picture moves with the carriage by the distance the camera's scale gives, and a print
// switches video off for its duration and back on after it.
#include "BoardMarks.h"
#include "BoardPicture.h"
#include "HubRig.h"
#include "LoopbackPort.h"
#include "bridge/BridgeServer.h"
#include "calibration/TCalibrationController.h"
#include "camera/CameraBridge.h"
#include "camera/TCameraController.h"
#include "emulator/CameraBridgeSource.h"
#include "hub/EmulatorBoardArgs.h"
#include "link/ConnectionManager.h"
#include "link/MotionRules.h"
#include "qor_protocol.h"
#include "shell/LangFormat.h"
#include "ui/LayeredImageView.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QSlider>
#include <atomic>
#include <cmath>
#include <unistd.h>

using namespace qor;
using namespace hubtest;

namespace {

std::pair<int64_t, int64_t> Carriage(qoremu::VirtualController& vc) {
    std::pair<int64_t, int64_t> p;
    vc.withModel([&](qoremu::ControllerModel& m) { p = {m.x().position, m.y().position}; });
    return p;
}

// Grey levels of the shown frame, every second pixel.
QImage Grey(const QImage& frame) {
    return frame.convertToFormat(QImage::Format_Grayscale8).scaled(frame.width() / 2, frame.height() / 2);
}

// Mean and spread of a grey picture's levels.
std::pair<double, double> Levels(const QImage& g) {
    double sum = 0, squares = 0;
    const double n = double(g.width()) * g.height();
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            const double v = g.constScanLine(y)[x];
            sum += v;
            squares += v * v;
        }
    const double mean = sum / n;
    return {mean, std::max(1.0, std::sqrt(std::max(0.0, squares / n - mean * mean)))};
}

// The horizontal shift (in frame pixels) that best lays picture `a` over picture `b`. Levels are
// compared after removing each picture's mean and spread, so a light that comes on between the two
// pictures does not pull the fit.
int BestShift(const QImage& a, const QImage& b, int from, int to) {
    const auto [ma, sa] = Levels(a);
    const auto [mb, sb] = Levels(b);
    int best = from;
    double bestCost = 1e300;
    for (int d = from / 2; d <= to / 2; ++d) {
        double cost = 0;
        int n = 0;
        for (int y = 0; y < a.height(); y += 2) {
            const uchar* ra = a.constScanLine(y);
            const uchar* rb = b.constScanLine(y);
            for (int x = std::max(0, -d); x < a.width() && x + d < b.width(); x += 2) {
                cost += std::abs((ra[x] - ma) / sa - (rb[x + d] - mb) / sb);
                ++n;
            }
        }
        if (n > 0 && cost / n < bestCost) {
            bestCost = cost / n;
            best = d * 2;
        }
    }
    return best;
}

// Forwards to the emulator's camera once the main window (which owns the emulator) exists.
class TLateSource : public qorbridge::TFrameSource {
public:
    std::atomic<qorbridge::TFrameSource*> Target{nullptr};
    std::vector<qorbridge::TCameraEntry> Cameras() override {
        return Target ? Target.load()->Cameras() : std::vector<qorbridge::TCameraEntry>{};
    }
    std::vector<qorbridge::TResolutionEntry> Resolutions(int c) override {
        return Target ? Target.load()->Resolutions(c) : std::vector<qorbridge::TResolutionEntry>{};
    }
    bool Start(int c, int w, int h, double fps, std::string& e) override {
        return Target && Target.load()->Start(c, w, h, fps, e);
    }
    void Stop() override {
        if (Target)
            Target.load()->Stop();
    }
    bool NextFrame(qorbridge::TRgbFrame& f, int ms) override {
        return Target && Target.load()->NextFrame(f, ms);
    }
    bool RendersOnDemand() const override { return true; }
    std::string Describe() const override { return "emulator"; }
};

class HubCamera : public ::testing::Test {
protected:
    void SetUp() override {
        form = StartMainWindow();
        ASSERT_NE(form->EmulatorDevice(), nullptr);
        ASSERT_TRUE(WaitFor([this] { return form->ControllerOnline; }, 30000));
        camera = form->CameraController();
        ASSERT_NE(camera, nullptr);
    }
    void UseSystemCapture() { Control<QAbstractButton>(*form, "CBUsePythonBridge")->setChecked(false); }
    void TearDown() override {
        if (form)
            CloseMainWindow(form);
    }
    qoremu::VirtualController& Emulator() { return form->EmulatorDevice()->Controller(); }
    void GoTo(int x, int y) {
        form->CalibrationController()->GoTo(x, y);
        ASSERT_TRUE(
            WaitFor([&] { return Carriage(Emulator()) == std::make_pair<int64_t, int64_t>(x, y); }, 20000));
    }
    // A jog of `jog` steps in X moved the shown picture by the jog over the camera's scale (within
    // 3 px), to the left: at the default mirrors the view shows the bed with +X to the right, and the
    // camera goes with the carriage over the standing board.
    static void ExpectJogShift(const QImage& before, const QImage& after, int jog,
                               const qoremu::VirtualCameraOptions& o) {
        const double expected = -jog / o.stepsPerPixelX;
        const int shift = BestShift(before, after, int(expected) - 60, int(expected) + 60);
        EXPECT_NEAR(shift, expected, 3.0) << "expected " << expected;
    }
    // Waits for frames rendered after now.
    void NextFrames(int n) {
        const int shown = camera->FramesShown();
        ASSERT_TRUE(WaitFor([&] { return camera->FramesShown() >= shown + n; }, 20000));
    }

    THome home;
    TOperator op;
    std::unique_ptr<TForm1> form;
    TCameraController* camera = nullptr;
};

} // namespace

TEST_F(HubCamera, EmulatedCameraShowsTheBoardMovingWithTheCarriageAndPausesForAPrint) {
    auto* list = Control<QComboBox>(*form, "CoBCamera");
    auto* formats = Control<QComboBox>(*form, "CoBCameraResolution");
    auto* video = Control<QAbstractButton>(*form, "CBVideoStartStop");
    UseSystemCapture();
    const int index = list->findText(QStringLiteral("Emulated camera"));
    ASSERT_GE(index, 0);
    list->setCurrentIndex(index);
    emit list->activated(index);
    ASSERT_EQ(formats->count(), 2);
    EXPECT_EQ(formats->itemText(1), QStringLiteral("Resolution 1280 x 720 30.0 fps RGB24"));
    formats->setCurrentIndex(1);
    emit formats->activated(1);
    ASSERT_TRUE(video->isEnabled());

    // Over the board, lit: the picture moves left by the jog divided by the camera's scale (both
    // mirrors on, the default, show the bed with X to the right).
    const qoremu::VirtualCameraOptions o = Emulator().cameraOptions();
    const int x0 = int(o.boardX + o.offsetX + 600), y0 = int(o.boardY + o.offsetY + 400);
    ASSERT_NO_FATAL_FAILURE(GoTo(x0, y0));
    video->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(NextFrames(3));
    EXPECT_EQ(form->findChild<QLabel*>("spSkinStatusPanel1")->text(),
              LangFormat("Resolution_Cap", {1280, 720}));
    TLayeredImageView* view = camera->View();
    ASSERT_EQ(view->Layer(0).Bitmap.size(), QSize(1280, 720));
    const QImage before = Grey(view->Layer(0).Bitmap);
    const int jog = 30;
    ASSERT_NO_FATAL_FAILURE(GoTo(x0 + jog, y0));
    ASSERT_NO_FATAL_FAILURE(NextFrames(3));
    const QImage after = Grey(view->Layer(0).Bitmap);
    ExpectJogShift(before, after, jog, o);

    // A print: video off and its switch disabled while it runs, on again after.
    PlacePrintImage(*form, qortest::RandomPicture(64, 40, 3), 1, QStringLiteral("X1"));
    ShowPrintPage(*form, "TSPrint");
    Control<QAbstractButton>(*form, "ButtonPrintSart")->click();
    ASSERT_TRUE(form->IsPrinting);
    EXPECT_FALSE(video->isChecked());
    EXPECT_FALSE(video->isEnabled());
    EXPECT_FALSE(camera->VideoRunning());
    const int shownAtStart = camera->FramesShown();
    QTest::qWait(300);
    EXPECT_EQ(camera->FramesShown(), shownAtStart);
    ASSERT_TRUE(WaitFor([&] { return !form->IsPrinting; }, 300000));
    CloseMessageWindow(*form);
    EXPECT_TRUE(video->isChecked());
    EXPECT_TRUE(video->isEnabled());
    EXPECT_TRUE(camera->VideoRunning());
    ASSERT_NO_FATAL_FAILURE(NextFrames(2));
}

TEST_F(HubCamera, CameraChoicesSurviveARestartAndVideoWaitsForTheOperator) {
    UseSystemCapture();
    auto* list = Control<QComboBox>(*form, "CoBCamera");
    const int index = list->findText(QStringLiteral("Emulated camera"));
    ASSERT_GE(index, 0);
    list->setCurrentIndex(index);
    emit list->activated(index);
    auto* formats = Control<QComboBox>(*form, "CoBCameraResolution");
    formats->setCurrentIndex(1);
    emit formats->activated(1);
    Control<QComboBox>(*form, "CBCamRotate")->setCurrentIndex(2);
    Control<QAbstractButton>(*form, "CBRotateH")->setChecked(false);
    Control<QAbstractButton>(*form, "CBVideoStartStop")->setChecked(true);
    CloseMainWindow(form);

    form = StartMainWindow();
    camera = form->CameraController();
    EXPECT_EQ(Control<QComboBox>(*form, "CoBCamera")->currentIndex(), index);
    EXPECT_EQ(Control<QComboBox>(*form, "CoBCameraResolution")->currentIndex(), 1);
    EXPECT_EQ(Control<QComboBox>(*form, "CBCamRotate")->currentIndex(), 2);
    EXPECT_FALSE(Control<QAbstractButton>(*form, "CBRotateH")->isChecked());
    EXPECT_TRUE(Control<QAbstractButton>(*form, "CBRotateV")->isChecked());
    EXPECT_FALSE(Control<QAbstractButton>(*form, "CBUsePythonBridge")->isChecked());
    auto* video = Control<QAbstractButton>(*form, "CBVideoStartStop");
    EXPECT_TRUE(video->isEnabled());
    EXPECT_FALSE(video->isChecked()); // never started by itself
    EXPECT_FALSE(camera->VideoRunning());
}

// `QOR` taking its video from the emulator's camera over the camera bridge (the server code of
// `qor-emulator --camera-bridge` on a loopback port): the board shows and moves with a jog.
class HubBridgeCamera : public HubCamera {
protected:
    void SetUp() override {
        server =
            std::make_unique<qorbridge::TBridgeServer>(late, qorbridge::TBridgeServerOptions{"127.0.0.1", 0});
        std::string error;
        ASSERT_TRUE(server->Listen(error)) << error;
        server->RunInBackground();
        qputenv("QOR_CAMERA_BRIDGE", QByteArray("127.0.0.1:") + QByteArray::number(server->Port()));
        HubCamera::SetUp();
        qunsetenv("QOR_CAMERA_BRIDGE");
        source = std::make_unique<qoremu::CameraBridgeSource>(Emulator());
        late.Target = source.get();
    }
    void TearDown() override {
        HubCamera::TearDown();
        server->Stop();
        late.Target = nullptr;
    }
    TLateSource late;
    std::unique_ptr<qoremu::CameraBridgeSource> source;
    std::unique_ptr<qorbridge::TBridgeServer> server;
};

TEST_F(HubBridgeCamera, BridgeFramesShowTheBoardMovingWithTheCarriage) {
    auto* useBridge = Control<QAbstractButton>(*form, "CBUsePythonBridge");
    auto* list = Control<QComboBox>(*form, "CoBCamera");
    auto* formats = Control<QComboBox>(*form, "CoBCameraResolution");
    auto* video = Control<QAbstractButton>(*form, "CBVideoStartStop");
    ASSERT_TRUE(useBridge->isChecked()); // the default
    // The start-up asked before the emulator's camera was there: ask again, as a rescan does.
    camera->USBCameraUpdate();
    ASSERT_TRUE(WaitFor([&] { return formats->count() == 2 && list->count() == 1; }, 10000));
    EXPECT_EQ(list->currentText(), QStringLiteral("Emulated camera"));
    EXPECT_EQ(formats->itemText(1), QStringLiteral("1280 x 720 30 fps"));
    formats->setCurrentIndex(1);
    emit formats->activated(1);
    ASSERT_TRUE(video->isEnabled());

    const qoremu::VirtualCameraOptions o = Emulator().cameraOptions();
    const int x0 = int(o.boardX + o.offsetX + 600), y0 = int(o.boardY + o.offsetY + 400);
    ASSERT_NO_FATAL_FAILURE(GoTo(x0, y0));
    video->setChecked(true);
    EXPECT_EQ(form->findChild<QLabel*>("spSkinStatusPanel1")->text(),
              LangFormat("Bridge_resolution", {1280, 720}));
    ASSERT_NO_FATAL_FAILURE(NextFrames(3));
    TLayeredImageView* view = camera->View();
    ASSERT_EQ(view->Layer(0).Bitmap.size(), QSize(1280, 720));
    const QImage before = Grey(view->Layer(0).Bitmap);
    const int jog = 30;
    ASSERT_NO_FATAL_FAILURE(GoTo(x0 + jog, y0));
    ASSERT_NO_FATAL_FAILURE(NextFrames(4));
    const QImage after = Grey(view->Layer(0).Bitmap);
    ExpectJogShift(before, after, jog, o);

    // Stop: the server is told, the frames end.
    video->setChecked(false);
    ASSERT_TRUE(WaitFor([&] { return !form->CameraController()->Bridge()->Capturing(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return server->FramesServed() > 0; }, 1000));
    EXPECT_FALSE(camera->VideoRunning());
}

// `QOR` against a separate `qor-emulator --tcp-server P --camera-bridge B` process: the window's video
// comes from that process's virtual camera; the test jogs that emulator over its TCP link (the
// 67-byte stream frames), and the picture in the window moves by the jog over the camera's scale.
class HubEmulatorProcessCamera : public HubCamera {
protected:
    void SetUp() override {
#ifdef QOR_EMULATOR_PATH
        const QString program = QStringLiteral(QOR_EMULATOR_PATH);
#else
        const QString program;
#endif
        if (program.isEmpty() || access(QFile::encodeName(program).constData(), X_OK) != 0)
            GTEST_SKIP() << "qor-emulator is not built";
        // Both servers take free ports and name them.
        emulator.start(program, {QStringLiteral("--tcp-server"), QStringLiteral("0"),
                                 QStringLiteral("--camera-bridge"), QStringLiteral("0")});
        ASSERT_TRUE(emulator.waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return output(); }, 5000)) << seen.toStdString();
        for (const QByteArray& line : seen.split('\n')) {
            if (line.startsWith("camera bridge on "))
                bridgePort = qortest::PortInLine(line.trimmed().toStdString());
            else if (line.startsWith("listening on "))
                tcpPort = qortest::PortInLine(line.trimmed().toStdString());
        }
        ASSERT_GT(bridgePort, 0) << seen.toStdString();
        ASSERT_GT(tcpPort, 0) << seen.toStdString();
        qputenv("QOR_CAMERA_BRIDGE", QByteArray("127.0.0.1:") + QByteArray::number(bridgePort));
        HubCamera::SetUp();
        qunsetenv("QOR_CAMERA_BRIDGE");
        link.ConnectTcpClient(QStringLiteral("127.0.0.1"), tcpPort);
        ASSERT_TRUE(WaitFor([&] { return link.Status() == csConnected; }, 5000));
    }
    void TearDown() override {
        HubCamera::TearDown();
        link.Disconnect();
        if (emulator.state() != QProcess::NotRunning) {
            emulator.terminate();
            if (!emulator.waitForFinished(5000))
                emulator.kill();
        }
    }
    // The camera bridge is up before the emulator says it listens.
    bool output() {
        seen += emulator.readAllStandardOutput();
        return seen.contains("listening") && seen.endsWith('\n');
    }
    // SET_X and SET_Y with targets and go flags, as "На позицию" sends them.
    void GoToOverTcp(int x, int y) {
        TReportRecord setX{}, setY{};
        setX[QOR_SETX_ALWAYS_ONE] = 1;
        SetGoTarget(setX, QOR_CODE_SET_X, x);
        SetGoTarget(setY, QOR_CODE_SET_Y, y);
        for (const TReportRecord& r : {setX, setY})
            link.SendData(QByteArray(reinterpret_cast<const char*>(r.data()), qsizetype(r.size())));
    }
    // The shown picture once it has stopped changing (the carriage arrived).
    QImage SettledFrame() {
        NextFrames(3); // frames already on their way show the old place
        QImage last;
        for (int i = 0; i < 100; ++i) {
            NextFrames(2);
            const QImage now = Grey(camera->View()->Layer(0).Bitmap);
            // Unlit (no light pins were set up on that emulator), the noise moves the best fit by a step.
            if (!last.isNull() && now.size() == last.size() && std::abs(BestShift(last, now, -8, 8)) <= 2)
                return now;
            last = now;
        }
        ADD_FAILURE() << "the picture never settled";
        return last;
    }
    QProcess emulator;
    QByteArray seen;
    TConnectionManager link;
    int tcpPort = 0, bridgePort = 0;
};

TEST_F(HubEmulatorProcessCamera, FramesFromTheEmulatorProcessMoveWithItsCarriage) {
    auto* list = Control<QComboBox>(*form, "CoBCamera");
    auto* formats = Control<QComboBox>(*form, "CoBCameraResolution");
    auto* video = Control<QAbstractButton>(*form, "CBVideoStartStop");
    ASSERT_TRUE(Control<QAbstractButton>(*form, "CBUsePythonBridge")->isChecked());
    ASSERT_TRUE(WaitFor([&] { return formats->count() == 2 && list->count() == 1; }, 10000));
    EXPECT_EQ(list->currentText(), QStringLiteral("Emulated camera"));
    formats->setCurrentIndex(1);
    emit formats->activated(1);
    ASSERT_TRUE(video->isEnabled());

    // The separate emulator has the same defaults as the window's own: its board under the camera.
    const qoremu::VirtualCameraOptions o = Emulator().cameraOptions();
    const int x0 = int(o.boardX + o.offsetX + 600), y0 = int(o.boardY + o.offsetY + 400);
    GoToOverTcp(x0, y0);
    video->setChecked(true);
    const QImage before = SettledFrame();
    ASSERT_EQ(camera->View()->Layer(0).Bitmap.size(), QSize(1280, 720));
    const int jog = 30;
    GoToOverTcp(x0 + jog, y0);
    const QImage after = SettledFrame();
    ExpectJogShift(before, after, jog, o);
    video->setChecked(false);
}

// `QOR --emulator --board FILE --board-placement X,Y,DEG`: the options as the command line gives
// them make the emulated camera see that board where the placement puts it, in the view at the
// default settings (the bed from above, +X to the right, +Y up); bad ones are refused with the reason.
TEST(HubCameraBoardOption, TheBoardOfTheCommandLineLiesWhereItsPlacementSays) {
    THome home;
    const QString path = home.Dir.filePath(QStringLiteral("board.png"));
    const QImage pic = qortest::MarkedBoard();
    ASSERT_TRUE(pic.save(path));
    TEmulatorBoardArgs args;
    args.Emulator = true;
    args.Board = path;
    args.Placement = QStringLiteral("2000,2100,-30");
    args.Dpi = QStringLiteral("1270"); // 0.566 steps a pixel
    TStartOptions o;
    o.Emulator = true;
    o.RegisterFileTypes = false;
    o.AskAboutUnsavedWork = false;
    QString error;
    ASSERT_TRUE(EmulatorCameraFromArgs(args, o.EmulatorCamera, error)) << error.toStdString();
    auto form = std::make_unique<TForm1>(o);
    form->show();
    ASSERT_TRUE(WaitFor([&] { return form->ControllerOnline; }, 30000));
    qoremu::VirtualController& vc = form->EmulatorDevice()->Controller();
    EXPECT_EQ(vc.cameraOptions().board->width(), pic.width());
    TCameraController* camera = form->CameraController();
    ASSERT_TRUE(camera->StartCamera(QStringLiteral("Emulated camera")));
    const double s = 0.566, scale = vc.cameraOptions().stepsPerPixelX;
    const QSize size = camera->View()->Layer(0).Bitmap.size();
    for (const qortest::TBoardMark& m : qortest::kBoardMarks) {
        // The carriage that puts the mark under the camera, a little off the centre.
        const QPointF bed = qortest::PlacedOnBed(m.At, pic.height(), s, 2000, 2100, -30);
        const QPoint carriage(int(std::lround(bed.x() + vc.cameraOptions().offsetX)) + 9,
                              int(std::lround(bed.y() + vc.cameraOptions().offsetY)) - 5);
        form->CalibrationController()->GoTo(carriage.x(), carriage.y());
        ASSERT_TRUE(WaitFor(
            [&] { return Carriage(vc) == std::pair<int64_t, int64_t>(carriage.x(), carriage.y()); }, 20000));
        const int shown = camera->FramesShown();
        ASSERT_TRUE(WaitFor([&] { return camera->FramesShown() >= shown + 3; }, 20000));
        const QImage frame = camera->View()->Layer(0).Bitmap;
        const QPointF centre =
            bed - QPointF(carriage) + QPointF(vc.cameraOptions().offsetX, vc.cameraOptions().offsetY);
        const QPointF want(size.width() / 2.0 + centre.x() / scale, size.height() / 2.0 - centre.y() / scale);
        qortest::ExpectDarkSpotAt(frame, want, m.Radius * s / scale, 1.5,
                                  "mark of radius " + std::to_string(m.Radius));
    }
    CloseMainWindow(form);

    // Refusals, each naming what is wrong.
    const struct {
        bool emulator;
        std::optional<QString> board, placement, dpi;
        const char* says;
    } bad[] = {
        {false, path, std::nullopt, std::nullopt, "--emulator"},
        {true, path, QStringLiteral("1,2"), std::nullopt, "X,Y,DEG"},
        {true, std::nullopt, QStringLiteral("0,0,-361"), std::nullopt, "rotation"},
        {true, home.Dir.filePath(QStringLiteral("none.png")), std::nullopt, std::nullopt, "none.png"},
        {true, path, std::nullopt, QStringLiteral("10"), "dots per inch"},
        {true, std::nullopt, std::nullopt, QStringLiteral("600"), "--board-dpi goes with --board"},
    };
    for (const auto& c : bad) {
        TEmulatorBoardArgs a;
        a.Emulator = c.emulator;
        a.Board = c.board;
        a.Placement = c.placement;
        a.Dpi = c.dpi;
        std::shared_ptr<const qoremu::VirtualCameraOptions> camera =
            std::make_shared<qoremu::VirtualCameraOptions>();
        QString why;
        EXPECT_FALSE(EmulatorCameraFromArgs(a, camera, why)) << c.says;
        EXPECT_TRUE(why.contains(QLatin1String(c.says))) << why.toStdString();
        EXPECT_EQ(camera, nullptr);
    }
    std::shared_ptr<const qoremu::VirtualCameraOptions> none;
    EXPECT_TRUE(EmulatorCameraFromArgs({}, none, error));
    EXPECT_EQ(none, nullptr);
}
