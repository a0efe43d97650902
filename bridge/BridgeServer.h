#pragma once
// The camera bridge HTTP server: lists cameras and resolutions, starts and stops one capturing camera
// and hands out its newest frame as a JPEG image at the size the client asked for.
//
//   GET /ping                          {"status":"ok"}
//   GET /cameras                       {"cameras":[{"index":0,"name":"...","device":"..."}]}
//   GET /resolutions?cam=N             {"resolutions":[{"width":W,"height":H,"fps":F,"label":"..."}]}
//   GET /start?cam=N&width=W&height=H&fps=F   {"ok":true} or {"ok":false,"error":"..."}
//   GET /stop                          {"ok":true}
//   GET /status                        what the server is doing
//   GET /master?action=hello|goodbye   {"ok":true}
//   GET /frame                         image/jpeg (the next frame, waiting up to a second for one)
//
// Every refused request gets a 4xx answer with {"error":"..."}: unknown paths and cameras, missing or
// absurd parameters, sizes and rates the camera does not offer, over-long URLs and heads, "/frame"
// while nothing captures. Connections are served by one event loop (BridgeHttp.h): idle, slow and
// kept-alive clients hold no thread, heads are bounded in size and time, and "/ping" is answered at
// once whatever the other clients do.
#include "bridge/FrameSource.h"

#include <memory>
#include <string>

namespace qorbridge {

struct TBridgeServerOptions {
    std::string Bind = "127.0.0.1";
    int Port = 7788;        // 0: any free port (see TBridgeServer::Port)
    int Threads = 4;        // threads for requests that may wait for the camera (not for "/frame")
    int JpegQuality = 85;   // 1..100
    int FrameWaitMs = 1000; // how long "/frame" waits for a frame newer than the last one served
};

class TBridgeServer {
public:
    explicit TBridgeServer(TFrameSource& source, TBridgeServerOptions options = {});
    ~TBridgeServer();
    TBridgeServer(const TBridgeServer&) = delete;
    TBridgeServer& operator=(const TBridgeServer&) = delete;

    // Binds the address and port; false with a reason when that fails.
    bool Listen(std::string& error);
    // The bound port (after Listen).
    int Port() const;
    // Serves until Stop (on the caller's thread).
    void Run();
    // Serves on a thread of its own until Stop or destruction.
    void RunInBackground();
    // Ends serving and capture; safe from any thread and more than once.
    void Stop();

    // Counters for /status and the tests.
    uint64_t FramesCaptured() const;
    uint64_t FramesServed() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Strict decimal integer in [min, max]: digits only, an optional leading '-', no blanks.
bool ParseIntParam(const std::string& text, int min, int max, int& out);
// Decimal number in [min, max] (digits with an optional fraction).
bool ParseNumberParam(const std::string& text, double min, double max, double& out);

} // namespace qorbridge
