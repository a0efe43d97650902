#pragma once
// A hostile HTTP peer on loopback (port 0): each connection's request head is read, then the test's
// handler does what it likes with the socket (answer early, answer with any status, never answer,
// send endless headers). Connections run one thread each; the destructor closes everything.
#include "LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qortest {

class TRawHttpServer {
public:
    // HEAD: the request line and headers, up to the blank line; FD: the connection (closed afterwards).
    using Handler = std::function<void(int fd, const std::string& head, TRawHttpServer& server)>;

    explicit TRawHttpServer(Handler handler) : FHandler(std::move(handler)) {
        FListen = BindLoopback(Port, 64);
        FAccept = std::thread([this] { acceptLoop(); });
    }
    ~TRawHttpServer() {
        FStop = true;
        shutdown(FListen, SHUT_RDWR);
        FAccept.join();
        {
            std::lock_guard<std::mutex> lock(FMutex);
            for (int fd : FOpen)
                shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : FConnections)
            t.join();
        for (int fd : FOpen)
            close(fd);
        close(FListen);
    }
    TRawHttpServer(const TRawHttpServer&) = delete;
    TRawHttpServer& operator=(const TRawHttpServer&) = delete;

    bool Stopping() const { return FStop; }

    // Reads up to N bytes (fewer when the peer stops); returns how many.
    static size_t Drain(int fd, size_t n) {
        std::vector<char> buf(64 * 1024);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = recv(fd, buf.data(), std::min(buf.size(), n - got), 0);
            if (r <= 0)
                break;
            got += size_t(r);
        }
        return got;
    }
    static bool Send(int fd, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            done += size_t(w);
        }
        return true;
    }
    static std::string Response(int status, const std::string& body, const std::string& type = "text/plain") {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    // The Content-Length of a request head, 0 when there is none.
    static size_t ContentLength(const std::string& head) {
        const auto at = head.find("Content-Length: ");
        return at == std::string::npos ? 0 : size_t(std::stoull(head.substr(at + 16)));
    }
    // Waits until the peer closes or the server stops (for handlers that never answer).
    void Hold(int fd) {
        while (!FStop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char c[4096];
                if (recv(fd, c, sizeof c, 0) <= 0)
                    return;
            }
        }
    }

    uint16_t Port = 0;
    std::atomic<int> Connections{0};

private:
    void acceptLoop() {
        for (;;) {
            const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || FStop) {
                if (fd >= 0)
                    close(fd);
                return;
            }
            ++Connections;
            std::lock_guard<std::mutex> lock(FMutex);
            FOpen.push_back(fd);
            FConnections.emplace_back([this, fd] {
                std::string head;
                char c;
                while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1)
                    head += c;
                FHandler(fd, head, *this);
                shutdown(fd, SHUT_RDWR);
            });
        }
    }

    Handler FHandler;
    int FListen = -1;
    std::atomic<bool> FStop{false};
    std::thread FAccept;
    std::mutex FMutex;
    std::vector<int> FOpen;
    std::vector<std::thread> FConnections;
};

} // namespace qortest
