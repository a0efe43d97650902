/*
 * Sends GET requests over a kept connection and reads the answers within limits of size and time.
 * Get opens a socket when none is kept, sends the request and feeds the received bytes to a
 * TAnswerReader, a state machine that takes them in pieces of whatever length. The socket is
 * non-blocking, so the waiting is done in poll with a limit. Stop may come from another thread:
 * FLock guards the descriptor's changes and FStopped refuses later requests.
 */
#include "camera/BridgeHttpClient.h"

#include "bridge/HttpHead.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qor {

namespace {

// Steady clock: setting the system time neither shortens nor stretches a deadline.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TAnswerReader::TState TAnswerReader::fail(const std::string& why) {
    FError = why;
    FIn.clear();
    return FState = TState::sFailed;
}

TAnswerReader::TState TAnswerReader::Feed(const char* data, size_t size) {
    // Done and failed are final; bytes that come later are ignored.
    if (FState != TState::sMore)
        return FState;
    FIn.append(data, size);
    return step();
}

TAnswerReader::TState TAnswerReader::Closed() {
    if (FState != TState::sMore)
        return FState;
    // step() has already moved the bytes of such a body to FBody, so nothing is left in FIn to
    // collect.
    if (FPhase == TPhase::pToClose) {
        FPhase = TPhase::pEnd;
        FCloseAfter = true;
        return FState = TState::sDone;
    }
    return fail("connection closed");
}

bool TAnswerReader::takeBody() {
    // With FLeft 10 and 4 bytes in FIn, 4 are moved, FLeft becomes 6 and the result is false; the
    // next Feed goes on from there. With FLeft 0 it is true at once, which ends an answer of
    // length 0.
    const size_t take = std::min(FLeft, FIn.size());
    FBody.append(FIn, 0, take);
    FIn.erase(0, take);
    FLeft -= take;
    return FLeft == 0;
}

