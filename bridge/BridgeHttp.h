#pragma once
// The camera bridge's HTTP/1.1 transport. One thread waits on every connection at once (poll), so an
// idle, slow or kept-alive client costs a socket and a few kilobytes, never a thread; a request head is
// bounded in size and in time; each connection has at most one request in hand (a pipelining client
// waits for its own answers); past the connection limit the longest idle connection is closed.
// Handlers run on the event loop (quick ones that never block), on a few worker threads (ones that
// may wait for the camera) or answer later from any thread (a request that waits for a frame), so a
// quick request is answered at once whatever the other clients do.
//
// Only GET is served; anything else gets 405, a request line over MaxUri 414, a head over MaxHead 431,
// a request with a body 413, each with a JSON {"error": "..."} and the connection closed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qorbridge {

struct THttpRequest {
    std::string Path;
    std::map<std::string, std::string> Params; // the decoded query; the first of repeated names
    bool Has(const char* name) const { return Params.count(name) != 0; }
};

struct THttpAnswer {
    int Status = 200;
    std::string ContentType = "application/json";
    std::shared_ptr<const std::string> Body; // shared: one frame goes to many clients without copies
    std::vector<std::pair<std::string, std::string>> Headers;
};

THttpAnswer JsonAnswer(int status, std::string body);

struct THttpLimits {
    size_t MaxUri = 8192;      // the request line
    size_t MaxHead = 16384;    // request line and headers
    int HeadTimeoutMs = 2000;  // from a request's first byte to the end of its head
    int IdleTimeoutMs = 5000;  // a kept-alive connection without a request
    int WriteTimeoutMs = 5000; // an answer the client does not take
    int MaxConnections = 512;  // open at once
    int Workers = 4;           // threads for handlers that may block
};

// One request head taken from the start of what a connection sent, free of sockets: more bytes are
// needed, a request (Used bytes taken), or a refusal (Status, Why; the connection is then closed).
struct THeadParse {
    enum class TKind { kMore, kRequest, kRefused } Kind = TKind::kMore;
    size_t Used = 0;
    THttpRequest Request;
    bool CloseAfter = false;
    int Status = 0;
    const char* Why = "";
};
THeadParse ParseRequestHead(const std::string& in, const THttpLimits& limits);

class THttpServer {
public:
    // Completes a request later, from any thread, once; after the server stopped it does nothing.
    using TReply = std::function<void(THttpAnswer)>;
    using THandler = std::function<THttpAnswer(const THttpRequest&)>;
    using TDeferred = std::function<void(const THttpRequest&, TReply)>;

    explicit THttpServer(THttpLimits limits = {});
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // Routes, set before Run. Inline handlers run on the event loop and must not block.
    void OnInline(const std::string& path, THandler handler);
    void OnWorker(const std::string& path, THandler handler);
    void OnDeferred(const std::string& path, TDeferred handler);

    // Binds HOST:PORT (0: any free port); false with the reason in ERROR.
    bool Listen(const std::string& host, int port, std::string& error);
    int Port() const;
    // Serves on the calling thread until Stop.
    void Run();
    bool Running() const;
    // Ends Run; safe from any thread and more than once.
    void Stop();
    // Open client connections (for /status and the tests).
    int Connections() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace qorbridge
