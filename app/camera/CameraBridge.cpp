/*
 * Drives the camera bridge server from two worker threads, keeping HTTP off the thread that owns
 * TCameraBridge. Operations become TCommand entries in a queue; the command thread sends them one
 * by one, and their callbacks parse the answer there and post a signal back. While FCapturing is
 * set, the video thread fetches "/frame", checks and decodes it, and waits until the owner's
 * thread has dealt with the picture. Both threads write a heartbeat, and a timer on the owner's
 * thread replaces a thread whose heartbeat is too old.
 */
#include "camera/CameraBridge.h"

#include "camera/BridgeHttpClient.h"
#include "camera/JpegFrame.h"

#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace qor {

using json = nlohmann::json;

namespace {

// Steady clock, so setting the system time cannot make a healthy thread look hung.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One GET into `body`, at most `cap` bytes and `limitMs` in all (a server that trickles its answer is
// cut off like one that stalls, endless headers like too large a body). False with a reason on any
// failure, an error status included.
bool fetch(TBridgeHttpClient& c, const std::string& path, size_t cap, int limitMs, std::string& body,
           std::string& error) {
    if (c.Get(path, cap, limitMs, body, error))
        return true;
    // An error status already reads as "HTTP status 500"; other reasons get a prefix, as in
    // "request failed: no answer in time".
    if (c.LastFailure() != TBridgeHttpClient::TFailure::fStatus)
        error = "request failed: " + error;
    return false;
}

} // namespace

// ---- command thread ----

enum class TCommandKind {
    ckPing,
    ckCameras,
    ckResolutions,
    ckStart,
    ckStop,
    ckStatus,
    ckMasterHello,
    ckMasterGoodbye
};

// The operations below fill this with braces in field order, so moving a field here means changing
// them too. Fields a command does not use stay 0.
struct TCommand {
    TCommandKind Kind = TCommandKind::ckPing;
    int CamIndex = 0;
    int Width = 0;
    int Height = 0;
    double FPS = 0.0;
    // Success and the parsed object (null when there is none); runs on the command thread.
    std::function<void(bool, const json*)> Callback;
};

// The command queue: 64 deep, a push waits while it is full, a pop waits a limited time, and a shut
// down queue wakes everyone and takes nothing more.
class TCommandQueue {
public:
    static constexpr size_t Depth = 64;
    void Push(TCommand c) {
        std::unique_lock<std::mutex> lock(FLock);
        // The 65th command blocks its caller until Pop takes one. Shutdown ends this wait as well,
        // and the command is then dropped without a report.
        FNotFull.wait(lock, [this] { return FShut || FItems.size() < Depth; });
        if (FShut)
            return;
        FItems.push_back(std::move(c));
        FNotEmpty.notify_one();
    }
    enum class TPop { pCommand, pTimeout, pShut };
    TPop Pop(TCommand& out, int waitMs) {
        std::unique_lock<std::mutex> lock(FLock);
        // A timeout is a normal result: it lets run() renew its heartbeat while there is nothing
        // to do.
        if (!FNotEmpty.wait_for(lock, std::chrono::milliseconds(waitMs),
                                [this] { return FShut || !FItems.empty(); }))
            return TPop::pTimeout;
        if (FShut)
            return TPop::pShut;
        out = std::move(FItems.front());
        FItems.pop_front();
        FNotFull.notify_one();
        return TPop::pCommand;
    }
    void Shutdown() {
        std::lock_guard<std::mutex> lock(FLock);
        // Set under the lock, so that a thread between testing its condition and falling asleep
        // cannot miss the wake-up.
        FShut = true;
        FItems.clear();
        FNotEmpty.notify_all();
        FNotFull.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FNotEmpty, FNotFull;
    std::deque<TCommand> FItems;
    bool FShut = false;
};

// Runs the queued commands in order, one request at a time, over its own connection. Callbacks run
// on this thread, so they post to the bridge instead of emitting directly.
class TCommandThread : public QThread {
public:
    explicit TCommandThread(TCameraBridge* bridge)
        : FBridge(bridge), FHTTP(bridge->FHost.toStdString(), bridge->FPort,
                                 bridge->FTimings.CommandConnectMs, bridge->FTimings.CommandReadMs) {
        // Set before the thread starts; a watchdog tick that comes before run() would otherwise
        // see 0 and take the thread for hung.
        Heartbeat = nowMs();
        setObjectName(QStringLiteral("TCommandThread"));
    }
    ~TCommandThread() override {
        // Queued commands are dropped; a request in progress is cut short.
        FQueue.Shutdown();
        // Without this, wait() would last until the current request ends or reaches its limits.
        FHTTP.Stop();
        // run() uses FQueue and FHTTP, so it must have returned before the members are destroyed.
        wait();
    }
    void Enqueue(TCommand c) { FQueue.Push(std::move(c)); }

