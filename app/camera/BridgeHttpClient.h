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

// One HTTP/1.1 answer read from its bytes as they arrive, free of sockets: the head (status line and
// headers) at most MaxHead bytes, the body at most `cap`, framed by Content-Length, chunked, or up to
// the close of the connection.
class TAnswerReader {
public:
    static constexpr size_t MaxHead = 16 * 1024;
    enum class TState { sMore, sDone, sFailed };

    explicit TAnswerReader(size_t cap) : FCap(cap) {}
    // The next bytes; sFailed with Error() for an answer that breaks a bound or the protocol.
    TState Feed(const char* data, size_t size);
    // The server closed the connection: ends a body that runs to the close, fails anything else.
    TState Closed();
    TState State() const { return FState; }
    bool HeadRead() const { return FPhase != TPhase::pHead; }
    int Status() const { return FStatus; }
    bool CloseAfter() const { return FCloseAfter; }
    const std::string& Body() const { return FBody; }
    std::string& Body() { return FBody; }
    const std::string& Error() const { return FError; }

private:
    enum class TPhase { pHead, pLength, pChunkSize, pChunkData, pChunkEnd, pTrailer, pToClose, pEnd };
    TState fail(const std::string& why);
    TState step();
    // Moves what has come of the body or chunk (FLeft bytes) into FBody; true once all of it has.
    bool takeBody();

    size_t FCap;
    TState FState = TState::sMore;
    TPhase FPhase = TPhase::pHead;
    std::string FIn; // bytes not taken yet
    std::string FBody;
    std::string FError;
    int FStatus = 0;
    bool FCloseAfter = false;
    size_t FLeft = 0; // of the body or of the chunk
};

class TBridgeHttpClient {
public:
    static constexpr size_t MaxHead = TAnswerReader::MaxHead;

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
