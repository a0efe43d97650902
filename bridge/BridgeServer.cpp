/*
 * Turns HTTP queries into work on one shared frame source and hands its pictures out as JPEG. A
 * start request is checked, then opens the camera under SourceLock; the capture thread pulls RGB
 * frames, scales and encodes them and publishes the newest under FrameLock. A "/frame" request
 * takes that picture at once or joins a list that the answering thread empties. SourceLock covers
 * the source and the capture settings, FrameLock the picture and the waiting list; where both are
 * needed, SourceLock is taken first. Listen has to succeed before Port gives a usable number.
 */
#include "bridge/BridgeServer.h"

#include "bridge/BridgeHttp.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

namespace qorbridge {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// These bounds are also spelled out in the refusal texts of start ("16..8192", "0..240"), so
// change both together.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;
constexpr double kMaxFps = 240.0;

THttpAnswer answerJson(int status, const json& body) {
    return JsonAnswer(status, body.dump());
}

THttpAnswer refuse(int status, const std::string& why) {
    return answerJson(status, json{{"error", why}});
}

} // namespace

// On any refusal out keeps its old value. The text is checked character by character because
// strtoll alone would accept leading blanks and trailing letters.
bool ParseIntParam(const std::string& text, int min, int max, int& out) {
    // Eleven characters are enough for "-2147483648", the longest int, and few enough that strtoll
    // cannot overflow a long long before the range test.
    if (text.empty() || text.size() > 11)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digits after the sign and ends here.
    if (i == text.size())
        return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < min || v > max)
        return false;
    out = int(v);
    return true;
}

// Takes digits with at most one dot, so signs, exponents, "inf" and "nan" are refused. "5." and
// ".5" pass, while "." alone fails for lack of a digit. On refusal out is left untouched.
bool ParseNumberParam(const std::string& text, double min, double max, double& out) {
    if (text.empty() || text.size() > 24)
        return false;
    bool digits = false, dot = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            return false;
    }
    if (!digits)
        return false;
    const double v = std::strtod(text.c_str(), nullptr);
    if (!(v >= min && v <= max))
        return false;
    out = v;
    return true;
}

// Holds the state shared by the HTTP threads, the capture thread and the answering thread. Source
// is only referenced, so its owner must keep it alive until this object is destroyed.
struct TBridgeServer::TImpl {
    TFrameSource& Source;
    TBridgeServerOptions Options;
    std::thread Serving;
    std::thread Capturing;
    std::thread Answering;
    int BoundPort = 0;

    // Capture state: the source is used under SourceLock only.
    std::mutex SourceLock;
    bool CaptureOn = false; // guarded by SourceLock
    // Guarded by SourceLock too. Camera is -1 and the sizes are 0 while nothing captures;
    // captureLoop relies on that zero width, which start can never set because it demands at least
    // 16.
    int Camera = -1, Width = 0, Height = 0;
    double Fps = 0.0;
    // Reason of the last failed start, shown by /status. A stop keeps it; the next successful
    // start clears it.
    std::string StartError;

    // The newest encoded frame, and the "/frame" requests waiting for one.
    struct TWaiter {
        // Must be called without FrameLock held, as frame and answerLoop do.
        THttpServer::TReply Reply;
        Clock::time_point Deadline;
    };
    std::mutex FrameLock;
    std::condition_variable FrameCv;
    std::shared_ptr<const std::string> Jpeg; // guarded by FrameLock
    // Counts published frames and is not reset by a stop or restart, so comparisons with
    // LastServedSeq stay valid from one capture to the next.
    uint64_t JpegSeq = 0;                    // guarded by FrameLock
    uint64_t LastServedSeq = 0;              // guarded by FrameLock
    std::list<TWaiter> Waiters;              // guarded by FrameLock
    std::atomic<bool> Wanted{false};         // capture on (read without SourceLock by /frame)
    std::atomic<uint64_t> Generation{0};     // counts starts and stops: frames of an older one are dropped
    std::atomic<bool> Quit{false};
    std::atomic<uint64_t> Captured{0};
    std::atomic<uint64_t> Served{0};
    std::atomic<int> Masters{0};
    // Last: destroyed first, so that its worker threads end while the state they use is still there.
    THttpServer Http;

