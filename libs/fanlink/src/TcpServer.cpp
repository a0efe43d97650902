// TCP server: listens on all interfaces and serves one client at a time. A new client replaces the old
// one, or is refused at once in reject mode.
#include "TcpCommon.h"
#include "TcpTransport.h"

#include "FrameHunter.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace fanlink {
namespace {

class TcpServer final : public TcpTransportBase {
public:
    TcpServer(int listenFd, bool reject) : TcpTransportBase(listenFd), FReject(reject) {}
    ~TcpServer() override { stop(); }

    int32_t send(RouteHandle& h, const uint8_t* message) override {
        std::array<uint8_t, kFrameSize> frame;
        buildFrame(message, frame);
        int err = 0;
        SendResult result;
        {
            // Held while sending so that the listener cannot close the socket under the send.
            std::lock_guard lock(FClientMutex);
            if (FClient < 0 || FClientGone) {
                h.report(0, ROUTE_EV_ERROR, ROUTE_ERR_TCP_SEND, 0);
                return -1;
            }
            result = sendAll(FClient, frame.data(), frame.size(), err);
        }
        return reportFrameSent(h, result, err, ROUTE_EV_SERVER_CLIENT_GONE);
    }

    void stop() override {
        wakeAndJoin(); // the listener also ends the client's reader
    }

private:
    // The listener. Only this thread changes FClient; it reads it without the lock.
    void run(RouteHandle& h) override {
        bool failed = false;
        for (;;) {
            pollfd fds[2] = {{FFd, POLLIN, 0}, FWaker.pollEntry()};
            const int r = poll(fds, 2, -1);
            if (fds[1].revents)
                break;
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                h.report(0, ROUTE_EV_ERROR, ROUTE_ERR_TCP_ACCEPT, errno);
                failed = true;
                break;
            }
            const int fd = accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                    continue;
                h.report(0, ROUTE_EV_ERROR, ROUTE_ERR_TCP_ACCEPT, errno);
                failed = true;
                break;
            }
            if (clientConnected()) {
                if (FReject) {
                    close(fd);
                    continue;
                }
                dropClient();
                h.report(0, ROUTE_EV_SERVER_CLIENT_GONE, 0, 0);
            } else {
                reapClient();
            }
            takeClient(h, fd);
        }
        if (FClient >= 0)
            dropClient();
        if (failed) {
            close(FFd);
            FFd = -1;
            h.report(0, ROUTE_EV_SERVER_STOPPED, 0, 0);
        }
    }

    // True while the current client is connected. A client whose peer has already closed (its reader is
    // about to notice) counts as gone, so that a quick reconnect is not refused in reject mode.
    bool clientConnected() {
        // No lock here: a send blocked on a slow client must not hold up the listener.
        if (FClient < 0 || FClientGone)
            return false;
        uint8_t byte;
        const ssize_t n = recv(FClient, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            FClientThread.join(); // the reader sees the end of stream and reports the client gone
            return false;
        }
        return true;
    }

    // Closes the socket of a client whose reader has ended by itself.
    void reapClient() {
        if (FClient < 0)
            return;
        closeClient();
    }

    // Ends the current client's reader without a report from it and closes its socket.
    void dropClient() {
        FClientStop = true;
        shutdown(FClient, SHUT_RDWR); // wakes its reader and any send blocked on it
        closeClient();
    }

    // Waits for the client's reader and closes its socket.
    void closeClient() {
        if (FClientThread.joinable())
            FClientThread.join();
        std::lock_guard lock(FClientMutex);
        close(FClient);
        FClient = -1;
        FClientGone = false;
    }

    void takeClient(RouteHandle& h, int fd) {
        tuneConnectedSocket(fd);
        {
            std::lock_guard lock(FClientMutex);
            FClient = fd;
            FClientGone = false;
        }
        FClientStop = false;
        h.report(1, ROUTE_EV_SERVER_CLIENT_CONNECTED, 0, 0);
        try {
            FClientThread = std::thread([this, &h, fd] { clientLoop(h, fd); });
        } catch (const std::system_error& e) {
            h.report(0, ROUTE_EV_ERROR, ROUTE_ERR_THREAD, e.code().value());
            std::lock_guard lock(FClientMutex);
            close(FClient);
            FClient = -1;
        }
    }

    void clientLoop(RouteHandle& h, int fd) {
        int err = 0;
        const PumpEnd end = pumpFrames(h, fd, err);
        if (end == PumpEnd::Woken || FClientStop)
            return; // ended by the server itself
        {
            std::lock_guard lock(FClientMutex);
            FClientGone = true;
        }
        h.report(0, ROUTE_EV_SERVER_CLIENT_GONE, end == PumpEnd::Failed ? ROUTE_ERR_TCP_RECV : 0,
                 end == PumpEnd::Failed ? err : 0);
    }

    const bool FReject;

    std::mutex FClientMutex; // guards FClient's lifetime against send
    int FClient = -1;
    std::atomic<bool> FClientGone{false}; // the client's reader saw it leave
    std::atomic<bool> FClientStop{false};
    std::thread FClientThread;
};

} // namespace

RouteHandle* openTcpServer(RouteHandle* h, const TcpConfig& cfg) {
    const int fd = openTcpSocket(*h, SOCK_NONBLOCK);
    if (fd < 0)
        return h;
    const int one = 1;
    // A restarted server may take its port back while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in addr = ipv4Address(htonl(INADDR_ANY), cfg.port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        close(fd);
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_TCP_BIND, err);
    }
    if (listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        close(fd);
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_TCP_LISTEN, err);
    }
    return TcpTransportBase::attach(h, std::make_unique<TcpServer>(fd, cfg.reject),
                                    ROUTE_EV_SERVER_LISTENING);
}

} // namespace fanlink