TAnswerReader::TState TAnswerReader::step() {
    const std::string tooBig = "answer larger than " + std::to_string(FCap) + " bytes";
    // Each pass handles one phase. A phase that lacks bytes returns sMore and leaves FPhase as it
    // is, so the next Feed resumes there; a finished one continues, because FIn may already hold
    // the bytes of the next.
    for (;;) {
        switch (FPhase) {
        case TPhase::pHead: {
            const size_t end = FIn.find("\r\n\r\n");
            // Once the blank line has come, its position is what counts: FIn may hold body bytes
            // behind it that do not belong to the head.
            if (end == std::string::npos ? FIn.size() > MaxHead : end > MaxHead)
                return fail("answer head larger than " + std::to_string(MaxHead) + " bytes");
            if (end == std::string::npos)
                return TState::sMore;
            // end + 2 keeps the line end of the last header, while the erase below removes the
            // blank line too.
            const std::string head = FIn.substr(0, end + 2);
            FIn.erase(0, end + 4);
            if (head.rfind("HTTP/1.", 0) != 0 || head.size() < 12 || head[8] != ' ')
                return fail("not an HTTP answer");
            // For "HTTP/1.1 200 OK" the digits at 9 to 11 give 2, 20, 200. FPhase stays pHead
            // until the whole head is accepted, so HeadRead() is false for a refused head even
            // though FStatus is set.
            FStatus = 0;
            for (size_t i = 9; i < 12; ++i) {
                if (head[i] < '0' || head[i] > '9')
                    return fail("not an HTTP answer");
                FStatus = FStatus * 10 + (head[i] - '0');
            }
            FCloseAfter = qorbridge::LowerAscii(qorbridge::HeaderValue(head, "connection")) == "close" ||
                          head.rfind("HTTP/1.0", 0) == 0;
            // Chunked framing wins over a Content-Length when both are present.
            const std::string length = qorbridge::HeaderValue(head, "content-length");
            if (qorbridge::LowerAscii(qorbridge::HeaderValue(head, "transfer-encoding")).find("chunked") !=
                std::string::npos) {
                FPhase = TPhase::pChunkSize;
            } else if (!length.empty()) {
                // At most 15 digits, so stoull cannot overflow and the comparison with FCap is
                // reliable.
                if (length.size() > 15 || length.find_first_not_of("0123456789") != std::string::npos)
                    return fail("damaged Content-Length");
                FLeft = size_t(std::stoull(length));
                if (FLeft > FCap)
                    return fail(tooBig);
                FPhase = TPhase::pLength;
            } else {
                FPhase = TPhase::pToClose;
            }
            continue;
        }
        case TPhase::pLength:
            if (!takeBody())
                return TState::sMore;
            FPhase = TPhase::pEnd;
            return FState = TState::sDone;
        // Example: "5;x=1", line end, "hello", line end, "0", line end, line end. The size line is
        // cut at the semicolon to "5", pChunkData takes five bytes, pChunkEnd the line end behind
        // them; size 0 leads to pTrailer, where the empty line ends the answer.
        case TPhase::pChunkSize: {
            const size_t end = FIn.find("\r\n");
            if (end == std::string::npos)
                return FIn.size() > 64 ? fail("damaged chunk") : TState::sMore;
            const std::string line = FIn.substr(0, std::min(end, FIn.find(';')));
            FIn.erase(0, end + 2);
            if (line.empty() || line.size() > 12 ||
                line.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return fail("damaged chunk");
            FLeft = size_t(std::stoull(line, nullptr, 16));
            // Checked on the announced size, before the chunk's data is collected.
            if (FBody.size() + FLeft > FCap)
                return fail(tooBig);
            FPhase = FLeft == 0 ? TPhase::pTrailer : TPhase::pChunkData;
            continue;
        }
        case TPhase::pChunkData:
            if (!takeBody())
                return TState::sMore;
            FPhase = TPhase::pChunkEnd;
            continue;
        case TPhase::pChunkEnd:
            if (FIn.size() < 2)
                return TState::sMore;
            if (FIn.compare(0, 2, "\r\n") != 0)
                return fail("damaged chunk");
            FIn.erase(0, 2);
            FPhase = TPhase::pChunkSize;
            continue;
        case TPhase::pTrailer: {
            // Trailer lines, then the blank line.
            const size_t end = FIn.find("\r\n");
            if (end == std::string::npos)
                return FIn.size() > 1024 ? fail("damaged chunk") : TState::sMore;
            FIn.erase(0, end + 2);
            if (end != 0)
                continue;
            FPhase = TPhase::pEnd;
            return FState = TState::sDone;
        }
        case TPhase::pToClose:
            // No length was announced, so the cap is tested with each arrival; Closed() is what
            // ends this phase.
            if (FBody.size() + FIn.size() > FCap)
                return fail(tooBig);
            FBody += FIn;
            FIn.clear();
            return TState::sMore;
        case TPhase::pEnd:
            return FState = TState::sDone;
        }
    }
}

TBridgeHttpClient::TBridgeHttpClient(std::string host, int port, int connectMs, int readMs)
    : FHost(std::move(host)), FPort(port), FConnectMs(connectMs), FReadMs(readMs) {}

TBridgeHttpClient::~TBridgeHttpClient() {
    closeNow();
}

void TBridgeHttpClient::Stop() {
    // Set before the lock is taken. connectNow stores its descriptor under the lock and then looks
    // at the flag, so either Stop finds the descriptor or connectNow finds the flag.
    FStopped = true;
    std::lock_guard<std::mutex> lock(FLock);
    // shutdown wakes a poll in Get but keeps the descriptor number taken; closing it is left to
    // closeNow.
    if (FFd >= 0)
        shutdown(FFd, SHUT_RDWR);
}

void TBridgeHttpClient::closeNow() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FFd >= 0)
        close(FFd);
    FFd = -1;
}