    // Threads of 0 becomes 1 worker and 100 becomes 64. It reads the Options member while Http is
    // being built, so Options must stay declared before Http.
    static THttpLimits limitsOf(const TBridgeServerOptions& o) {
        THttpLimits l;
        l.Workers = std::clamp(o.Threads, 1, 64);
        return l;
    }

    // Routes that take SourceLock go to workers, since captureLoop may hold that lock while it
    // waits for a frame; /ping and /master take no lock and run inline. The two threads start
    // last, when the members they use are built and JpegQuality is clamped.
    TImpl(TFrameSource& s, TBridgeServerOptions o)
        : Source(s), Options(std::move(o)), Http(limitsOf(Options)) {
        Options.JpegQuality = std::clamp(Options.JpegQuality, 1, 100);
        Http.OnInline("/ping", [](const THttpRequest&) { return answerJson(200, json{{"status", "ok"}}); });
        Http.OnWorker("/cameras", [this](const THttpRequest&) { return cameras(); });
        Http.OnWorker("/resolutions", [this](const THttpRequest& req) { return resolutions(req); });
        Http.OnWorker("/start", [this](const THttpRequest& req) { return start(req); });
        Http.OnWorker("/stop", [this](const THttpRequest&) {
            stopCapture();
            return answerJson(200, json{{"ok", true}});
        });
        Http.OnWorker("/status", [this](const THttpRequest&) { return status(); });
        Http.OnInline("/master", [this](const THttpRequest& req) { return master(req); });
        Http.OnDeferred("/frame",
                        [this](const THttpRequest&, THttpServer::TReply reply) { frame(std::move(reply)); });
        Capturing = std::thread([this] { captureLoop(); });
        Answering = std::thread([this] { answerLoop(); });
    }

    // The order matters: HTTP serving ends first, then the two loops are told to quit and joined,
    // and only then is the source stopped, when captureLoop can no longer ask it for a frame.
    ~TImpl() {
        Http.Stop();
        if (Serving.joinable())
            Serving.join();
        Quit = true;
        FrameCv.notify_all();
        if (Capturing.joinable())
            Capturing.join();
        if (Answering.joinable())
            Answering.join();
        std::lock_guard<std::mutex> lock(SourceLock);
        if (CaptureOn)
            Source.Stop();
    }

    static bool param(const THttpRequest& req, const char* name, std::string& out) {
        const auto it = req.Params.find(name);
        if (it == req.Params.end())
            return false;
        out = it->second;
        return true;
    }

    // The caller must hold SourceLock, because this asks the source for its camera list.
    bool knownCamera(int camera) {
        for (const TCameraEntry& c : Source.Cameras())
            if (c.Index == camera)
                return true;
        return false;
    }

