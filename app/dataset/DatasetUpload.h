#pragma once
// Packing the dataset folder into numbered archives of at most 100 frames and sending every archive
// of this program to the dataset server as a multipart form, one after the other. Nothing is lost on
// the way: frames go only once their archive has been written and read back, an archive only once the
// server has taken the whole request and accepted it (UploadAnswerAccepted); any other outcome keeps
// the archive and stops the run with the reason. A cancel aborts the request in flight at once. Runs on
// a worker thread of its own (TDatasetUploadRun); the steps are free of widgets.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace qor {

struct TUploadConfig {
    QString Folder;     // the dataset folder
    QString Nick;       // as it goes into file names
    QString Endpoint;   // "http://host[:port]/path"; empty: pack only
    QString ManualPage; // shown to the operator when sending fails
    int ConnectTimeoutMs = 5000;
    int ReadTimeoutMs = 60000;
};

// One log line: Prefix + the dictionary text Id (formatted with Number when it is not negative) + Tail.
// An empty Id gives Prefix + Tail.
struct TUploadLine {
    QString Prefix;
    QString Id;
    int Number = -1;
    QString Tail;
};

struct TUploadEvents {
    std::function<void(const TUploadLine&)> Line;
    // During a request: bytes of the request written of `max`; after each archive: percent of 100.
    std::function<void(qint64 pos, qint64 max)> Progress;
    // The local time (the tests fix it).
    std::function<QDateTime()> Now;
};

struct TUploadResult {
    int FramesPacked = 0;
    int ArchivesWritten = 0;
    int Delivered = 0;
    int Rejected = 0;     // answered, but not accepted
    bool Stopped = false; // a transfer error, a refusal or a cancel ended the run early
};

// The cancel of a run, from any thread: a flag read between the steps, and the abort of the request
// in flight (registered by the run while it sends).
class TUploadCancel {
public:
    void Cancel();
    bool Requested() const { return FFlag; }
    explicit operator bool() const { return Requested(); }
    void Reset() { FFlag = false; }
    // ABORT is called once by Cancel (on its thread) while set; an empty function clears it.
    void SetAbort(std::function<void()> abort);

private:
    std::atomic<bool> FFlag{false};
    std::mutex FMutex;
    std::function<void()> FAbort;
};

// True as soon as the file opens for reading; retried every 100 ms while it exists and time is left.
bool WaitFileReady(const QString& path, int timeoutMs);

// Whether the server stored the archive: a 2xx status and "OK:" at the start of the body or of one of
// its lines (leading blanks aside). A status outside 2xx never counts, whatever the body says.
bool UploadAnswerAccepted(int status, const QString& body);

// The whole run, on the calling thread. `cancel` stops it at once; the archive in flight stays.
TUploadResult PackAndSend(const TUploadConfig& config, const TUploadEvents& events, TUploadCancel& cancel);

// The run on a worker thread; its signals arrive on the thread that owns the object.
class TDatasetUploadRun : public QObject {
    Q_OBJECT
public:
    explicit TDatasetUploadRun(QObject* parent = nullptr);
    ~TDatasetUploadRun() override; // cancels and waits

    // False while a run is going.
    bool Start(const TUploadConfig& config);
    void Cancel() { FCancel.Cancel(); }
    bool Running() const { return FRunning; }
    // Blocks until the worker has ended (Finished may still be queued).
    void Wait();

signals:
    void Line(const qor::TUploadLine& line);
    void Progress(qint64 pos, qint64 max);
    void Finished(const qor::TUploadResult& result);

private:
    std::thread FWorker;
    TUploadCancel FCancel;
    bool FRunning = false;
};

} // namespace qor

Q_DECLARE_METATYPE(qor::TUploadLine)
Q_DECLARE_METATYPE(qor::TUploadResult)
