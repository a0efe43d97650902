// The camera panel with "Подключение через Python Bridge": lists, start and stop through the real
// bridge server, the start refusals, and a broken answer falling back to the system's capture.
#include "../app/camera/CameraRig.h"
#include "BridgeRig.h"
#include "camera/CameraBridge.h"
#include "shell/LangFormat.h"
#include "shell/NativeSplash.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

using namespace qortest;

namespace {

qor::TCameraBridgeTimings quick() {
    qor::TCameraBridgeTimings t;
    t.StopWaitMs = 5;
    t.CommandConnectMs = 500;
    t.VideoConnectMs = 500;
    return t;
}

// The camera rig with a bridge client on `port`, wired as the main window wires it.
struct TBridgePanel : TCameraRig {
    explicit TBridgePanel(int port) {
        bridge = std::make_unique<qor::TCameraBridge>(nullptr, QStringLiteral("127.0.0.1"), port, quick());
        ctl->AttachBridge(bridge.get());
    }
    ~TBridgePanel() {
        ctl->DetachBridge();
        bridge.reset();
    }
    std::unique_ptr<qor::TCameraBridge> bridge;
};

} // namespace

TEST(BridgePanel, ListsFromTheBridgeThenVideoOfTheChosenSizeAndStop) {
    TRealBridge server;
    TBridgePanel rig(server.Port());
    ASSERT_TRUE(rig.P()->CBUsePythonBridge->isChecked()); // the default
    rig.ctl->SettingsLoaded(1, 0);
    // Start-up and the settings each ask for the cameras, and each answer for the resolutions.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.P()->CoBCameraResolution->count() == 3; }, 5000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return qor::TNativeSplash::Status() == qor::LangText("Bridge_ready"); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(rig.P()->CoBCamera->count(), 2);
    EXPECT_EQ(rig.P()->CoBCamera->currentText(), "Pattern B");
    EXPECT_EQ(rig.P()->CoBCameraResolution->currentIndex(), 0);
    EXPECT_EQ(qor::TNativeSplash::Status(), qor::LangText("Bridge_ready"));
    ASSERT_TRUE(rig.P()->CBVideoStartStop->isEnabled());
    rig.P()->CBVideoStartStop->setChecked(true);
    EXPECT_EQ(rig.P()->spSkinStatusPanel1->text(), qor::LangFormat("Bridge_resolution", {320, 240}));
    EXPECT_FALSE(rig.P()->CBUsePythonBridge->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.ctl->FramesShown() >= 3; }, 5000));
    EXPECT_EQ(server.source.Camera, 1);
    EXPECT_EQ(rig.View()->Layer(0).Bitmap.size(), QSize(320, 240));
    EXPECT_EQ(rig.View()->Layer(1).Bitmap.size(), QSize(320, 240)); // overlays follow the frame
    rig.P()->CBVideoStartStop->setChecked(false);
    EXPECT_FALSE(rig.ctl->VideoRunning());
    EXPECT_EQ(rig.P()->spSkinStatusPanel1->text(), qor::LangText("Video_Stopped"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.source.Stops.load() == 1; }, 3000));
    const int shown = rig.ctl->FramesShown();
    QTest::qWait(150);
    EXPECT_EQ(rig.ctl->FramesShown(), shown);
}

TEST(BridgePanel, VideoRefusedBeforeTheListsArrive) {
    TScriptedServer server;
    server.On("/cameras", [&](const httplib::Request&, httplib::Response& res) {
        server.Hold(400); // the list comes late
        res.set_content(R"({"cameras":[{"index":5,"name":"Late","device":"d"}]})", "application/json");
    });
    server.On("/resolutions", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"resolutions":[{"width":64,"height":48,"fps":30,"label":"tiny"}]})",
                        "application/json");
    });
    server.Json("/ping", R"({"status":"ok"})");
    server.Json("/stop", R"({"ok":true})");
    server.Json("/master", R"({"ok":true})");
    server.Start();
    TBridgePanel rig(server.port);
    rig.ctl->SettingsLoaded(0, 0);
    // No camera list yet.
    rig.P()->CBVideoStartStop->setEnabled(true);
    rig.P()->CBVideoStartStop->setChecked(true);
    EXPECT_FALSE(rig.P()->CBVideoStartStop->isChecked());
    EXPECT_EQ(qor::TNativeSplash::Status(), qor::LangText("Bridge_cameras_not_loaded"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Hits("/resolutions") == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.P()->CoBCameraResolution->count() == 1; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(server.lastCam, "5"); // the bridge's own camera number
    // Resolutions of a camera that is not cached: asked for, and the switch stays off.
    rig.bridge->GetResolutions(9); // the cache now holds camera 9
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Hits("/resolutions") == 3; }, 3000));
    QTest::qWait(100);
    rig.P()->CBVideoStartStop->setChecked(true);
    EXPECT_FALSE(rig.P()->CBVideoStartStop->isChecked());
    EXPECT_FALSE(rig.ctl->VideoRunning());
    EXPECT_EQ(rig.P()->spSkinStatusPanel1->text(), qor::LangText("Bridge_requesting_resolutions"));
}

