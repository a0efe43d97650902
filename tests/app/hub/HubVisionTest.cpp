// Hole detection and training in the main window started as `QOR --emulator`, on the emulated
// machine's camera whose true scale and board placement are known: a training round by right-dragging
// a drilled hole, "Авто центр" bringing a hole under the frame centre for every rotation and mirror
// setting of the view, the continuous right-button drag, and the neural page: with a damaged model
// file, and with the model that ships centring the camera on the hole and boxing it.
#include "VisionRig.h"

#include <QComboBox>
#include <QLineEdit>

using namespace qor;
using namespace hubtest;

namespace {
class HubVision : public TVisionRig {};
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
    const QPoint starts[] = {{15, -10}, {-20, 8}, {-9, -19}, {22, 13}};
    int started = 0;
    for (int rotation = 0; rotation < 4; ++rotation)
        for (bool mirrors : {true, false}) {
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << " mirrors " << mirrors);
            rotate->setCurrentIndex(rotation);
            mirrorH->setChecked(mirrors);
            mirrorV->setChecked(mirrors);
            ASSERT_NO_FATAL_FAILURE(CentreFrom(starts[started++ % 4]));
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

    // The neural page with a damaged (empty) model file: the library says why, and behaves as without
    // a model: no motion, no boxes from the periodic search (on by default).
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
              QStringLiteral("Cannot load model ZavAdezuvid_v1.onnx: not a readable ONNX model. "
                             "STUB: Logic disabled. Pure DLL mode."));
    ASSERT_TRUE(Control<QAbstractButton>(*form, "chkCVUseNeural")->isChecked());
    const int searches = holes->SearchesEnded();
    const QPoint still = Carriage(Emulator());
    Control<QAbstractButton>(*form, "btnSnapToCameraCenter")->click();
    ASSERT_TRUE(WaitFor([&] { return holes->SearchesEnded() >= searches + 2; }, 10000));
    EXPECT_EQ(Carriage(Emulator()), still);
    EXPECT_EQ(holes->FoundCount(), 0);
    EXPECT_FALSE(holes->DetectionsShown());
}

TEST_F(HubVision, NeuralAutoCentreWithTheShippedModelBringsTheHoleUnderTheCentreAndBoxesIt) {
    Control<QLineEdit>(*form, "EditSightScaleX")
        ->setText(QString::number(-Emulator().cameraOptions().stepsPerPixelX));
    Control<QLineEdit>(*form, "EditSightScaleY")
        ->setText(QString::number(-Emulator().cameraOptions().stepsPerPixelY));
    Control<QTabWidget>(*form, "pcCVMethod")->setCurrentIndex(1);
    QDir(ProgramDir()).mkpath(QStringLiteral("ZavAdezuvid"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_MODEL_FILE),
                            ProgramPath(QStringLiteral("ZavAdezuvid/ZavAdezuvid_v1.onnx"))));
    auto* path = Control<QLineEdit>(*form, "edtCVNeuralPath");
    path->setText(QString());
    path->setText(QStringLiteral("ZavAdezuvid\\ZavAdezuvid_v1.onnx"));
    const QString status = Control<QLabel>(*form, "spSkinStatusPanel3")->text();
    EXPECT_EQ(status, QStringLiteral("Model ZavAdezuvid_v1.onnx: input 320 x 192, ready."))
        << status.toStdString();

    for (const QPoint start : {QPoint(15, -10), QPoint(-20, 8), QPoint(22, 13)}) {
        SCOPED_TRACE(testing::Message() << "start " << start.x() << "," << start.y());
        ASSERT_NO_FATAL_FAILURE(CentreFrom(start));
    }
    // The periodic search (on by default) boxes the hole now under the centre.
    ASSERT_TRUE(Control<QAbstractButton>(*form, "chkCVUseNeural")->isChecked());
    const int searches = holes->SearchesEnded();
    ASSERT_TRUE(WaitFor([&] { return holes->SearchesEnded() >= searches + 2; }, 10000));
    ASSERT_GE(holes->FoundCount(), 1);
    EXPECT_TRUE(holes->DetectionsShown());
    const THoleDetection& d = holes->Detections()[0];
    EXPECT_NEAR(d.X, 640.0, 3.0);
    EXPECT_NEAR(d.Y, 360.0, 3.0); // from the bottom of the 720-row frame
}
