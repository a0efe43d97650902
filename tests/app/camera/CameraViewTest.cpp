// The camera panel as the operator uses it: camera and resolution lists, video on and off, frames
// turned and shown under the sight, device removal and arrival, and pictures that cannot be shown.
#include "CameraRig.h"
#include "camera/CameraBridge.h"
#include "shell/LangFormat.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace qortest;

namespace {

QString writeSight(const QTemporaryDir& dir, const char* name = "sight.png") {
    const QImage picture = CrossPicture(64, 48);
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(picture.save(path));
    return path;
}

} // namespace

TEST(CameraList, WithoutACameraTheSwitchIsOffAndTheSightIsThePlaceholder) {
    TCameraRig rig;
    writeSight(rig.dir);
    rig.S()->ECameraSight1->setText("sight.png"); // relative to the program folder
    rig.device->SetPresent(false);
    rig.ctl->SettingsLoaded(0, 4);
    EXPECT_EQ(rig.P()->CoBCamera->count(), 0);
    EXPECT_EQ(rig.P()->CoBCamera->currentIndex(), -1);
    EXPECT_EQ(rig.P()->CoBCameraResolution->count(), 0);
    EXPECT_FALSE(rig.P()->CBVideoStartStop->isEnabled());
    EXPECT_TRUE(rig.ctl->CameraListReady());
    // Layer 0 holds the sight picture at the view's size, its background faint.
    const TImageLayer& base = rig.View()->Layer(0);
    ASSERT_FALSE(base.Bitmap.isNull());
    EXPECT_EQ(base.Bitmap.size(), rig.View()->viewport()->size());
    ASSERT_TRUE(base.HasAlpha());
    EXPECT_EQ(qGray(base.Alpha.pixel(2, 2)), 32);
    const QPoint centre(base.Bitmap.width() / 2, base.Bitmap.height() / 2);
    EXPECT_EQ(qGray(base.Alpha.pixel(centre)), 255);
    EXPECT_EQ(QColor(base.Bitmap.pixel(centre)).red(), 255);
    EXPECT_EQ(rig.View()->LayersCount(), 3);
    EXPECT_EQ(rig.P()->spSkinStatusPanel1->text(), qor::LangText("Video_Stopped"));
}

// A stored format the camera does not have (a fresh program folder stores 4) gives way to the camera's
// largest one, so that the video switch works at once.
TEST(CameraList, SavedResolutionIndexMustExistOnTheCamera) {
    struct Case {
        int saved;
        int selected;
        bool enabled;
    };
    for (const Case& c : {Case{4, 3, true}, Case{3, 3, true}, Case{0, 0, true}, Case{-1, 3, true}}) {
        TCameraRig rig(Formats({{320, 240}, {640, 480}, {800, 600}, {1280, 720}}));
        rig.ctl->SettingsLoaded(0, c.saved);
        EXPECT_EQ(rig.P()->CoBCamera->currentIndex(), 0) << c.saved;
        EXPECT_EQ(rig.P()->CoBCamera->currentText(), "Emulated camera");
        ASSERT_EQ(rig.P()->CoBCameraResolution->count(), 4);
        EXPECT_EQ(rig.P()->CoBCameraResolution->itemText(3), "Resolution 1280 x 720 30.0 fps RGB24");
        EXPECT_EQ(rig.P()->CoBCameraResolution->currentIndex(), c.selected) << c.saved;
        EXPECT_EQ(rig.P()->CBVideoStartStop->isEnabled(), c.enabled) << c.saved;
        EXPECT_EQ(rig.ctl->SelectedResolutionIndex(), c.selected) << c.saved;
    }
}