    std::atomic<int64_t> Heartbeat{0};

protected:
    void run() override {
        for (;;) {
            // Renewed once per pass, so HungMs has to exceed QueuePopMs plus the longest command;
            // otherwise a thread that is merely slow gets restarted.
            Heartbeat = nowMs();
            TCommand c;
            const TCommandQueue::TPop r = FQueue.Pop(c, FBridge->FTimings.QueuePopMs);
            if (r == TCommandQueue::TPop::pShut)
                return;
            if (r == TCommandQueue::TPop::pCommand)
                process(c);
        }
    }

private:
    // Turns a failed request into an exception that names the path, such as "/ping: request
    // failed: no answer in time". process() reports it, and the command's callback is not run.
    std::string get(const std::string& path) {
        std::string body, error;
        if (!fetch(FHTTP, path, FBridge->FTimings.MaxAnswerBytes, FBridge->FTimings.CommandReadMs, body,
                   error))
            throw std::runtime_error(path + ": " + error);
        return body;
    }

    void process(const TCommand& c) {
        try {
            // Callbacks get a pointer to this local, valid during the call alone; what they post
            // to the bridge must be a copy.
            json obj;
            switch (c.Kind) {
            case TCommandKind::ckPing: {
                const bool ok = bridgewire::PingAnswered(get("/ping"));
                FBridge->FConnected = ok;
                if (c.Callback)
                    c.Callback(ok, nullptr);
                break;
            }
            case TCommandKind::ckCameras:
            case TCommandKind::ckResolutions:
            case TCommandKind::ckStatus: {
                const std::string path =
                    c.Kind == TCommandKind::ckCameras ? std::string("/cameras")
                    : c.Kind == TCommandKind::ckStatus
                        ? std::string("/status")
                        : QString::asprintf("/resolutions?cam=%d", c.CamIndex).toStdString();
                const bool isObject = bridgewire::ParseObject(get(path), obj);
                if (c.Callback)
                    c.Callback(isObject, isObject ? &obj : nullptr);
                break;
            }
            case TCommandKind::ckStart: {
                // The rate goes out rounded to a whole number: 29.97 becomes fps=30.
                const std::string path = QString::asprintf("/start?cam=%d&width=%d&height=%d&fps=%.0f",
                                                           c.CamIndex, c.Width, c.Height, c.FPS)
                                             .toStdString();
                const bool ok = bridgewire::ParseObject(get(path), obj) && bridgewire::StartConfirmed(obj);
                // From here on the video thread begins to fetch; until then it idles.
                FBridge->FCapturing = ok;
                if (c.Callback)
                    c.Callback(ok, nullptr);
                break;
            }
            case TCommandKind::ckStop:
                get("/stop");
                // StopCapture has cleared the flag already, but a start that was still queued
                // ahead of this command may have set it again.
                FBridge->FCapturing = false;
                if (c.Callback)
                    c.Callback(true, nullptr);
                break;
            // The two master messages run no callback; what can be seen of them here is an error
            // when the request fails.
            case TCommandKind::ckMasterHello:
                get("/master?action=hello");
                break;
            case TCommandKind::ckMasterGoodbye:
                get("/master?action=goodbye");
                break;
            }
        } catch (const std::exception& e) {
            // Failures of the request, the parsing and the callback all end up here as one
            // OnError, and the thread goes on with the next command.
            FBridge->postError(QString::fromStdString(e.what()));
        }
    }

    TCameraBridge* FBridge;
    TBridgeHttpClient FHTTP;
    TCommandQueue FQueue;
};

// ---- video thread ----

class TVideoThread : public QThread {
public:
    explicit TVideoThread(TCameraBridge* bridge)
        : FBridge(bridge), FHTTP(bridge->FHost.toStdString(), bridge->FPort, bridge->FTimings.VideoConnectMs,
                                 bridge->FTimings.VideoReadMs) {
        Heartbeat = nowMs();
        setObjectName(QStringLiteral("TVideoThread"));
    }
    ~TVideoThread() override {
        // pause() and deliverFrame watch this flag. deliverFrame waits for an event on the
        // bridge's thread; when that thread is the one blocked in wait() below, the flag is what
        // lets the worker leave.
        Stop = true;
        FHTTP.Stop();
        wait();
    }

