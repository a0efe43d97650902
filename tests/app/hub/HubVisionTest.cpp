// Hole detection and training in the main window started as `QOR --emulator`, on the emulated
// machine's camera whose true scale and board placement are known: a training round by right-dragging
// a drilled hole, "Авто центр" bringing a hole under the frame centre for every rotation and mirror
// setting of the view, the continuous right-button drag, and the neural page: with a damaged model
// file, and with the model that ships centring the camera on the hole and boxing it.
#include "VisionRig.h"

#include "shell/IniFile.h"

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
    // In the camera's own axes (turned by half a turn against the bed) a carriage step to +X moves
    // the picture by 1/scale pixels to +X, a step to +Y by as many to -Y.
    const TCameraMachineMap& m = form->CameraMap;
    SCOPED_TRACE(testing::Message() << "camera " << m.CameraA.x() << "," << m.CameraA.y() << " -> "
                                    << m.CameraB.x() << "," << m.CameraB.y() << " machine " << m.MachineA.x()
                                    << "," << m.MachineA.y() << " -> " << m.MachineB.x() << ","
                                    << m.MachineB.y());
    EXPECT_NEAR(form->CameraMap.ScaleX, o.stepsPerPixelX, 0.02 * o.stepsPerPixelX);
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
            ASSERT_NO_FATAL_FAILURE(GoTo(centred + starts[started++ % 4]));
            const double before = TrueOffCentre();
            ASSERT_GE(before, 100.0);
            ASSERT_LE(before, 200.0);
            ASSERT_NO_FATAL_FAILURE(AutoCentre());
            EXPECT_TRUE(
                form->findChild<QLabel*>("StatusPanelVideoInfo")->text().contains(QStringLiteral("X=")));
        }
}

TEST_F(HubVision, ContinuousRightDragFollowsThePointerAndTheNeuralPageNeverMoves) {
    Control<QLineEdit>(*form, "EditSightScaleX")
        ->setText(QString::number(Emulator().cameraOptions().stepsPerPixelX));
    Control<QLineEdit>(*form, "EditSightScaleY")
        ->setText(QString::number(-Emulator().cameraOptions().stepsPerPixelY));
    ASSERT_NO_FATAL_FAILURE(GoTo(centred));
    // Hold the right button on the hole and carry the pointer away: the carriage follows while the
    // button is still down, every 100 ms, so that the hole stays under the pointer.
    ASSERT_NO_FATAL_FAILURE(FollowHole({QPoint(130, 0), QPoint(130, -90)}));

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

namespace {
// The program folder of an operator of the earlier program: a "settings_train.ini" written after a
// training round on this camera at the default mirrors, its scales in the axes of the shown frame
// (both mirrored against the camera's own: the bed with +X to the right and +Y up, so negative in X
// and positive in Y), the selected name repeated in another letter case, and a second profile whose
// name holds "=".
class HubVisionStoredProfile : public TVisionRig {
protected:
    void BeforeStart() override {
        const qoremu::VirtualCameraOptions o; // the emulator's camera as it starts
        QFile f(home.Dir.filePath(QStringLiteral("settings_train.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("[Profiles]\r\nCount=3\r\n0=a=b\r\n1=plate\r\n2=Plate\r\nCurrentProfile=PLATE\r\n"
                           "[a=b]\r\nScaleX=1\r\nScaleY=2\r\n[plate]\r\nScaleX=%1\r\nScaleY=%2\r\n")
                .arg(TIniFile::FormatFloat(-o.stepsPerPixelX), TIniFile::FormatFloat(o.stepsPerPixelY))
                .toUtf8());
    }
};
} // namespace

TEST_F(HubVisionStoredProfile, AProfileOfTheEarlierProgramDrivesTheCarriageTheRightWayInEveryUse) {
    ASSERT_EQ(Emulator().cameraOptions().stepsPerPixelX, qoremu::VirtualCameraOptions().stepsPerPixelX);
    auto* box = Control<QComboBox>(*form, "CBoxProfileTrain");
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("a=b"));
    ASSERT_EQ(box->currentText(), QStringLiteral("plate"));
    ASSERT_LT(form->CameraMap.ScaleX, 0.0);
    ASSERT_GT(form->CameraMap.ScaleY, 0.0);

    // "Авто центр" brings the hole under the centre, from either side.
    for (const QPoint start : {QPoint(15, -10), QPoint(-20, 8)}) {
        ASSERT_NO_FATAL_FAILURE(GoTo(centred + start));
        ASSERT_GE(TrueOffCentre(), 100.0);
        ASSERT_NO_FATAL_FAILURE(AutoCentre());
    }
    // The profile now says which view its scales hold in, the scales themselves as they were.
    {
        TIniFile ini(home.Dir.filePath(QStringLiteral("settings_train.ini")));
        ASSERT_TRUE(ini.Load());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("plate"), QStringLiteral("ScaleMirrorH"), -1), 1);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("plate"), QStringLiteral("ScaleMirrorV"), -1), 1);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("plate"), QStringLiteral("ScaleRotation"), -1), 0);
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("plate"), QStringLiteral("ScaleX"), 0),
                         -qoremu::VirtualCameraOptions().stepsPerPixelX);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Profiles"), QStringLiteral("0"), QString()),
                  QStringLiteral("a=b"));
    }

    // A right-drag released elsewhere: the carriage brings the hole to the release point.
    ASSERT_NO_FATAL_FAILURE(GoTo(centred));
    const QPoint a = ShownHole(), b = a + QPoint(-120, 80);
    QTest::mousePress(Viewport(), Qt::RightButton, {}, Screen(a));
    QTest::mouseMove(Viewport(), Screen(b));
    QTest::mouseRelease(Viewport(), Qt::RightButton, {}, Screen(b));
    ASSERT_NE(training->Map().ResultMachine, centred);
    ASSERT_NO_FATAL_FAILURE(GoTo(training->Map().ResultMachine));
    const QPoint shown = ShownHole();
    EXPECT_LE(std::hypot(shown.x() - b.x(), shown.y() - b.y()), 8.0) << shown.x() << "," << shown.y();

    // Live following.
    ASSERT_NO_FATAL_FAILURE(GoTo(centred));
    ASSERT_NO_FATAL_FAILURE(FollowHole({QPoint(-130, 0), QPoint(-130, 90)}));

    // Turning and mirroring the view afterwards leaves the scales driving the carriage the same way.
    Control<QAbstractButton>(*form, "CBRotateH")->setChecked(false);
    Control<QComboBox>(*form, "CBCamRotate")->setCurrentIndex(1);
    ASSERT_NO_FATAL_FAILURE(GoTo(centred + QPoint(15, -10)));
    ASSERT_NO_FATAL_FAILURE(AutoCentre());

    // The other profile is there to be chosen, with its own scales.
    box->setCurrentIndex(0);
    EXPECT_EQ(Control<QLineEdit>(*form, "EditSightScaleY")->text(), TIniFile::FormatFloat(2));
}