TEST(CameraVideo, StartShowsFramesUnderTheSightAndStopSaysSo) {
    TCameraRig rig;
    rig.Start(0, 1);
    EXPECT_TRUE(rig.ctl->VideoRunning());
    EXPECT_FALSE(rig.P()->CoBCamera->isEnabled());
    EXPECT_FALSE(rig.P()->CoBCameraResolution->isEnabled());
    EXPECT_EQ(rig.P()->spSkinStatusPanel1->text(), qor::LangFormat("Resolution_Cap", {1280, 720}));
    rig.Frame();
    EXPECT_EQ(rig.ctl->FramesShown(), 1);
    const TImageLayer& base = rig.View()->Layer(0);
    EXPECT_EQ(base.Bitmap.size(), QSize(1280, 720));
    EXPECT_FALSE(base.HasAlpha());
    // Both mirrors are on by default: the red quarter is bottom-right.
    EXPECT_EQ(QColor(base.Bitmap.pixel(1270, 710)).red(), 255);
    EXPECT_EQ(QColor(base.Bitmap.pixel(10, 10)).blue(), 255);
    // The sight is drawn in layer 2 at the frame size, transparent away from it.
    const TImageLayer& overlay = rig.View()->Layer(2);
    EXPECT_TRUE(overlay.Visible);
    EXPECT_EQ(overlay.Bitmap.size(), QSize(1280, 720));
    EXPECT_GT(qGray(overlay.Alpha.pixel(640, 10)), 0); // the vertical crosshair
    EXPECT_EQ(qGray(overlay.Alpha.pixel(100, 100)), 0);
    // Switching the sight off hides the layer.
    rig.S()->CBShowSight->setChecked(false);
    EXPECT_FALSE(rig.View()->Layer(2).Visible);

    rig.P()->CBVideoStartStop->setChecked(false);
    EXPECT_FALSE(rig.ctl->VideoRunning());
    EXPECT_FALSE(rig.device->Running());
    EXPECT_TRUE(rig.P()->CoBCamera->isEnabled());
    EXPECT_EQ(rig.P()->spSkinStatusPanel1->text(), qor::LangText("Video_Stopped"));
    rig.Frame();
    EXPECT_EQ(rig.ctl->FramesShown(), 1);
}

TEST(CameraVideo, RotationSwapsTheSizeAndResizesTheOverlaysOnTheNextFrame) {
    TCameraRig rig;
    writeSight(rig.dir);
    rig.S()->ECameraSight1->setText(rig.dir.filePath("sight.png"));
    rig.Start(0, 0);
    rig.Frame();
    EXPECT_EQ(rig.View()->Layer(1).Bitmap.size(), QSize(640, 480));
    EXPECT_EQ(rig.View()->Layer(2).Bitmap.size(), QSize(640, 480));
    rig.P()->CBCamRotate->setCurrentIndex(1);
    EXPECT_EQ(rig.View()->Layer(1).Bitmap.size(), QSize(640, 480)); // not before the frame
    rig.Frame();
    EXPECT_EQ(rig.View()->Layer(0).Bitmap.size(), QSize(480, 640));
    const TImageLayer& sight = rig.View()->Layer(1);
    EXPECT_EQ(sight.Bitmap.size(), QSize(480, 640));
    ASSERT_TRUE(sight.HasAlpha());
    // The sight picture was reloaded at the new size: its cross on the centre lines, background clear.
    EXPECT_EQ(qGray(sight.Alpha.pixel(240, 10)), 255);
    EXPECT_EQ(qGray(sight.Alpha.pixel(100, 100)), 0);
    EXPECT_EQ(rig.View()->Layer(2).Bitmap.size(), QSize(480, 640));
    EXPECT_EQ(rig.View()->Layer(2).PosX, 0);
}

TEST(CameraVideo, MirrorSettingsTurnTheShownFrame) {
    TCameraRig rig;
    rig.P()->CBRotateH->setChecked(false);
    rig.P()->CBRotateV->setChecked(false);
    rig.P()->CBCamRotate->setCurrentIndex(3);
    rig.Start(0, 0);
    rig.Frame();
    const QImage& shown = rig.View()->Layer(0).Bitmap;
    ASSERT_EQ(shown.size(), QSize(480, 640));
    // 270° clockwise: the top-left quarter goes to the bottom-left.
    EXPECT_EQ(QColor(shown.pixel(5, 635)).red(), 255);
    EXPECT_EQ(QColor(shown.pixel(475, 5)).blue(), 255);
}