bool TBridgeHttpClient::connectNow(int limitMs, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(FHost.c_str(), std::to_string(FPort).c_str(), &hints, &found) != 0 || !found) {
        error = "cannot resolve " + FHost;
        return false;
    }
    // The first address found is the one tried.
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int rc = fd < 0 ? -1 : connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        FFd = fd;
        if (FStopped)
            shutdown(fd, SHUT_RDWR);
    }
    // A non-blocking connect is still under way here. The socket turns writable on success and on
    // failure alike, so SO_ERROR gives the outcome; a poll without a result counts as a timeout.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = poll(&p, 1, std::max(1, limitMs)) == 1 ? 0 : -1;
        int soError = rc == 0 ? 0 : ETIMEDOUT;
        socklen_t len = sizeof soError;
        if (rc == 0)
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        errno = soError;
        rc = soError == 0 ? 0 : -1;
    }
    if (rc != 0) {
        error = std::string("cannot connect: ") + std::strerror(errno);
        closeNow();
        return false;
    }
    // Sends the small request at once instead of letting TCP hold it back to merge it with later
    // data.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool TBridgeHttpClient::Get(const std::string& path, size_t cap, int limitMs, std::string& body,
                            std::string& error) {
    body.clear();
    FLastStatus = 0;
    // After an error status the answer has been read to its end and the connection can serve
    // again. After other failures the rest of an answer could still arrive and be taken for the
    // next one, so the connection is closed.
    const auto fail = [&](TFailure f, const std::string& why) {
        FLastFailure = f;
        error = why;
        if (f != TFailure::fStatus)
            closeNow();
        return false;
    };
    if (FStopped)
        return fail(TFailure::fTransfer, "stopped");
    // Taken before connecting, so connecting, sending and a failed first attempt use up part of
    // the time for the answer.
    const int64_t deadline = nowMs() + limitMs;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + FHost + ":" + std::to_string(FPort) +
                                "\r\nConnection: keep-alive\r\n\r\n";
    // A kept connection the server has closed meanwhile fails at once: then once more on a new one.
    for (int attempt = 0;; ++attempt) {
        const bool reused = FFd >= 0;
        if (!reused && !connectNow(FConnectMs, error))
            return fail(TFailure::fConnect, error);
        std::string why;
        size_t sent = 0;
        while (sent < request.size() && why.empty()) {
            // MSG_NOSIGNAL: writing to a connection the peer has closed would otherwise raise
            // SIGPIPE, which ends the process by default.
            const ssize_t w = send(FFd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (w > 0) {
                sent += size_t(w);
            } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{FFd, POLLOUT, 0};
                if (poll(&p, 1, FReadMs) != 1)
                    why = "cannot send the request";
            } else {
                why = "cannot send the request";
            }
        }
        TAnswerReader answer(cap);
        size_t received = 0;
        char buf[64 * 1024];
        while (why.empty() && answer.State() == TAnswerReader::TState::sMore) {
            const int64_t left = deadline - nowMs();
            if (left <= 0) {
                why = "answer took longer than " + std::to_string(limitMs) + " ms";
                break;
            }
            pollfd p{FFd, POLLIN, 0};
            // The shorter limit holds: with 300 ms left and FReadMs at 2000, the wait is at most
            // 300 ms.
            const int r = poll(&p, 1, int(std::min<int64_t>(left, FReadMs)));
            if (r <= 0) {
                why = r == 0 ? "no answer in time" : std::strerror(errno);
                break;
            }
            const ssize_t n = recv(FFd, buf, sizeof buf, 0);
            if (n > 0) {
                received += size_t(n);
                answer.Feed(buf, size_t(n));
            } else if (n == 0) {
                if (answer.Closed() == TAnswerReader::TState::sFailed && received == 0)
                    why = "connection closed";
            } else if (errno != EINTR && errno != EAGAIN) {
                why = std::strerror(errno);
            }
        }
        if (answer.HeadRead())
            FLastStatus = answer.Status();
        if (why.empty() && answer.State() == TAnswerReader::TState::sFailed)
            why = answer.Error();
        if (!why.empty()) {
            // Repeats just when not one byte of an answer came over a kept connection. closeNow
            // sets FFd to -1, so the second pass connects anew, has reused false and cannot repeat
            // again.
            if (reused && attempt == 0 && received == 0 && !FStopped) {
                closeNow();
                continue;
            }
            return fail(TFailure::fTransfer, why);
        }
        if (answer.CloseAfter())
            closeNow();
        const int status = answer.Status();
        // The body is handed over for an error status as well.
        body = std::move(answer.Body());
        if (status < 200 || status > 299)
            return fail(TFailure::fStatus, "HTTP status " + std::to_string(status));
        FLastFailure = TFailure::fNone;
        return true;
    }
}

} // namespace qor