    std::atomic<int64_t> Heartbeat{0};
    std::atomic<bool> Stop{false};

protected:
    void run() override {
        const TCameraBridgeTimings& t = FBridge->FTimings;
        // Values that no request has, not even the -1 that StopCapture stores, so the first active
        // pass counts as a new request.
        int lastCam = -2, lastW = -1, lastH = -1;
        int expectedW = 0, expectedH = 0; // 0: not known
        std::string buffer;
        // QImage shares its data between copies. While the window still holds the picture
        // delivered last, that entry is not detached and the other one is decoded into, which
        // saves an allocation per frame.
        QImage spare[2];
        int64_t lastAnswer = nowMs(); // the server last answered a frame request (any status)
        bool lostReported = false, oversizeReported = false;
        while (!Stop) {
            Heartbeat = nowMs();
            // Idle passes still renew the heartbeat, so IdleMs has to stay below HungMs.
            if (!FBridge->FCapturing) {
                pause(t.IdleMs);
                continue;
            }
            const int cam = FBridge->FCurrentCamIndex, w = FBridge->FCurrentWidth,
                      h = FBridge->FCurrentHeight;
            // A new request forgets the expected size, allows both reports again and gives the
            // server a fresh LostMs to answer.
            if (cam != lastCam || w != lastW || h != lastH) {
                lastCam = cam;
                lastW = w;
                lastH = h;
                expectedW = expectedH = 0;
                lastAnswer = nowMs();
                lostReported = oversizeReported = false;
            }
            std::string error;
            const bool fetched = fetch(FHTTP, "/frame", t.MaxFrameBytes, t.VideoReadMs, buffer, error);
            // Get resets the status to 0, so another value means that this request got at least a
            // head. A 503 therefore shows a live server, even though the fetch failed.
            if (FHTTP.LastStatus() != 0)
                lastAnswer = nowMs();
            if (!fetched) {
                // A bridge that stopped answering while the video runs is reported once; the
                // controller then falls back to the system's capture.
                if (!lostReported && FHTTP.LastStatus() == 0 && nowMs() - lastAnswer > t.LostMs) {
                    lostReported = true;
                    FBridge->postError(QStringLiteral("/frame: the bridge does not answer (%1)")
                                           .arg(QString::fromStdString(error)));
                }
                pause(t.FailMs);
                continue;
            }
            // When no size can be read from the header, this check lets the frame through and the
            // ones below decide.
            int jpegW = 0, jpegH = 0;
            if (bridgewire::JpegSize(buffer.data(), buffer.size(), jpegW, jpegH) &&
                !bridgewire::FrameFitsRequest(jpegW, jpegH, w, h)) {
                if (!oversizeReported) {
                    oversizeReported = true;
                    FBridge->postLog(QString::asprintf("[Video] Frame of %dx%d refused: %dx%d was asked for",
                                                       jpegW, jpegH, w, h));
                }
                pause(t.BadFrameMs);
                continue;
            }
            if (!bridgewire::IsCompleteJpeg(buffer.data(), buffer.size())) {
                pause(t.BadFrameMs);
                continue;
            }
            // Decoded into a buffer of an earlier frame that the window no longer holds, when there is one.
            QImage& picture = spare[0].isDetached() || spare[0].isNull() ? spare[0] : spare[1];
            const auto* bytes = reinterpret_cast<const uchar*>(buffer.data());
            // Qt's own JPEG reader is the second try. If it fails too, the picture is made null,
            // and its width of 0 skips the frame below.
            if (!DecodeJpegFrame(bytes, buffer.size(), picture) &&
                !picture.loadFromData(bytes, int(buffer.size()), "JPEG"))
                picture = QImage();
            if (picture.width() <= 0 || picture.height() <= 0) {
                pause(t.BadFrameMs);
                continue;
            }
            // Differences of up to 2 pixels are tolerated. With 640x480 expected, 642x480 passes
            // quietly, while 643x480 is logged and becomes the expected size. The frame is
            // delivered either way.
            if (expectedW > 0 &&
                (std::abs(picture.width() - expectedW) > 2 || std::abs(picture.height() - expectedH) > 2)) {
                expectedW = picture.width();
                expectedH = picture.height();
                FBridge->postLog(QString::asprintf("[Video] Res changed to %dx%d", expectedW, expectedH));
            }
            if (picture.format() != QImage::Format_RGB888)
                picture.convertTo(QImage::Format_RGB888);
            // The first frame after a new request sets the expected size without a log line.
            if (expectedW == 0) {
                expectedW = picture.width();
                expectedH = picture.height();
            }
            // Returns when the frame's event has run or the thread is to stop, so frames do not
            // pile up when the window is slow.
            FBridge->deliverFrame(picture, this);
            pause(t.FrameGapMs);
        }
    }

private:
    // Sleeps in short slices so that an end request is seen at once.
    void pause(int ms) {
        const int64_t end = nowMs() + ms;
        // The time may run out between the loop's test and the sleep; the lower bound of 1 keeps a
        // negative rest from turning into a huge unsigned sleep.
        while (!Stop && nowMs() < end)
            QThread::msleep(std::min<int64_t>(5, std::max<int64_t>(1, end - nowMs())));
    }