    THttpAnswer cameras() {
        json list = json::array();
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            for (const TCameraEntry& c : Source.Cameras())
                list.push_back(json{{"index", c.Index}, {"name", c.Name}, {"device", c.Device}});
        }
        return answerJson(200, json{{"cameras", list}});
    }

    THttpAnswer resolutions(const THttpRequest& req) {
        std::string text;
        int camera = 0;
        if (!param(req, "cam", text) || !ParseIntParam(text, 0, 1000000, camera))
            return refuse(400, "cam must be a camera index");
        json list = json::array();
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            if (!knownCamera(camera))
                return refuse(404, "unknown camera");
            for (const TResolutionEntry& r : Source.Resolutions(camera))
                list.push_back(
                    json{{"width", r.Width}, {"height", r.Height}, {"fps", r.Fps}, {"label", r.Label}});
        }
        return answerJson(200, json{{"resolutions", list}});
    }

    // Parameters and the camera's limits are checked before the running capture is touched, so a
    // 4xx answer leaves it going. Once stopLocked has run, a failed Source.Start leaves capture
    // off and is reported as status 200 with "ok" false.
    THttpAnswer start(const THttpRequest& req) {
        std::string t;
        int camera = 0, width = 0, height = 0;
        double fps = 30.0;
        if (!param(req, "cam", t) || !ParseIntParam(t, 0, 1000000, camera))
            return refuse(400, "cam must be a camera index");
        if (!param(req, "width", t) || !ParseIntParam(t, kMinSide, kMaxSide, width))
            return refuse(400, "width must be 16..8192");
        if (!param(req, "height", t) || !ParseIntParam(t, kMinSide, kMaxSide, height))
            return refuse(400, "height must be 16..8192");
        // A missing fps keeps the default of 30, but one that is present and malformed is refused.
        if (param(req, "fps", t) && !ParseNumberParam(t, 0.0, kMaxFps, fps))
            return refuse(400, "fps must be 0..240");
        // Rates below 1 count as "no preference": fps=0 and fps=0.5 both become 30.
        if (fps < 1.0)
            fps = 30.0;
        std::string error;
        bool ok = false;
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            if (!knownCamera(camera))
                return refuse(404, "unknown camera");
            // Only what the camera offers: no larger picture, no higher rate (the asked rate may be
            // the offered one rounded up).
            int maxW = 0, maxH = 0;
            double maxFps = 0.0;
            for (const TResolutionEntry& r : Source.Resolutions(camera)) {
                maxW = std::max(maxW, r.Width);
                maxH = std::max(maxH, r.Height);
                maxFps = std::max(maxFps, r.Fps);
            }
            // Width and height maxima are gathered separately over the whole list. A camera that
            // lists no sizes leaves them at 0, and then no limit applies.
            if (maxW > 0 && (width > maxW || height > maxH))
                return refuse(400, "the camera offers at most " + std::to_string(maxW) + " x " +
                                       std::to_string(maxH));
            // With 29.97 offered, ceil gives 30 and the limit is 30.5, so asking for 30 passes and
            // 31 is refused.
            if (maxFps > 0.0 && fps > std::ceil(maxFps) + 0.5)
                return refuse(400,
                              "the camera offers at most " + std::to_string(int(std::ceil(maxFps))) + " fps");
            stopLocked();
            ok = Source.Start(camera, width, height, fps, error);
            CaptureOn = ok;
            if (ok) {
                Camera = camera;
                Width = width;
                Height = height;
                Fps = fps;
            }
            StartError = ok ? std::string() : error;
            Wanted = ok;
        }
        FrameCv.notify_all();
        if (ok)
            return answerJson(200, json{{"ok", true}, {"width", width}, {"height", height}, {"fps", fps}});
        return answerJson(200, json{{"ok", false}, {"error", error}});
    }

    // The caller holds SourceLock. Generation is raised before Jpeg is cleared under FrameLock, so
    // a frame still being encoded is either published earlier and cleared here, or finds a changed
    // generation and is dropped.
    void stopLocked() {
        ++Generation;
        if (CaptureOn)
            Source.Stop();
        CaptureOn = false;
        Wanted = false;
        Camera = -1;
        Width = Height = 0;
        Fps = 0.0;
        std::lock_guard<std::mutex> frames(FrameLock);
        Jpeg.reset();
    }

    void stopCapture() {
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            stopLocked();
        }
        // Wakes answerLoop, which sees Wanted false and answers the waiting requests instead of
        // letting them run to their deadlines.
        FrameCv.notify_all();
    }

    // The two locks are taken one after the other, not nested, and the counters are read on their
    // own, so the values need not belong to a single instant.
    THttpAnswer status() {
        json s{{"status", "ok"}};
        {
            std::lock_guard<std::mutex> lock(SourceLock);
            s["capturing"] = CaptureOn;
            s["camera"] = Camera;
            s["width"] = Width;
            s["height"] = Height;
            s["fps"] = Fps;
            s["source"] = Source.Describe();
            if (!StartError.empty())
                s["last_start_error"] = StartError;
        }
        s["frames_captured"] = Captured.load();
        s["frames_served"] = Served.load();
        s["masters"] = Masters.load();
        {
            std::lock_guard<std::mutex> lock(FrameLock);
            s["requests_in_flight"] = Waiters.size();
        }
        s["connections"] = Http.Connections();
        return answerJson(200, s);
    }

    THttpAnswer master(const THttpRequest& req) {
        std::string action;
        // The result is ignored on purpose: a missing action leaves the string empty and falls
        // through to the refusal below.
        param(req, "action", action);
        if (action == "hello")
            ++Masters;
        else if (action == "goodbye")
            Masters = std::max(0, Masters.load() - 1);
        else
            return refuse(400, "action must be hello or goodbye");
        return answerJson(200, json{{"ok", true}});
    }

    // A null picture becomes a 409. Served grows when an answer with a picture is built, not when
    // the client has received it.
    THttpAnswer frameAnswer(const std::shared_ptr<const std::string>& jpeg, uint64_t seq) {
        if (!jpeg)
            return refuse(409, "no frame yet");
        THttpAnswer a;
        a.ContentType = "image/jpeg";
        a.Body = jpeg;
        a.Headers = {{"X-Frame-Seq", std::to_string(seq)}, {"Cache-Control", "no-store"}};
        ++Served;
        return a;
    }

    // "/frame": answered at once when a frame newer than the last one served is there, else when the
    // next one comes or after FrameWaitMs with the newest one; no thread waits meanwhile.
    void frame(THttpServer::TReply reply) {
        std::unique_lock<std::mutex> lock(FrameLock);
        if (!Wanted) {
            lock.unlock();
            return reply(refuse(409, "not capturing: ask /start first"));
        }
        // LastServedSeq is shared by all clients. With JpegSeq 8 and LastServedSeq 7 the request
        // gets frame 8 at once; another right behind it finds both at 8 and is queued.
        if (Jpeg && JpegSeq > LastServedSeq) {
            LastServedSeq = JpegSeq;
            const auto jpeg = Jpeg;
            const uint64_t seq = JpegSeq;
            lock.unlock();
            return reply(frameAnswer(jpeg, seq));
        }
        Waiters.push_back({std::move(reply), Clock::now() + std::chrono::milliseconds(Options.FrameWaitMs)});
    }

    // Answers the waiting "/frame" requests: all of them when a new frame came or capture stopped, the
    // expired ones otherwise.
    void answerLoop() {
        std::unique_lock<std::mutex> lock(FrameLock);
        uint64_t seen = JpegSeq;
        while (!Quit) {
            // The 20 ms limit makes this loop notice expired deadlines, for which nobody notifies,
            // and covers a missed wake-up. A request with a 1000 ms wait may thus be answered some
            // 20 ms late.
            FrameCv.wait_for(lock, std::chrono::milliseconds(20));
            const bool fresh = Jpeg && JpegSeq > seen;
            const bool all = Quit || !Wanted || fresh;
            const auto now = Clock::now();
            std::vector<THttpServer::TReply> due;
            for (auto it = Waiters.begin(); it != Waiters.end();) {
                if (all || it->Deadline <= now) {
                    due.push_back(std::move(it->Reply));
                    it = Waiters.erase(it);
                } else {
                    ++it;
                }
            }
            if (due.empty())
                continue;
            // The local pointer keeps the picture alive after unlocking, even if a stop resets
            // Jpeg. If it is null, the due requests get a 409 and LastServedSeq stays as it is.
            const auto jpeg = Jpeg;
            const uint64_t seq = JpegSeq;
            seen = seq;
            if (jpeg)
                LastServedSeq = std::max(LastServedSeq, seq);
            // Replies go out unlocked so that captureLoop can publish and new "/frame" requests
            // can queue meanwhile.
            lock.unlock();
            for (auto& r : due)
                r(frameAnswer(jpeg, seq));
            lock.lock();
        }
    }

    // Only fetching a frame happens under SourceLock; converting, scaling and encoding run outside
    // it, so they do not hold up start, stop or status. The buffers live outside the loop to be
    // reused from frame to frame.
    void captureLoop() {
        TRgbFrame raw;
        cv::Mat bgr, scaled;
        std::vector<uchar> encoded;
        auto due = Clock::now();
        while (!Quit) {
            bool got = false;
            int width = 0, height = 0;
            double fps = 30.0;
            uint64_t generation = 0;
            {
                std::lock_guard<std::mutex> lock(SourceLock);
                generation = Generation;
                if (CaptureOn) {
                    width = Width;
                    height = Height;
                    fps = Fps;
                    // The 100 ms wait is spent holding SourceLock, so it bounds how long a start
                    // or stop request is held up by a silent camera.
                    got = Source.NextFrame(raw, 100);
                }
            }
            if (!got) {
                // Sleeps with the lock released: 1 ms while capturing, to give waiting requests a
                // chance at it, and 20 ms when capture is off.
                std::this_thread::sleep_for(std::chrono::milliseconds(width ? 1 : 20));
                continue;
            }
            // The matrix below wraps this buffer without knowing its length, so a short one would
            // be read past its end. A 640 x 480 frame needs 921600 bytes.
            if (raw.Width < 1 || raw.Height < 1 || raw.Rgb.size() < size_t(raw.Width) * raw.Height * 3)
                continue;
            const cv::Mat rgb(raw.Height, raw.Width, CV_8UC3, raw.Rgb.data());
            // OpenCV's JPEG encoder expects BGR order; without this step red and blue would be
            // swapped.
            cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
            const cv::Mat* out = &bgr;
            if (bgr.cols != width || bgr.rows != height) {
                // Stretches to exactly the asked size without keeping proportions: a 1280 x 960
                // frame asked for as 1280 x 720 comes out flattened.
                cv::resize(bgr, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
                out = &scaled;
            }
            encoded.clear();
            if (!cv::imencode(".jpg", *out, encoded, {cv::IMWRITE_JPEG_QUALITY, Options.JpegQuality}))
                continue;
            auto jpeg = std::make_shared<const std::string>(encoded.begin(), encoded.end());
            {
                std::lock_guard<std::mutex> lock(FrameLock);
                // The generation was read together with the settings, so a frame taken under
                // generation 4 is dropped once a restart has made it 5, and no picture of the old
                // camera or size appears after the switch.
                if (Wanted && generation == Generation) {
                    Jpeg = std::move(jpeg);
                    ++JpegSeq;
                }
            }
            // Also counts an encoded frame that was just dropped as outdated.
            ++Captured;
            FrameCv.notify_all();
            if (Source.RendersOnDemand()) {
                // Pace rendered frames at the asked rate.
                due += std::chrono::microseconds(int64_t(1e6 / std::max(1.0, fps)));
                const auto now = Clock::now();
                // More than 100 ms behind, after a pause or slow encoding, the schedule restarts
                // from now instead of rushing out frames to catch up.
                if (due < now - std::chrono::milliseconds(100))
                    due = now;
                std::this_thread::sleep_until(due);
            }
        }
    }
};