namespace {
// A device whose next frame announces itself while the previous one is being taken, as a frame does
// that arrives while a handler pumps messages.
class TEagerCapture : public qor::TCaptureBackend {
public:
    QStringList Devices() override { return {QStringLiteral("eager")}; }
    QList<qor::TCaptureFormat> Formats(int) override { return qortest::Formats({{64, 48}}); }
    bool Start(int, int) override { return FRunning = true; }
    void Stop() override { FRunning = false; }
    bool Running() const override { return FRunning; }
    bool TakeFrame(QImage& frame) override {
        frame = QImage(64, 48, QImage::Format_RGB888);
        frame.fill(Qt::green);
        emit FrameReady(); // arrives while this frame is still being put on screen
        return true;
    }
    void Announce() { emit FrameReady(); }
    bool FRunning = false;
};
} // namespace

TEST(CameraVideo, FramesArrivingWhileOneIsShownAreDropped) {
    TCameraRig rig;
    auto* eagerDevice = new TEagerCapture;
    eagerDevice->setParent(&rig.devices); // outlives the controller
    TEagerCapture& eager = *eagerDevice;
    rig.devices.Add(eagerDevice);
    rig.ctl->SettingsLoaded(1, 0); // the second device of the list
    rig.P()->CBVideoStartStop->setChecked(true);
    ASSERT_TRUE(eager.Running());
    eager.Announce();
    EXPECT_EQ(rig.ctl->FramesShown(), 1);
    EXPECT_EQ(rig.ctl->FramesDropped(), 1);
    eager.Announce(); // the busy flag was cleared: the next one is shown
    EXPECT_EQ(rig.ctl->FramesShown(), 2);
    EXPECT_EQ(QColor(rig.View()->Layer(0).Bitmap.pixel(1, 1)).green(), 255);
}

