// The camera bridge client against the real bridge server and against scripted servers that answer
// wrongly, late, too much or not at all.
#include "camera/CameraBridge.h"
#include "BridgeRig.h"
#include "LoopbackPort.h"
#include "RawHttpServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace qortest;
using qor::TCameraBridge;

namespace {

// Short waits, so that timeouts and watchdog restarts happen within a test's few seconds. HungMs
// (600) lies below CommandReadMs (4000) and VideoReadMs (1500), so a request that stalls meets the
// watchdog before its own read timeout. Fields not set here keep their defaults, such as
// QueuePopMs 200 and FrameGapMs 15. A test that needs another order of limits changes its own
// copy.
qor::TCameraBridgeTimings fast() {
    qor::TCameraBridgeTimings t;
    t.WatchdogMs = 50;
    t.HungMs = 600;
    t.CommandConnectMs = 500;
    t.CommandReadMs = 4000;
    t.VideoConnectMs = 500;
    t.VideoReadMs = 1500;
    t.StopWaitMs = 5;
    return t;
}

// The caller owns the bridge. The tests create it after their server, so it is destroyed first and
// its requests still have a peer while it shuts down.
std::unique_ptr<TCameraBridge> client(int port, qor::TCameraBridgeTimings t = fast()) {
    return std::make_unique<TCameraBridge>(nullptr, QStringLiteral("127.0.0.1"), port, t);
}

// Takes the first argument of each recorded signal, in order of emission. Comparing the whole list
// makes an unexpected extra log line fail a test as well as a missing one.
QStringList logs(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& a : spy)
        out << a[0].toString();
    return out;
}

} // namespace

TEST(CameraBridge, DefaultTimingsAreTheDocumentedOnes) {
    const qor::TCameraBridgeTimings t;
    EXPECT_EQ(t.CommandConnectMs, 5000);
    EXPECT_EQ(t.CommandReadMs, 10000);
    EXPECT_EQ(t.VideoConnectMs, 3000);
    EXPECT_EQ(t.VideoReadMs, 5000);
    EXPECT_EQ(t.WatchdogMs, 2000);
    EXPECT_EQ(t.HungMs, 8000);
    EXPECT_EQ(t.QueuePopMs, 200);
    EXPECT_EQ(t.FrameGapMs, 15);
    TCameraBridge b;
    EXPECT_EQ(b.Host(), "127.0.0.1");
    EXPECT_EQ(b.Port(), 7788);
    // -1 means that no camera is selected; StopCapture must bring the index back to it.
    EXPECT_EQ(b.CurrentCamIndex(), -1);
}

TEST(CameraBridge, ListsStartsDeliversFramesOfTheAskedSizeAndStopsWithTheRealServer) {
    TRealBridge server;
    ASSERT_TRUE(server.ok);
    auto b = client(server.Port());
    QSignalSpy cams(b.get(), &TCameraBridge::OnCameras);
    QSignalSpy res(b.get(), &TCameraBridge::OnResolutions);
    QSignalSpy errors(b.get(), &TCameraBridge::OnError);
    QSignalSpy status(b.get(), &TCameraBridge::OnStatus);
    b->Connect();
    b->GetCameras();
    b->GetResolutions(1);
    // Requests are handled in queue order, so the answer to the last one shows that Connect and
    // GetCameras are done too. That is why the checks below need no waits of their own. qWaitFor
    // also runs the event loop, which queued signals need to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return res.size() == 1; }, 5000));
    EXPECT_TRUE(b->Connected());
    ASSERT_EQ(cams.size(), 1);
    const auto list = cams[0][0].value<qor::TCamInfoArray>();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].Index, 1);
    EXPECT_EQ(list[1].Name, "Pattern B");
    EXPECT_EQ(list[1].Device, "pattern1");
    const auto r = res[0][1].value<qor::TResInfoArray>();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[2].Width, 1280);
    EXPECT_EQ(r[2].Height, 720);
    EXPECT_DOUBLE_EQ(r[2].FPS, 30.0);
    EXPECT_EQ(r[2].Label_, "1280 x 720 30 fps");

    QImage last;
    int frames = 0;
    QObject::connect(b.get(), &TCameraBridge::OnFrame, [&](const QImage& f) {
        // A deep copy, so the picture stays valid after the signal returns, whatever becomes of
        // the buffer behind f.
        last = f.copy();
        ++frames;
    });
    b->StartCapture(1, 320, 240, 30.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 5; }, 5000));
    EXPECT_TRUE(b->Capturing());
    EXPECT_EQ(last.size(), QSize(320, 240));
    EXPECT_EQ(last.format(), QImage::Format_RGB888);
    EXPECT_EQ(server.source.Camera, 1);
    b->GetStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.size() == 1; }, 3000));
    const QJsonObject s = status[0][0].value<QJsonObject>();
    EXPECT_TRUE(s.value("capturing").toBool());
    EXPECT_EQ(s.value("width").toInt(), 320);

    b->StopCapture();
    // The client's own state must change within the call. The server learns of the stop later,
    // hence the wait on Stops below.
    EXPECT_FALSE(b->Capturing());
    EXPECT_EQ(b->CurrentCamIndex(), -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.source.Stops.load() >= 1; }, 3000));
    // Lets a frame already under way arrive before the count is taken. The next 200 ms would hold
    // several frames at 30 fps, so an unchanged count means that delivery has ended.
    QTest::qWait(100);
    const int after = frames;
    QTest::qWait(200);
    EXPECT_EQ(frames, after);
    EXPECT_EQ(errors.size(), 0);
}