TEST(BridgePanel, AStringCameraIndexFallsBackToTheSystemCapture) {
    TScriptedServer server;
    server.Json("/cameras", R"({"cameras":[{"index":"0","name":"Cam","device":"d"}]})");
    server.Json("/ping", R"({"status":"ok"})");
    server.Json("/stop", R"({"ok":true})");
    server.Json("/master", R"({"ok":true})");
    server.Start();
    TBridgePanel rig(server.port);
    rig.ctl->SettingsLoaded(0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.P()->CBUsePythonBridge->isChecked(); }, 5000));
    EXPECT_FALSE(rig.ctl->UsesBridge());
    EXPECT_EQ(qor::TNativeSplash::Status(), qor::LangText("Bridge_system_capture_active"));
    // The system's list: the generated camera with its formats; its video runs as before.
    EXPECT_EQ(rig.P()->CoBCamera->currentText(), "Emulated camera");
    EXPECT_EQ(rig.P()->CoBCameraResolution->currentIndex(), 1);
    rig.P()->CBVideoStartStop->setChecked(true);
    rig.Frame();
    EXPECT_EQ(rig.ctl->FramesShown(), 1);
    EXPECT_EQ(rig.View()->Layer(0).Bitmap.size(), QSize(1280, 720));
    // Late errors of the dead bridge leave that video alone.
    QTest::qWait(300);
    EXPECT_TRUE(rig.ctl->VideoRunning());
}

TEST(BridgePanel, APrintPausesBridgeFramesWithoutStoppingTheServer) {
    TRealBridge server;
    TBridgePanel rig(server.Port());
    rig.ctl->SettingsLoaded(0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.P()->CoBCameraResolution->count() == 3; }, 5000));
    QTest::qWait(200); // both start-up camera answers are in
    rig.P()->CBVideoStartStop->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.ctl->FramesShown() >= 2; }, 5000));
    const int stops = server.source.Stops.load();
    rig.ctl->PauseBridge();
    QTest::qWait(80);
    const int shown = rig.ctl->FramesShown();
    QTest::qWait(250);
    EXPECT_EQ(rig.ctl->FramesShown(), shown);
    EXPECT_EQ(server.source.Stops.load(), stops);
    rig.ctl->ResumeBridge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.ctl->FramesShown() >= shown + 2; }, 5000));
}

// The bridge dies while video runs: the frame left on the view is marked stale within about a second,
// then the lost bridge is said in the status bar and the panel falls back to the system's capture.
TEST(BridgePanel, ABridgeThatDiesMidVideoIsMarkedStaleThenLostWithTheFallBack) {
    auto server = std::make_unique<TRealBridge>();
    TBridgePanel rig(server->Port());
    rig.ctl->SettingsLoaded(0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.P()->CoBCameraResolution->count() == 3; }, 5000));
    QTest::qWait(100);
    rig.P()->CBVideoStartStop->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.ctl->FramesShown() >= 3; }, 5000));
    EXPECT_FALSE(rig.ctl->FrameMarkedStale());
    server.reset();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.ctl->FrameMarkedStale(); }, 3000));
    EXPECT_LT(clock.elapsed(), 1800);
    EXPECT_EQ(rig.View()->findChild<QLabel*>("LabelStaleFrame")->text(), qor::LangText("Bridge_frame_stale"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.P()->CBUsePythonBridge->isChecked(); }, 8000))
        << "the lost bridge falls back to the system's capture";
    EXPECT_EQ(rig.P()->spSkinStatusPanel1->text(), qor::LangText("Bridge_lost"));
    EXPECT_FALSE(rig.ctl->VideoRunning());
    QTest::qWait(500);
    EXPECT_FALSE(rig.ctl->FrameMarkedStale());
    EXPECT_EQ(rig.P()->spSkinStatusPanel1->text(), qor::LangText("Bridge_lost")) << "not overwritten";
}
