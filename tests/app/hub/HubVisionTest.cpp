// Hole detection and training in the main window started as `QOR --emulator`, on the emulated
// machine's camera whose true scale and board placement are known: a training round by right-dragging
// a drilled hole, "Авто центр" bringing a hole under the frame centre for every rotation and mirror
// setting of the view, the continuous right-button drag, and the neural page with the delivered
// detector library.
#include "HubRig.h"
#include "calibration/TCalibrationController.h"
#include "camera/HoleSearch.h"
#include "camera/TCameraController.h"
#include "camera/THoleDetectionController.h"
#include "camera/TTrainingController.h"
#include "emulator/VirtualCamera.h"
#include "shell/LangDictionary.h"
#include "ui/LayeredImageView.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSlider>
#include <cmath>

using namespace qor;
using namespace hubtest;

namespace {

QPoint Carriage(qoremu::VirtualController& vc) {
    QPoint p;
    vc.withModel([&](qoremu::ControllerModel& m) { p = QPoint(int(m.x().position), int(m.y().position)); });
    return p;
}

class HubVision : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The controller's pins with light 1 wired, so the camera sees a lit board.
            QFile f(home.Dir.filePath(QStringLiteral("settings_port.ini")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Profiles]\nCount=1\n0=stm32f103c8tx\nCurrentProfile=stm32f103c8tx\n"
                    "[stm32f103c8tx]\nLed1Port=4\nLed1Pin=2\n");
        }
        form = StartMainWindow();
        ASSERT_NE(form->EmulatorDevice(), nullptr);
        ASSERT_TRUE(WaitFor([this] { return form->ControllerOnline; }, 30000));
        ASSERT_TRUE(WaitFor(
            [this] {
                int light = 0;
                Emulator().withModel([&](qoremu::ControllerModel& m) { light = m.effectiveLight(0); });
                return light > 0;
            },
            10000));
        camera = form->CameraController();
        holes = form->HoleDetection();
        training = form->Training();
        ASSERT_TRUE(camera && holes && training);
        // The first isolated hole of the emulator's board (0.8 mm, about 87 px in radius), with the
        // board shifted by a fraction of a step so that a whole carriage position centres it.
        qoremu::VirtualCameraOptions o = Emulator().cameraOptions();
        const auto cam = Emulator().camera();
        const qoremu::BoardHole& h = cam->board().holes().front();
        const QPointF bed = cam->boardToBed(QPointF(h.x, h.y));
        const QPointF centre = bed + QPointF(o.offsetX, o.offsetY);
        o.boardX -= centre.x() - std::round(centre.x());
        o.boardY -= centre.y() - std::round(centre.y());
        ASSERT_TRUE(Emulator().setCameraOptions(o));
        holeBed = Emulator().camera()->boardToBed(QPointF(h.x, h.y));
        centred =
            QPoint(int(std::lround(holeBed.x() + o.offsetX)), int(std::lround(holeBed.y() + o.offsetY)));
        ASSERT_TRUE(camera->StartCamera(QStringLiteral("Emulated camera")));
        ASSERT_EQ(camera->View()->Layer(0).Bitmap.size(), QSize(1280, 720));
        // Pixel-exact pointer positions: one screen pixel a frame pixel.
        camera->View()->SetAutoFit(false);
        camera->View()->SetZoom(100);
        // The operator's settings for these holes (0.8 mm: about 87 px in radius).
        Control<QSlider>(*form, "tbCamSensThreshold")->setValue(30);
        Control<QSlider>(*form, "tbCamSensMinR")->setValue(60);
        Control<QSlider>(*form, "tbCamSensMaxR")->setValue(120);
    }
    void TearDown() override {
        if (form)
            CloseMainWindow(form);
    }
    qoremu::VirtualController& Emulator() { return form->EmulatorDevice()->Controller(); }
    void GoTo(QPoint p) {
        form->CalibrationController()->GoTo(p.x(), p.y());
        ASSERT_TRUE(WaitFor([&] { return Carriage(Emulator()) == p; }, 20000));
        // The program's coordinates settle too, as the operator sees them before going on.
        ASSERT_TRUE(WaitFor([&] { return form->CalibrationController()->CameraPosition() == p; }, 20000));
        ASSERT_NO_FATAL_FAILURE(NextFrames(3));
    }
    void NextFrames(int n) {
        const int shown = camera->FramesShown();
        ASSERT_TRUE(WaitFor([&] { return camera->FramesShown() >= shown + n; }, 20000));
    }
    // The hole as the camera really sees it now: its distance from the centre of the camera's frame.
    double TrueOffCentre() {
        const QPoint c = Carriage(Emulator());
        const QPointF p = Emulator().camera()->bedToImage(holeBed, c.x(), c.y(), 1280, 720);
        return std::hypot(p.x() - 640.0, p.y() - 360.0);
    }
    // The hole in the shown frame, found as the operator's eye would (the circle search, in a narrow
    // band of radii around the hole's).
    QPoint ShownHole() {
        QPoint p(-1, -1);
        const bool found = HoughFindHole(camera->View()->Layer(0).Bitmap, {7, 30, 60, 120}, p);
        if (!found)
            camera->View()->Layer(0).Bitmap.save(QStringLiteral("/tmp/holes_frame.png"));
        EXPECT_TRUE(found);
        return p;
    }
    QPoint Screen(QPoint pixel) {
        return camera->View()->BitmapToScreen(QPointF(pixel) + QPointF(0.5, 0.5)).toPoint();
    }
    QWidget* Viewport() { return camera->View()->viewport(); }
    void Train() {
        // Rotation 0, the default mirrors; the hole starts up-left of the centre and ends down-right.
        ASSERT_NO_FATAL_FAILURE(GoTo(centred + QPoint(30, 18)));
        Control<QAbstractButton>(*form, "CheckBoxcbEnableTraining")->setChecked(true);
        const QPoint a = ShownHole();
        QTest::mousePress(Viewport(), Qt::RightButton, {}, Screen(a));
        ASSERT_NO_FATAL_FAILURE(GoTo(centred + QPoint(-30, -18)));
        const QPoint b = ShownHole();
        QTest::mouseMove(Viewport(), Screen(b));
        QTest::mouseRelease(Viewport(), Qt::RightButton, {}, Screen(b));
        const QString text = CloseMessageWindow(*form, 10000);
        EXPECT_TRUE(text.contains(LangText(QStringLiteral("Training_completed")))) << text.toStdString();
    }

    THome home;
    TOperator op;
    std::unique_ptr<TForm1> form;
    TCameraController* camera = nullptr;
    THoleDetectionController* holes = nullptr;
    TTrainingController* training = nullptr;
    QPointF holeBed;
    QPoint centred; // carriage position that puts the hole under the camera centre
};

} // namespace

