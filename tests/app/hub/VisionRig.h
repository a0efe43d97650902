#pragma once
// The main window under `QOR --emulator` with the emulated camera running at 1280 x 720, one pixel of
// the view a frame pixel, light 1 wired, the circle search set for the board's 0.8 mm holes and the
// board shifted so that a whole carriage position centres its first isolated hole; helpers that move
// the carriage, wait for frames, find the hole as the eye would and train the camera scale by
// right-dragging it.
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

namespace hubtest {

using namespace qor;

inline QPoint Carriage(qoremu::VirtualController& vc) {
    QPoint p;
    vc.withModel([&](qoremu::ControllerModel& m) { p = QPoint(int(m.x().position), int(m.y().position)); });
    return p;
}

class TVisionRig : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The controller's pins with light 1 wired, so the camera sees a lit board, and the laser, so
            // that a print exposes the film.
            QFile f(home.Dir.filePath(QStringLiteral("settings_port.ini")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Profiles]\nCount=1\n0=stm32f103c8tx\nCurrentProfile=stm32f103c8tx\n"
                    "[stm32f103c8tx]\nLed1Port=4\nLed1Pin=2\nLaserPwmPort=1\nLaserPwmPin=8\n");
        }
        ASSERT_NO_FATAL_FAILURE(BeforeStart());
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
    // Files of the program folder a test starts with.
    virtual void BeforeStart() {}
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
    // One press of "Авто центр", the carriage sent to the target it gave.
    void PressAutoCentre() {
        QPoint target;
        const QMetaObject::Connection c =
            QObject::connect(holes, &THoleDetectionController::Centred, [&](QPoint t) { target = t; });
        Control<QAbstractButton>(*form, "btnSnapToCameraCenter")->click();
        QObject::disconnect(c);
        ASSERT_NE(target, QPoint()) << "no hole found";
        ASSERT_NO_FATAL_FAILURE(GoTo(target));
    }
    // "Авто центр" pressed until the hole is under the frame centre (at most twice), the carriage
    // following each target.
    void AutoCentre() {
        for (int press = 0; press < 2 && TrueOffCentre() > 2.0; ++press)
            ASSERT_NO_FATAL_FAILURE(PressAutoCentre());
        EXPECT_LE(TrueOffCentre(), 2.0)
            << "carriage " << Carriage(Emulator()).x() << "," << Carriage(Emulator()).y();
    }
    // A right-drag from the hole by each of `moves` in turn with "Постоянный контроль" checked: while
    // the button is held the carriage follows every 100 ms, so that the hole stays under the pointer.
    void FollowHole(std::initializer_list<QPoint> moves) {
        Control<QAbstractButton>(*form, "CheckBoxLiveTracking")->setChecked(true);
        const QPoint start = Carriage(Emulator());
        const QPoint a = ShownHole();
        QTest::mousePress(Viewport(), Qt::RightButton, {}, Screen(a));
        QPoint last = a;
        for (const QPoint d : moves) {
            last = a + d;
            QTest::mouseMove(Viewport(), Screen(last));
            ASSERT_TRUE(
                WaitFor([&] { return Carriage(Emulator()) != start && training->RightDragActive(); }, 5000));
            QTest::qWait(400); // a few ticks: the carriage settles on the pointer
            ASSERT_NO_FATAL_FAILURE(NextFrames(3));
            const QPoint shown = ShownHole();
            EXPECT_LE(std::hypot(shown.x() - last.x(), shown.y() - last.y()), 8.0) // one step is ~8 px
                << shown.x() << "," << shown.y();
        }
        QTest::mouseRelease(Viewport(), Qt::RightButton, {}, Screen(last));
        EXPECT_FALSE(training->RightDragActive());
    }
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

} // namespace hubtest