TEST(CameraBridge, PingAndStartAnswersAreReadExactly) {
    struct Case {
        const char* ping;
        bool connected;
        const char* start;
        bool capturing;
    };
    // The expectations pin two different readings. The ping needs the exact text "status":"ok": an
    // extra field passes, but a space after the colon or capital letters do not. The start answer
    // is read loosely: true, "TRUE", 1 and "1" count as yes, while false, a missing "ok" and an
    // array count as no.
    const Case cases[] = {
        {R"({"status":"ok"})", true, R"({"ok": true})", true},
        {R"({"status":"ok","x":1})", true, R"({"ok": "TRUE"})", true},
        {R"({"status": "ok"})", false, R"({"ok": 1})", true},
        {R"({"status":"OK"})", false, R"({"ok": false})", false},
        {R"(garbage)", false, R"({"started": true})", false},
        {R"({"status":"ok"})", true, R"({"ok": "1"})", true},
        {R"({"status":"ok"})", true, R"([true])", false},
    };
    for (const Case& c : cases) {
        TScriptedServer server;
        server.Json("/ping", c.ping);
        server.Json("/start", c.start);
        server.Start();
        auto b = client(server.port);
        b->Connect();
        b->StartCapture(0, 640, 480, 30.0);
        b->Connect(); // processed after the start, in queue order
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.Hits("/ping") == 2; }, 3000)) << c.start;
        // The second hit is seen at the server, while the client may still be reading that answer.
        QTest::qWait(30);
        EXPECT_EQ(b->Connected(), c.connected) << c.ping;
        EXPECT_EQ(b->Capturing(), c.capturing) << c.start;
    }
}

TEST(CameraBridge, ShortUnterminatedAndGarbledFramesAreSkipped) {
    const std::string good = JpegOf(200, 100);
    // Starts like a real JPEG and ends with the end marker, so a check of the markers alone would
    // let it through; its length has to count as well.
    std::string tiny = good.substr(0, 97) + "\xFF\xD9"; // 99 bytes, both markers
    ASSERT_EQ(tiny.size(), 99u);
    // Cuts off the last two bytes, where a JPEG carries its end marker FF D9.
    const std::string unterminated = good.substr(0, good.size() - 2);
    std::string garbled = good;
    // Breaks the start marker FF D8 and leaves the length and the end intact.
    garbled[0] = 'x';
    std::atomic<int> n{0};
    TScriptedServer server;
    server.Json("/start", R"({"ok":true})");
    server.On("/frame", [&](const httplib::Request&, httplib::Response& res) {
        // Requests 0 to 2 get the three bad bodies, request 3 the good one and later ones the tiny
        // one again. The counter is atomic because the handler runs on a server thread while the
        // test polls it.
        const int i = n++;
        const std::string& body = i == 0   ? tiny
                                  : i == 1 ? unterminated
                                  : i == 2 ? garbled
                                  : i == 3 ? good
                                           : tiny;
        res.set_content(body, "image/jpeg");
    });
    server.Start();
    auto b = client(server.port);
    QList<QSize> sizes;
    QObject::connect(b.get(), &TCameraBridge::OnFrame, [&](const QImage& f) { sizes << f.size(); });
    b->StartCapture(0, 200, 100, 30.0);
    // Eight requests mean that polling went on after bad frames both before and after the good
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return n >= 8; }, 5000));
    EXPECT_EQ(sizes, QList<QSize>{QSize(200, 100)});
}