TEST_F(HubVision, TrainingByDraggingAHoleMeasuresTheCameraScaleAndAutoCentreCentresItInEveryView) {
    ASSERT_NO_FATAL_FAILURE(Train());
    const qoremu::VirtualCameraOptions o = Emulator().cameraOptions();
    // In the camera's own axes a carriage step to +X moves the picture by 1/scale pixels to -X.
    const TCameraMachineMap& m = form->CameraMap;
    SCOPED_TRACE(testing::Message() << "camera " << m.CameraA.x() << "," << m.CameraA.y() << " -> "
                                    << m.CameraB.x() << "," << m.CameraB.y() << " machine " << m.MachineA.x()
                                    << "," << m.MachineA.y() << " -> " << m.MachineB.x() << ","
                                    << m.MachineB.y());
    EXPECT_NEAR(form->CameraMap.ScaleX, -o.stepsPerPixelX, 0.02 * o.stepsPerPixelX);
    EXPECT_NEAR(form->CameraMap.ScaleY, -o.stepsPerPixelY, 0.02 * o.stepsPerPixelY);
    EXPECT_FALSE(Control<QAbstractButton>(*form, "CheckBoxcbEnableTraining")->isChecked());

    auto* rotate = Control<QComboBox>(*form, "CBCamRotate");
    auto* mirrorH = Control<QAbstractButton>(*form, "CBRotateH");
    auto* mirrorV = Control<QAbstractButton>(*form, "CBRotateV");
    auto* button = Control<QAbstractButton>(*form, "btnSnapToCameraCenter");
    const QPoint starts[] = {{15, -10}, {-20, 8}, {-9, -19}, {22, 13}};
    int started = 0;
    for (int rotation = 0; rotation < 4; ++rotation)
        for (bool mirrors : {true, false}) {
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << " mirrors " << mirrors);
            rotate->setCurrentIndex(rotation);
            mirrorH->setChecked(mirrors);
            mirrorV->setChecked(mirrors);
            ASSERT_NO_FATAL_FAILURE(GoTo(centred + starts[started++ % 4]));
            const double before = TrueOffCentre();
            ASSERT_GE(before, 100.0);
            ASSERT_LE(before, 200.0);
            for (int press = 0; press < 2 && TrueOffCentre() > 2.0; ++press) {
                QPoint target;
                const QMetaObject::Connection c = QObject::connect(holes, &THoleDetectionController::Centred,
                                                                   [&](QPoint t) { target = t; });
                button->click();
                QObject::disconnect(c);
                ASSERT_NE(target, QPoint()) << "no hole found";
                ASSERT_NO_FATAL_FAILURE(GoTo(target));
            }
            EXPECT_LE(TrueOffCentre(), 2.0)
                << "carriage " << Carriage(Emulator()).x() << "," << Carriage(Emulator()).y();
            EXPECT_TRUE(
                form->findChild<QLabel*>("StatusPanelVideoInfo")->text().contains(QStringLiteral("X=")));
        }
}