TEST(CameraDevices, UnplugAndReplugWithinASecondGiveOneRescanAndStopVideo) {
    TCameraRig rig;
    rig.Start(0, 0);
    rig.Frame();
    QElapsedTimer clock;
    clock.start();
    rig.device->SetPresent(false); // vanishes mid-stream
    EXPECT_FALSE(rig.P()->CBVideoStartStop->isChecked());
    EXPECT_FALSE(rig.ctl->VideoRunning());
    EXPECT_EQ(rig.P()->spSkinStatusPanel1->text(), qor::LangText("Video_Stopped"));
    QTest::qWait(300);
    rig.device->SetPresent(true);
    EXPECT_EQ(rig.ctl->Rescans(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.ctl->Rescans(), 1, 3000);
    EXPECT_GE(clock.elapsed(), 950); // one second after the first change, not after the last
    EXPECT_LT(clock.elapsed(), 1290);
    QTest::qWait(1500);
    EXPECT_EQ(rig.ctl->Rescans(), 1);
    // The camera is back in the list.
    EXPECT_EQ(rig.P()->CoBCamera->count(), 1);
}

TEST(CameraSight, PicturesThatCannotBeShownAreReportedAndVideoGoesOn) {
    TCameraRig rig;
    QFile text(rig.dir.filePath("broken.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture");
    text.close();
    QImage huge(8000, 6000, QImage::Format_Mono);
    huge.fill(1);
    ASSERT_TRUE(huge.save(rig.dir.filePath("huge.png")));
    rig.Start(0, 0);
    struct Case {
        const char* file;
        const char* id;
    };
    for (const Case& c :
         {Case{"missing.png", "Sight_file_missing"}, Case{"broken.png", "Sight_file_unreadable"},
          Case{"huge.png", "Sight_file_too_large"}}) {
        const int shown = rig.ctl->FramesShown();
        rig.S()->ECameraSight1->setText(QString::fromLatin1(c.file));
        rig.Frame();
        EXPECT_EQ(rig.ctl->FramesShown(), shown + 1) << c.file;
        EXPECT_TRUE(rig.P()->StatusPanelVideoInfo->text().startsWith(qor::LangText(c.id))) << c.file;
        EXPECT_EQ(qGray(rig.View()->Layer(1).Alpha.pixel(10, 10)), 0) << c.file;
    }
    // A good picture after them is shown, and the earlier problem is no longer reported.
    writeSight(rig.dir);
    rig.S()->ECameraSight1->setText("sight.png");
    rig.Frame();
    EXPECT_EQ(qGray(rig.View()->Layer(1).Alpha.pixel(320, 5)), 255);
    EXPECT_EQ(rig.P()->StatusPanelVideoInfo->text(), QString());
}

TEST(CameraSight, SliderChangesRedrawAndAreSaved) {
    TCameraRig rig;
    rig.Start(0, 0);
    rig.Frame();
    rig.S()->TBVideoSghtOpacity->setValue(255);
    EXPECT_EQ(rig.S()->LbVideoSghtOpacity->text(), "100%");
    EXPECT_EQ(qGray(rig.View()->Layer(2).Alpha.pixel(320, 5)), 255);
    rig.S()->TBVideoSghtCount->setValue(0);
    qor::TSightParams saved;
    ASSERT_TRUE(qor::LoadSightSettings(rig.SightIni(), saved));
    EXPECT_EQ(saved.Opacity, 255);
    EXPECT_EQ(saved.Count, 0);
}

TEST(CameraVideo, StartCameraByNamePicksItsLargestFormat) {
    TCameraRig rig;
    rig.ctl->SettingsLoaded(0, 4); // the saved resolution does not exist on this camera
    EXPECT_FALSE(rig.ctl->StartCamera("no such camera"));
    EXPECT_FALSE(rig.ctl->VideoRunning());
    ASSERT_TRUE(rig.ctl->StartCamera("Emulated"));
    EXPECT_TRUE(rig.P()->CBVideoStartStop->isChecked());
    EXPECT_EQ(rig.P()->CoBCameraResolution->currentIndex(), 1);
    rig.Frame();
    EXPECT_EQ(rig.View()->Layer(0).Bitmap.size(), QSize(1280, 720));
}

namespace {
// A system camera that mirrors its frames itself, as the system's capture does.
class TMirroringCapture : public qor::TCaptureBackend {
public:
    QStringList Devices() override { return {QStringLiteral("mirroring")}; }
    QList<qor::TCaptureFormat> Formats(int) override { return qortest::Formats({{64, 48}}); }
    bool Start(int, int) override { return FRunning = true; }
    void Stop() override { FRunning = false; }
    bool Running() const override { return FRunning; }
    bool TakeFrame(QImage& frame) override {
        frame = QImage(64, 48, QImage::Format_RGB888);
        frame.fill(Qt::green);
        return true;
    }
    bool MirrorsFrames() const override { return true; }
    bool FRunning = false;
};
} // namespace

// The orientation that centring, training and the exposure preview map through is the one the shown
// frame got: a capture's own mirroring counts for its frames only, not for the bridge's.
TEST(CameraVideo, OrientationFollowsTheSourceOfTheShownFrames) {
    TCameraRig rig;
    auto* mirroring = new TMirroringCapture;
    mirroring->setParent(&rig.devices);
    rig.devices.Add(mirroring);
    rig.ctl->USBCameraUpdate();
    rig.P()->CBUsePythonBridge->setChecked(false);
    rig.P()->CBRotateH->setChecked(false);
    const int index = rig.P()->CoBCamera->findText(QStringLiteral("mirroring"));
    ASSERT_GE(index, 0);
    rig.Start(index, 0);
    EXPECT_TRUE(rig.ctl->Orientation().MirrorH); // undoes the capture's mirror
    rig.P()->CBVideoStartStop->setChecked(false);

    qor::TCameraBridgeTimings quick;
    quick.CommandConnectMs = quick.VideoConnectMs = 200;
    qor::TCameraBridge bridge(nullptr, QStringLiteral("127.0.0.1"), 1, quick);
    rig.ctl->AttachBridge(&bridge);
    rig.P()->CBUsePythonBridge->setChecked(true);
    EXPECT_FALSE(rig.ctl->Orientation().MirrorH); // bridge frames arrive unmirrored
    rig.ctl->DetachBridge();
}