TEST(CameraBridge, SizeChangesBeyondTwoPixelsAreLogged) {
    // Against the 1280x720 asked for, 1281x721 is one pixel off and must stay silent, as must the
    // return to 1280x720. 1920x1080 is 640 and 360 pixels off and gives the single log line. All
    // four are still delivered as frames.
    const std::string sizes[] = {JpegOf(1280, 720), JpegOf(1281, 721), JpegOf(1280, 720), JpegOf(1920, 1080)};
    std::atomic<int> n{0};
    TScriptedServer server;
    server.Json("/start", R"({"ok":true})");
    server.On("/frame", [&](const httplib::Request&, httplib::Response& res) {
        const int i = n++;
        // After the four pictures a 409 without a picture follows, so the frame count stays at
        // four.
        if (i < 4)
            res.set_content(sizes[i], "image/jpeg");
        else
            res.status = 409;
    });
    server.Start();
    auto b = client(server.port);
    QSignalSpy log(b.get(), &TCameraBridge::OnLog);
    int frames = 0;
    QObject::connect(b.get(), &TCameraBridge::OnFrame, [&](const QImage&) { ++frames; });
    b->StartCapture(0, 1280, 720, 30.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames == 4; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(logs(log), QStringList{"[Video] Res changed to 1920x1080"});
}

TEST(CameraBridge, AStringCameraIndexIsAFatalError) {
    TScriptedServer server;
    server.Json("/cameras", R"({"cameras":[{"index":"0","name":"Cam","device":"d"}]})");
    server.Start();
    auto b = client(server.port);
    QSignalSpy cams(b.get(), &TCameraBridge::OnCameras);
    QSignalSpy errors(b.get(), &TCameraBridge::OnError);
    b->GetCameras();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 1; }, 3000));
    // The second argument of OnError is the fatal flag, the first the message, which has to name
    // the offending field.
    EXPECT_TRUE(errors[0][1].toBool());
    EXPECT_TRUE(errors[0][0].toString().contains("index")) << errors[0][0].toString().toStdString();
    EXPECT_EQ(cams.size(), 0);
}

TEST(CameraBridge, ListAnswersOfTheWrongShape) {
    struct Case {
        const char* body;
        bool error;
        int delivered; // -1: no event
    };
    // An empty list is a valid answer and is delivered, whereas a missing "cameras" key gives
    // neither event nor error. A value of the wrong type is an error. Inside an entry, a name or
    // device that is no string is turned into its text: 7 becomes "7" and null becomes "null".
    const Case cases[] = {
        {R"({"cameras":[]})", false, 0},
        {R"({"other":1})", false, -1},
        {R"({"cameras":{}})", true, -1},
        {R"({"cameras":[1]})", true, -1},
        {R"({"cameras":[{"index":2,"name":7,"device":null}]})", false, 1},
        {R"(not json)", true, -1}, // reported (and the panel falls back), not taken as an empty list
    };
    for (const Case& c : cases) {
        TScriptedServer server;
        server.Json("/cameras", c.body);
        server.Json("/ping", R"({"status":"ok"})");
        server.Start();
        auto b = client(server.port);
        QSignalSpy cams(b.get(), &TCameraBridge::OnCameras);
        QSignalSpy errors(b.get(), &TCameraBridge::OnError);
        b->GetCameras();
        // Queued behind the list request, so Connected() turning true proves that the list answer
        // has been dealt with, even in the cases that emit nothing.
        b->Connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return b->Connected(); }, 3000)) << c.body;
        QTest::qWait(30);
        EXPECT_EQ(errors.size(), c.error ? 1 : 0) << c.body;
        // Counts events, not cameras: delivered 0 still expects one event with an empty list, and
        // -1 expects none.
        EXPECT_EQ(cams.size(), c.delivered < 0 ? 0 : 1) << c.body;
        if (c.delivered == 1) {
            const auto list = cams[0][0].value<qor::TCamInfoArray>();
            EXPECT_EQ(list[0].Name, "7");
            EXPECT_EQ(list[0].Device, "null");
        }
    }
}

