#pragma once
// The camera bridge client's HTTP/1.1 GET over one kept-alive loopback connection. Everything the
// server sends is bounded: the answer's head (status line and headers) in size, the body in size, the
// whole answer in time, so a server that sends endless headers or trickles its answer is cut off like
// one that sends too much. Bodies come with Content-Length, chunked, or up to the close.
//
// Threading: Get on one thread at a time; Stop from any thread.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

namespace qor {

class TBridgeHttpClient {
public:
    static constexpr size_t MaxHead = 16 * 1024;

    TBridgeHttpClient(std::string host, int port, int connectMs, int readMs);
    ~TBridgeHttpClient();
    TBridgeHttpClient(const TBridgeHttpClient&) = delete;
    TBridgeHttpClient& operator=(const TBridgeHttpClient&) = delete;

    enum class TFailure { fNone, fConnect, fTransfer, fStatus };

    // One GET of PATH: true with the body for a 2xx answer. Otherwise false, ERROR says why and
    // LastFailure() tells a server that cannot be reached from one that answered badly or not at all.
    bool Get(const std::string& path, size_t cap, int limitMs, std::string& body, std::string& error);
    TFailure LastFailure() const { return FLastFailure; }
    // The status of the last answer whose head arrived (0: none).
    int LastStatus() const { return FLastStatus; }
    // Aborts the request in flight and refuses every later one.
    void Stop();

private:
    bool connectNow(int limitMs, std::string& error);
    void closeNow();

    std::string FHost;
    int FPort;
    int FConnectMs;
    int FReadMs;
    std::mutex FLock; // guards FFd against Stop
    int FFd = -1;
    std::atomic<bool> FStopped{false};
    TFailure FLastFailure = TFailure::fNone;
    int FLastStatus = 0;
};

} // namespace qor