    TCameraBridge* FBridge;
    TBridgeHttpClient FHTTP;
};

// ---- the bridge ----

TCameraBridge::TCameraBridge(QObject* parent, QString host, int port, TCameraBridgeTimings timings)
    : QObject(parent), FHost(std::move(host)), FPort(port), FTimings(timings) {
    // The threads read FHost, FPort and FTimings from the bridge, which the initializer list has
    // set by now. The timer starts last because watchdog() uses both thread objects.
    FCommand = std::make_unique<TCommandThread>(this);
    FCommand->start();
    FVideo = std::make_unique<TVideoThread>(this);
    FVideo->start(QThread::HighPriority);
    FWatchdog = new QTimer(this);
    FWatchdog->setInterval(FTimings.WatchdogMs);
    connect(FWatchdog, &QTimer::timeout, this, &TCameraBridge::watchdog);
    FWatchdog->start();
}

TCameraBridge::~TCameraBridge() {
    // First the timer, so that no restart comes in between. Then both threads are joined while the
    // bridge members they use still exist. Calls still queued for this object are discarded by Qt
    // when it is destroyed.
    FWatchdog->stop();
    FCapturing = false;
    FVideo.reset();
    FCommand.reset();
}

void TCameraBridge::watchdog() {
    // Taken before the heartbeats are read, so a heartbeat renewed meanwhile gives a small
    // negative age, which does not count as hung.
    const int64_t t = nowMs();
    if (t - FVideo->Heartbeat > FTimings.HungMs) {
        emit OnLog(QString::fromUtf8("[Watchdog] VideoThread hung \u2014 restarting"));
        restartVideo();
    }
    if (t - FCommand->Heartbeat > FTimings.HungMs) {
        emit OnLog(QString::fromUtf8("[Watchdog] CommandThread hung \u2014 restarting"));
        restartCommand();
    }
}

void TCameraBridge::restartVideo() {
    const bool capturing = FCapturing;
    FCapturing = false;
    // Joins the old thread before the new one is built. A plain assignment would build the new one
    // first, and two threads would exist for a while.
    FVideo.reset();
    FVideo = std::make_unique<TVideoThread>(this);
    FCapturing = capturing;
    FVideo->start(QThread::HighPriority);
    ++FVideoRestarts;
}

void TCameraBridge::restartCommand() {
    // The queue belongs to the thread object, so commands still waiting are lost and a request
    // under way is aborted.
    FCommand.reset();
    FCommand = std::make_unique<TCommandThread>(this);
    FCommand->start();
    ++FCommandRestarts;
}

void TCameraBridge::postLog(const QString& msg) {
    // Queued, because the callers are worker threads and the signal is to be emitted on the
    // bridge's thread.
    QMetaObject::invokeMethod(
        this, [this, msg] { emit OnLog(msg); }, Qt::QueuedConnection);
}

void TCameraBridge::postError(const QString& msg) {
    QMetaObject::invokeMethod(
        this, [this, msg] { emit OnError(msg, true); }, Qt::QueuedConnection);
}

// Called on the video thread: posts the frame to the bridge's thread and waits until it has been
// dealt with there.
void TCameraBridge::deliverFrame(QImage frame, TVideoThread* from) {
    struct THandoff {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
    };
    // Shared by both sides: when Stop ends the wait early, the queued call may still run after
    // this function has returned.
    auto handoff = std::make_shared<THandoff>();
    QMetaObject::invokeMethod(
        this,
        [this, handoff, frame = std::move(frame)]() mutable {
            // Tested at delivery, so a frame that was already queued when the capture stopped is
            // not shown.
            if (FCapturing)
                emit OnFrame(frame);
            frame = QImage(); // no frame is kept after its event
            std::lock_guard<std::mutex> lock(handoff->Lock);
            handoff->Finished = true;
            handoff->Done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(handoff->Lock);
    // Setting Stop does not notify the condition variable; the 20 ms limit is what gets it
    // noticed.
    while (!handoff->Finished && !from->Stop)
        handoff->Done.wait_for(lock, std::chrono::milliseconds(20));
}

// ---- operations ----

void TCameraBridge::Connect() {
    // Has no callback: the answer shows up in FConnected.
    FCommand->Enqueue(TCommand{TCommandKind::ckPing, 0, 0, 0, 0.0, {}});
}

void TCameraBridge::GetCameras() {
    TCommand c{TCommandKind::ckCameras, 0, 0, 0, 0.0, {}};
    // Runs on the command thread, where a throw is reported through OnError. An answer without the
    // "cameras" key emits nothing, whereas an empty list is still delivered.
    c.Callback = [this](bool ok, const json* obj) {
        TCamInfoArray cameras;
        if (!ok)
            throw std::runtime_error("/cameras: the answer is not a JSON object");
        if (!bridgewire::ParseCameras(*obj, cameras))
            return;
        QMetaObject::invokeMethod(
            this, [this, cameras] { emit OnCameras(cameras); }, Qt::QueuedConnection);
    };
    FCommand->Enqueue(std::move(c));
}

void TCameraBridge::GetResolutions(int camIndex) {
    TCommand c{TCommandKind::ckResolutions, camIndex, 0, 0, 0.0, {}};
    c.Callback = [this, camIndex](bool ok, const json* obj) {
        TResInfoArray res;
        if (!ok)
            throw std::runtime_error("/resolutions: the answer is not a JSON object");
        if (!bridgewire::ParseResolutions(*obj, res))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, camIndex, res] {
                // Written in the queued call, on the bridge's thread. GetCachedResolutions reads
                // these fields without a lock and so belongs on that thread too.
                FResCache = res;
                FResCamIndex = camIndex;
                emit OnResolutions(camIndex, res);
            },
            Qt::QueuedConnection);
    };
    FCommand->Enqueue(std::move(c));
}

bool TCameraBridge::GetCachedResolutions(int camIndex, TResInfoArray& res) {
    // The list of one camera is kept, the one answered last. An empty list does not count as
    // cached and is asked for again; after false the answer arrives through OnResolutions.
    if (FResCamIndex == camIndex && !FResCache.isEmpty()) {
        res = FResCache;
        return true;
    }
    res.clear();
    GetResolutions(camIndex);
    return false;
}

void TCameraBridge::StartCapture(int camIndex, int width, int height, double fps) {
    // Stored before the command is queued, so the video thread finds the new request in place when
    // the start is confirmed.
    FCurrentCamIndex = camIndex;
    FCurrentWidth = width;
    FCurrentHeight = height;
    FCommand->Enqueue(TCommand{TCommandKind::ckStart, camIndex, width, height, fps, {}});
}

void TCameraBridge::StopCapture() {
    FCapturing = false;
    // Blocks the caller for StopWaitMs, time for a frame pass under way to finish before the
    // request is cleared and the stop command queued.
    QThread::msleep(ulong(FTimings.StopWaitMs));
    FCurrentCamIndex = -1;
    FCurrentWidth = 0;
    FCurrentHeight = 0;
    FCommand->Enqueue(TCommand{TCommandKind::ckStop, 0, 0, 0, 0.0, {}});
}

void TCameraBridge::GetStatus() {
    TCommand c{TCommandKind::ckStatus, 0, 0, 0, 0.0, {}};
    c.Callback = [this](bool ok, const json* obj) {
        // Unlike the list requests, an answer that is not an object is dropped without an error.
        if (!ok)
            return;
        // Converted here by way of JSON text, because obj is gone by the time the queued call
        // runs.
        const QJsonObject status = QJsonDocument::fromJson(QByteArray::fromStdString(obj->dump())).object();
        QMetaObject::invokeMethod(
            this, [this, status] { emit OnStatus(status); }, Qt::QueuedConnection);
    };
    FCommand->Enqueue(std::move(c));
}

void TCameraBridge::SendMasterHello() {
    FCommand->Enqueue(TCommand{TCommandKind::ckMasterHello, 0, 0, 0, 0.0, {}});
}

void TCameraBridge::SendMasterGoodbye() {
    // This just queues the message; commands still waiting when the bridge is destroyed are
    // dropped.
    FCommand->Enqueue(TCommand{TCommandKind::ckMasterGoodbye, 0, 0, 0, 0.0, {}});
}

} // namespace qor