TEST(CameraBridge, WithoutAServerEveryRequestFailsAtOnceAndNothingIsRestarted) {
    const ClosedLoopbackPort noServer;
    auto b = client(noServer.port());
    QSignalSpy errors(b.get(), &TCameraBridge::OnError);
    QSignalSpy log(b.get(), &TCameraBridge::OnLog);
    QElapsedTimer clock;
    clock.start();
    b->SendMasterHello();
    b->StopCapture();
    b->GetCameras();
    b->Connect();
    b->GetResolutions(0);
    // Each of the five calls must report its own error, StopCapture and SendMasterHello included.
    // The limit is 5 x 500 = 2500 ms, which requests that each waited out their connect timeout
    // would exceed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 5; }, 5 * b->Timings().CommandConnectMs));
    EXPECT_LT(clock.elapsed(), 5 * b->Timings().CommandConnectMs);
    for (const QList<QVariant>& e : errors)
        EXPECT_TRUE(e[1].toBool());
    EXPECT_FALSE(b->Connected());
    // 3 x 600 / 2 = 900 ms, about 18 rounds at 50 ms. Both threads are idle for longer than HungMs
    // here, and idling must not be taken for hanging.
    QTest::qWait(3 * b->Timings().HungMs / 2); // several watchdog rounds
    EXPECT_EQ(b->CommandRestarts(), 0);
    EXPECT_EQ(b->VideoRestarts(), 0);
    EXPECT_EQ(logs(log), QStringList());
}

TEST(CameraBridge, AHeldRequestRestartsTheCommandThreadAndDropsTheQueue) {
    TScriptedServer server;
    server.On("/cameras", [&](const httplib::Request&, httplib::Response& res) {
        // Far beyond HungMs (600), so the watchdog steps in before the 4000 ms read timeout could
        // end the request.
        server.Hold(20000);
        res.set_content(R"({"cameras":[]})", "application/json");
    });
    server.Json("/status", R"({"status":"ok"})");
    server.Json("/ping", R"({"status":"ok"})");
    server.Start();
    auto b = client(server.port);
    QSignalSpy log(b.get(), &TCameraBridge::OnLog);
    QSignalSpy cams(b.get(), &TCameraBridge::OnCameras);
    b->GetCameras();
    b->GetStatus();
    b->GetStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->CommandRestarts() == 1; }, 5000));
    EXPECT_EQ(logs(log), QStringList{QString::fromUtf8("[Watchdog] CommandThread hung \u2014 restarting")});
    EXPECT_EQ(b->VideoRestarts(), 0);
    // Sent after the restart, so it shows that the new command thread takes requests. Had the old
    // queue survived, the two status requests would have reached the server before this ping.
    b->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->Connected(); }, 3000));
    EXPECT_EQ(server.Hits("/status"), 0); // queued behind the held request: dropped
    EXPECT_EQ(cams.size(), 0);
}

TEST(CameraBridge, FiveQuickUncachedLookupsQueueFiveRequests) {
    TScriptedServer server;
    server.On("/resolutions", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"resolutions":[{"width":640,"height":480,"fps":30,"label":"VGA"}]})",
                        "application/json");
    });
    server.Start();
    auto b = client(server.port);
    QSignalSpy res(b.get(), &TCameraBridge::OnResolutions);
    qor::TResInfoArray out;
    for (int i = 0; i < 5; ++i) {
        // Puts a stale entry in, so that the empty check below proves that a miss clears the
        // caller's list.
        out << qor::TResInfo{};
        // A miss returns at once and queues a request for the answer. Repeated misses are not
        // merged, so five calls give five hits.
        EXPECT_FALSE(b->GetCachedResolutions(3, out));
        EXPECT_TRUE(out.isEmpty());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return res.size() == 5; }, 5000));
    EXPECT_EQ(server.Hits("/resolutions"), 5);
    EXPECT_EQ(server.lastCam, "3");
    EXPECT_TRUE(b->GetCachedResolutions(3, out));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].Label_, "VGA");
    EXPECT_FALSE(b->GetCachedResolutions(4, out)); // another camera is not cached
    QTest::qWait(100);
    // The miss for camera 4 queued a request of its own: 5 + 1 = 6. The hit for camera 3 added
    // none.
    EXPECT_EQ(server.Hits("/resolutions"), 6);
}