TBridgeServer::TBridgeServer(TFrameSource& source, TBridgeServerOptions options)
    : FImpl(std::make_unique<TImpl>(source, std::move(options))) {}

// Defined here because unique_ptr needs the complete TImpl to delete it.
TBridgeServer::~TBridgeServer() = default;

bool TBridgeServer::Listen(std::string& error) {
    if (!FImpl->Http.Listen(FImpl->Options.Bind, FImpl->Options.Port, error))
        return false;
    FImpl->BoundPort = FImpl->Http.Port();
    return true;
}

// Gives 0 until Listen has succeeded; afterwards the real port, also when the options asked for
// port 0.
int TBridgeServer::Port() const {
    return FImpl->BoundPort;
}

void TBridgeServer::Run() {
    FImpl->Http.Run();
}

// Returns when the loop reports running, or after about a second (500 waits of 2 ms) in any case.
// Call it at most once per object: assigning to a std::thread that is still joinable terminates
// the process.
void TBridgeServer::RunInBackground() {
    FImpl->Serving = std::thread([this] { FImpl->Http.Run(); });
    // Requests are answered once the loop runs; the socket already queues connections meanwhile.
    for (int i = 0; i < 500 && !FImpl->Http.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Leaves the capture and answering threads alive and idle; the destructor joins them.
void TBridgeServer::Stop() {
    FImpl->Http.Stop();
    FImpl->stopCapture();
}

uint64_t TBridgeServer::FramesCaptured() const {
    return FImpl->Captured;
}

uint64_t TBridgeServer::FramesServed() const {
    return FImpl->Served;
}

} // namespace qorbridge
