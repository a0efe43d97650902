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

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads from a socket with the per-wait and the overall limit; the bytes read so far are kept.
class TReader {
public:
    TReader(int fd, int readMs, int64_t deadline) : FFd(fd), FReadMs(readMs), FDeadline(deadline) {}
    // Fills more bytes into the buffer; false with the reason on time-out, close or error.
    bool More(std::string& why) {
        const int64_t left = FDeadline - nowMs();
        if (left <= 0) {
            why = "answer took too long";
            return false;
        }
        pollfd p{FFd, POLLIN, 0};
        const int r = poll(&p, 1, int(std::min<int64_t>(left, FReadMs)));
        if (r <= 0) {
            why = r == 0 ? "no answer in time" : std::strerror(errno);
            return false;
        }
        char buf[64 * 1024];
        const ssize_t n = recv(FFd, buf, sizeof buf, 0);
        if (n <= 0) {
            Closed = n == 0;
            why = n == 0 ? "connection closed" : std::strerror(errno);
            return false;
        }
        Buffer.append(buf, size_t(n));
        Received += size_t(n);
        return true;
    }
    std::string Buffer;
    size_t Received = 0;
    bool Closed = false;

private:
    int FFd;
    int FReadMs;
    int64_t FDeadline;
};

} // namespace

TBridgeHttpClient::TBridgeHttpClient(std::string host, int port, int connectMs, int readMs)
    : FHost(std::move(host)), FPort(port), FConnectMs(connectMs), FReadMs(readMs) {}

TBridgeHttpClient::~TBridgeHttpClient() {
    closeNow();
}

void TBridgeHttpClient::Stop() {
    FStopped = true;
    std::lock_guard<std::mutex> lock(FLock);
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
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool TBridgeHttpClient::Get(const std::string& path, size_t cap, int limitMs, std::string& body,
                            std::string& error) {
    body.clear();
    FLastStatus = 0;
    const auto fail = [&](TFailure f, const std::string& why) {
        FLastFailure = f;
        error = why;
        if (f != TFailure::fStatus)
            closeNow();
        return false;
    };
    if (FStopped)
        return fail(TFailure::fTransfer, "stopped");
    const int64_t deadline = nowMs() + limitMs;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + FHost + ":" + std::to_string(FPort) +
                                "\r\nConnection: keep-alive\r\n\r\n";
    // A kept connection the server has closed meanwhile fails at once: then once more on a new one.
    for (int attempt = 0;; ++attempt) {
        const bool reused = FFd >= 0;
        if (!reused && !connectNow(FConnectMs, error))
            return fail(TFailure::fConnect, error);
        size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t w = send(FFd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (w > 0) {
                sent += size_t(w);
                continue;
            }
            if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{FFd, POLLOUT, 0};
                if (poll(&p, 1, FReadMs) == 1)
                    continue;
            }
            break;
        }
        TReader r(FFd, FReadMs, deadline);
        std::string why = sent == request.size() ? std::string() : std::string("cannot send the request");
        size_t headEnd = std::string::npos;
        while (why.empty() && (headEnd = r.Buffer.find("\r\n\r\n")) == std::string::npos) {
            if (r.Buffer.size() > MaxHead)
                return fail(TFailure::fTransfer,
                            "answer head larger than " + std::to_string(MaxHead) + " bytes");
            r.More(why);
        }
        if (!why.empty()) {
            if (reused && attempt == 0 && r.Received == 0 && !FStopped) {
                closeNow();
                continue;
            }
            return fail(r.Received == 0 && !reused ? TFailure::fTransfer : TFailure::fTransfer, why);
        }
        if (headEnd > MaxHead)
            return fail(TFailure::fTransfer, "answer head larger than " + std::to_string(MaxHead) + " bytes");
        const std::string head = r.Buffer.substr(0, headEnd + 2);
        r.Buffer.erase(0, headEnd + 4);
        if (head.rfind("HTTP/1.", 0) != 0 || head.size() < 12)
            return fail(TFailure::fTransfer, "not an HTTP answer");
        const int status = std::atoi(head.c_str() + 9);
        FLastStatus = status;
        const bool closeAfter =
            qorbridge::LowerAscii(qorbridge::HeaderValue(head, "connection")) == "close" ||
            head.rfind("HTTP/1.0", 0) == 0;
        const std::string length = qorbridge::HeaderValue(head, "content-length");
        const bool chunked =
            qorbridge::LowerAscii(qorbridge::HeaderValue(head, "transfer-encoding")).find("chunked") !=
            std::string::npos;
        const std::string tooBig = "answer larger than " + std::to_string(cap) + " bytes";
        if (chunked) {
            for (;;) {
                size_t lineEnd;
                while ((lineEnd = r.Buffer.find("\r\n")) == std::string::npos) {
                    if (r.Buffer.size() > 64 || !r.More(why))
                        return fail(TFailure::fTransfer, why.empty() ? "damaged chunk" : why);
                }
                const size_t size = size_t(std::strtoull(r.Buffer.c_str(), nullptr, 16));
                r.Buffer.erase(0, lineEnd + 2);
                if (size == 0)
                    break;
                if (body.size() + size > cap)
                    return fail(TFailure::fTransfer, tooBig);
                while (r.Buffer.size() < size + 2)
                    if (!r.More(why))
                        return fail(TFailure::fTransfer, why);
                body.append(r.Buffer, 0, size);
                r.Buffer.erase(0, size + 2);
            }
            while (r.Buffer.find("\r\n") == std::string::npos) // the end of the trailer
                if (r.Buffer.size() > 1024 || !r.More(why))
                    return fail(TFailure::fTransfer, why.empty() ? "damaged chunk" : why);
        } else if (!length.empty()) {
            const size_t n = size_t(std::strtoull(length.c_str(), nullptr, 10));
            if (n > cap)
                return fail(TFailure::fTransfer, tooBig);
            while (r.Buffer.size() < n)
                if (!r.More(why))
                    return fail(TFailure::fTransfer, why);
            body = r.Buffer.substr(0, n);
        } else {
            while (r.More(why))
                if (r.Buffer.size() > cap)
                    return fail(TFailure::fTransfer, tooBig);
            if (!r.Closed)
                return fail(TFailure::fTransfer, why);
            body = std::move(r.Buffer);
            closeNow();
        }
        if (closeAfter)
            closeNow();
        if (status < 200 || status > 299)
            return fail(TFailure::fStatus, "HTTP status " + std::to_string(status));
        FLastFailure = TFailure::fNone;
        return true;
    }
}

} // namespace qor