TEST(CameraBridge, ShutDownWhileAFrameRequestHangsIsQuick) {
    TScriptedServer server;
    server.Json("/start", R"({"ok":true})");
    server.On("/frame", [&](const httplib::Request&, httplib::Response& res) {
        server.Hold(20000);
        res.status = 409;
    });
    server.Start();
    qor::TCameraBridgeTimings t = fast();
    t.VideoReadMs = 20000; // the request would hang for long
    // With the read timeout at 20 s and the watchdog at 60 s, neither can end the request within
    // the second allowed below; the destructor has to break it off itself.
    t.HungMs = 60000;
    auto b = client(server.port, t);
    b->StartCapture(0, 640, 480, 30.0);
    // The request must be under way before the bridge is destroyed, otherwise there would be
    // nothing to interrupt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Hits("/frame") == 1; }, 3000));
    QElapsedTimer clock;
    clock.start();
    b.reset();
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST(CameraBridge, OversizedTrickledAndClosedFramesNeverStopTheVideoThread) {
    std::atomic<int> n{0};
    const std::string good = JpegOf(64, 48);
    TScriptedServer server;
    server.Json("/start", R"({"ok":true})");
    server.On("/frame", [&](const httplib::Request&, httplib::Response& res) {
        const int i = n++;
        if (i == 0) { // larger than the cap
            // 3 MiB against the 1 MiB set in MaxFrameBytes below.
            res.set_content(std::string(3u << 20, '\xFF'), "image/jpeg");
        } else if (i == 1) { // one byte every 100 ms, for ever
            // A byte arrives well within the 800 ms read timeout each time, so a limit on single
            // reads would never end this answer; the request as a whole needs a bound.
            res.set_chunked_content_provider("image/jpeg", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return sink.write("\xFF", 1);
            });
        } else if (i == 2) { // a length it never sends
            // Announces 1000 bytes, sends two and returns false, which makes the server drop the
            // connection in mid-body.
            res.set_content_provider(1000, "image/jpeg", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("\xFF\xD8", 2);
                return false;
            });
        } else {
            res.set_content(good, "image/jpeg");
        }
    });
    server.Start();
    qor::TCameraBridgeTimings t = fast();
    t.MaxFrameBytes = 1u << 20;
    t.VideoReadMs = 800;
    t.HungMs = 3000; // longer than a frame request may take
    auto b = client(server.port, t);
    int frames = 0;
    QObject::connect(b.get(), &TCameraBridge::OnFrame, [&](const QImage&) { ++frames; });
    QSignalSpy log(b.get(), &TCameraBridge::OnLog);
    b->StartCapture(0, 64, 48, 30.0);
    // Good frames start with the fourth request, so two of them show that the same video thread
    // got past all three bad answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 2; }, 8000));
    EXPECT_EQ(b->VideoRestarts(), 0);
    EXPECT_EQ(logs(log), QStringList());
}

TEST(CameraBridge, APausedBridgeDeliversNothingAndSendsNoStop) {
    TRealBridge server;
    ASSERT_TRUE(server.ok);
    auto b = client(server.Port());
    int frames = 0;
    QObject::connect(b.get(), &TCameraBridge::OnFrame, [&](const QImage&) { ++frames; });
    b->StartCapture(0, 320, 240, 30.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 2; }, 5000));
    b->SetActive(false);
    // Lets a frame already under way arrive before the paused count is taken.
    QTest::qWait(60);
    const int paused = frames;
    QTest::qWait(250);
    EXPECT_EQ(frames, paused);
    // Pausing acts on the client alone: the server's capture runs on, and frames return below
    // without another StartCapture.
    EXPECT_EQ(server.source.Stops.load(), 0);
    b->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= paused + 2; }, 5000));
}