TEST_F(HubVision, ContinuousRightDragFollowsThePointerAndTheNeuralPageNeverMoves) {
    Control<QLineEdit>(*form, "EditSightScaleX")
        ->setText(QString::number(-Emulator().cameraOptions().stepsPerPixelX));
    Control<QLineEdit>(*form, "EditSightScaleY")
        ->setText(QString::number(-Emulator().cameraOptions().stepsPerPixelY));
    Control<QAbstractButton>(*form, "CheckBoxLiveTracking")->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(GoTo(centred));
    // Hold the right button on the hole and carry the pointer away: the carriage follows while the
    // button is still down, every 100 ms, so that the hole stays under the pointer.
    const QPoint a = ShownHole();
    QTest::mousePress(Viewport(), Qt::RightButton, {}, Screen(a));
    for (const QPoint d : {QPoint(130, 0), QPoint(130, -90)}) {
        QTest::mouseMove(Viewport(), Screen(a + d));
        ASSERT_TRUE(
            WaitFor([&] { return Carriage(Emulator()) != centred && training->RightDragActive(); }, 5000));
        QTest::qWait(400); // a few ticks: the carriage settles on the pointer
        ASSERT_NO_FATAL_FAILURE(NextFrames(3));
        const QPoint shown = ShownHole();
        EXPECT_LE(std::hypot(shown.x() - (a + d).x(), shown.y() - (a + d).y()), 8.0) // one step is ~8 px
            << shown.x() << "," << shown.y();
    }
    QTest::mouseRelease(Viewport(), Qt::RightButton, {}, Screen(a + QPoint(130, -90)));
    EXPECT_FALSE(training->RightDragActive());

    // The program moved the carriage: on the editing page the print view's position cursor follows it.
    ShowPrintPage(*form, "TSPrintEditing");
    const QPoint now = Carriage(Emulator());
    ASSERT_TRUE(WaitFor(
        [&] {
            return form->MarkerSet.CursorCurrentEnabled &&
                   form->MarkerSet.Current.X == form->MarkerSet.GetBitmapX(now.x()) &&
                   form->MarkerSet.Current.Y == form->MarkerSet.GetBitmapY(now.y());
        },
        5000));

    // The neural page with the delivered library: its text after a model is chosen, no motion, no
    // boxes from the periodic search (on by default).
    ASSERT_NO_FATAL_FAILURE(GoTo(centred + QPoint(15, -10)));
    Control<QTabWidget>(*form, "pcCVMethod")->setCurrentIndex(1);
    QDir(ProgramDir()).mkpath(QStringLiteral("ZavAdezuvid"));
    QFile model(ProgramPath(QStringLiteral("ZavAdezuvid/ZavAdezuvid_v1.onnx")));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.close();
    auto* path = Control<QLineEdit>(*form, "edtCVNeuralPath");
    path->setText(QString());
    path->setText(QStringLiteral("ZavAdezuvid\\ZavAdezuvid_v1.onnx"));
    EXPECT_EQ(Control<QLabel>(*form, "spSkinStatusPanel3")->text(),
              QStringLiteral("STUB: Logic disabled. Pure DLL mode."));
    ASSERT_TRUE(Control<QAbstractButton>(*form, "chkCVUseNeural")->isChecked());
    const int searches = holes->SearchesEnded();
    const QPoint still = Carriage(Emulator());
    Control<QAbstractButton>(*form, "btnSnapToCameraCenter")->click();
    ASSERT_TRUE(WaitFor([&] { return holes->SearchesEnded() >= searches + 2; }, 10000));
    EXPECT_EQ(Carriage(Emulator()), still);
    EXPECT_EQ(holes->FoundCount(), 0);
    EXPECT_FALSE(holes->DetectionsShown());
}
