#pragma once
// TCameraBridge: the client of the camera bridge server, an HTTP server on this computer that owns the
// cameras. One command thread sends the control requests one at a time from a queue, one video thread
// fetches frames as fast as they come, and a watchdog on the interface thread restarts either thread
// when it stops reporting.
//
// Threading: the object lives on the interface thread; its operations are called there and return at
// once, and every signal is emitted there. OnFrame is emitted while the video thread waits for the
// handler to finish; the picture is the handler's to copy (implicitly shared).
#include "camera/BridgeWire.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstddef>
#include <memory>

class QTimer;

namespace qor {

// Every wait and limit of the client; the defaults are the ones the program runs with, the tests use
// short ones.
struct TCameraBridgeTimings {
    int CommandConnectMs = 5000;
    int CommandReadMs = 10000;
    int VideoConnectMs = 3000;
    int VideoReadMs = 5000;
    int WatchdogMs = 2000; // watchdog period
    int HungMs = 8000;     // a thread silent this long is restarted
    int QueuePopMs = 200;  // longest wait of the command thread for a command
    int StopWaitMs = 50;   // StopCapture's pause on the caller's thread
    int IdleMs = 50;       // video thread while no frames are wanted
    int BadFrameMs = 10;   // after a frame that is not a complete JPEG
    int FailMs = 100;      // after a failed frame request
    int FrameGapMs = 15;   // between frames
    int LostMs = 2000;     // video runs but the server has not answered this long: reported lost
    size_t MaxFrameBytes = size_t(32) << 20;
    size_t MaxAnswerBytes = size_t(1) << 20;
};

class TCommandThread;
class TVideoThread;

class TCameraBridge : public QObject {
    Q_OBJECT
public:
    explicit TCameraBridge(QObject* parent = nullptr, QString host = QStringLiteral("127.0.0.1"),
                           int port = 7788, TCameraBridgeTimings timings = {});
    ~TCameraBridge() override;

    QString Host() const { return FHost; }
    int Port() const { return FPort; }
    const TCameraBridgeTimings& Timings() const { return FTimings; }
    // The last ping was answered with the ok status.
    bool Connected() const { return FConnected; }
    // Frames are wanted and delivered. Active is the same flag, set by a print to pause frames.
    bool Capturing() const { return FCapturing; }
    bool Active() const { return FCapturing; }
    void SetActive(bool active) { FCapturing = active; }

    void Connect();
    void GetCameras();
    void GetResolutions(int camIndex);
    // True with a copy when the resolutions of camIndex are cached; otherwise `res` is emptied, a
    // request is queued and the result is false.
    bool GetCachedResolutions(int camIndex, TResInfoArray& res);
    void StartCapture(int camIndex, int width, int height, double fps);
    void StopCapture();
    void GetStatus();
    void SendMasterHello();
    void SendMasterGoodbye();

    // What the last start asked for (-1, 0, 0 after a stop); read by the video thread.
    int CurrentCamIndex() const { return FCurrentCamIndex; }
    int CurrentWidth() const { return FCurrentWidth; }
    int CurrentHeight() const { return FCurrentHeight; }
    int CommandRestarts() const { return FCommandRestarts; }
    int VideoRestarts() const { return FVideoRestarts; }

signals:
    void OnFrame(const QImage& frame);
    void OnLog(const QString& msg);
    void OnCameras(const qor::TCamInfoArray& cameras);
    void OnResolutions(int camIndex, const qor::TResInfoArray& res);
    void OnStatus(const QJsonObject& status);
    void OnError(const QString& msg, bool fatal);

private:
    friend class TCommandThread;
    friend class TVideoThread;
    void watchdog();
    void restartVideo();
    void restartCommand();
    // From the worker threads: queued to the interface thread.
    void postLog(const QString& msg);
    void postError(const QString& msg);
    // From the video thread: hands the frame over and waits until the handler ran (or the thread is
    // told to end).
    void deliverFrame(QImage frame, TVideoThread* from);

    QString FHost;
    int FPort;
    TCameraBridgeTimings FTimings;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FCapturing{false};
    std::atomic<int> FCurrentCamIndex{-1};
    std::atomic<int> FCurrentWidth{0};
    std::atomic<int> FCurrentHeight{0};
    std::unique_ptr<TVideoThread> FVideo;
    std::unique_ptr<TCommandThread> FCommand;
    QTimer* FWatchdog = nullptr;
    TResInfoArray FResCache; // interface thread only
    int FResCamIndex = -1;
    int FCommandRestarts = 0;
    int FVideoRestarts = 0;
};

} // namespace qor