TEST(CameraBridge, EndlessAnswerHeadersAreCutOff) {
    std::atomic<size_t> sent{0};
    qortest::TRawHttpServer server([&](int fd, const std::string&, qortest::TRawHttpServer& s) {
        qortest::TRawHttpServer::Send(fd, "HTTP/1.1 200 OK\r\n");
        const std::string line = "X-Padding: " + std::string(1000, 'h') + "\r\n";
        // Each line is 1013 bytes, and the blank line that would end the headers never comes. The
        // loop ends when the client closes and Send fails, when the server stops, or at 64 MiB, so
        // a client that reads on cannot keep it running for ever.
        while (!s.Stopping() && sent < (size_t(64) << 20) && qortest::TRawHttpServer::Send(fd, line))
            sent += line.size();
    });
    auto b = client(server.Port);
    QSignalSpy errors(b.get(), &TCameraBridge::OnError);
    b->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 1; }, 10000));
    EXPECT_FALSE(b->Connected());
    EXPECT_TRUE(errors[0][0].toString().contains("head")) << errors[0][0].toString().toStdString();
    // The count covers what the server has handed to the socket, including buffered bytes that the
    // client never read. The bound is therefore wide, yet well below the 64 MiB at which the
    // server gives up.
    EXPECT_LT(sent.load(), size_t(16) << 20) << "the client stopped reading the headers early";
}

TEST(CameraBridge, AFrameMuchLargerThanAskedForIsRefusedBeforeItIsDecoded) {
    const std::string huge = JpegOf(1400, 1000); // asked: 640 x 480
    const std::string fits = JpegOf(642, 480);   // a camera's rounding is taken
    std::atomic<int> n{0};
    TScriptedServer server;
    server.Json("/start", R"({"ok":true})");
    server.On("/frame", [&](const httplib::Request&, httplib::Response& res) {
        // The first five answers are too large and the sixth fits, hence the check for at least
        // six requests. Refusing a frame must not end the polling.
        res.set_content(n++ < 5 ? huge : fits, "image/jpeg");
    });
    server.Start();
    auto b = client(server.port);
    std::vector<QSize> sizes;
    QObject::connect(b.get(), &TCameraBridge::OnFrame, [&](const QImage& f) { sizes.push_back(f.size()); });
    QSignalSpy log(b.get(), &TCameraBridge::OnLog);
    b->StartCapture(0, 640, 480, 30.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sizes.empty(); }, 8000));
    EXPECT_EQ(sizes.front(), QSize(642, 480)) << "no frame of the oversized ones was taken";
    EXPECT_GE(n.load(), 6);
    // Five refusals give one line: the same refusal is not logged again for each frame.
    EXPECT_EQ(logs(log), QStringList{"[Video] Frame of 1400x1000 refused: 640x480 was asked for"});
}

TEST(CameraBridge, ABridgeThatDiesDuringVideoIsReportedOnce) {
    auto server = std::make_unique<TRealBridge>();
    ASSERT_TRUE(server->ok);
    qor::TCameraBridgeTimings t = fast();
    // Shortened so that the loss is reported well within the waits below.
    t.LostMs = 500;
    auto b = client(server->Port(), t);
    int frames = 0;
    QObject::connect(b.get(), &TCameraBridge::OnFrame, [&](const QImage&) { ++frames; });
    QSignalSpy errors(b.get(), &TCameraBridge::OnError);
    b->StartCapture(0, 320, 240, 30.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }, 5000));
    EXPECT_EQ(errors.size(), 0);
    server.reset(); // the bridge is gone
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() >= 1; }, 5000));
    // Three times LostMs with the server still gone, long enough for a repeated report to show up.
    QTest::qWait(1500);
    ASSERT_EQ(errors.size(), 1) << "told once";
    EXPECT_TRUE(errors[0][1].toBool()) << "fatal: the panel falls back";
    // The path in the message shows that the report comes from the video requests and not from a
    // command.
    EXPECT_TRUE(errors[0][0].toString().contains("/frame")) << errors[0][0].toString().toStdString();
}
