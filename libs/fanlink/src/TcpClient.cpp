// TCP client: connects to an IPv4 address and exchanges stream frames over the connection.
#include "TcpCommon.h"
#include "TcpTransport.h"

#include "FrameHunter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace fanlink {
namespace {

// route_init runs on the caller's (user-interface) thread: an unreachable address must not hold it for
// the system's full connect time-out.
constexpr int kConnectTimeoutMs = 3000;

// Connects fd to addr within the time-out; 0 or errno.
int connectWithTimeout(int fd, const sockaddr_in& addr) {
    // The old flags are put back only on success; after an error the socket stays non-blocking and
    // the caller closes it.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; other errors are final. A
        // connect that succeeds at once skips the wait.
        if (errno != EINPROGRESS)
            return errno;
        // The socket becomes writable when the attempt ends, whether it worked or not, so SO_ERROR
        // has to be read to tell the two apart. A signal restarts the wait with the full time-out.
        pollfd p{fd, POLLOUT, 0};
        int r;
        do
            r = poll(&p, 1, kConnectTimeoutMs);
        while (r < 0 && errno == EINTR);
        if (r == 0)
            return ETIMEDOUT;
        if (r < 0)
            return errno;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return errno;
        if (err != 0)
            return err;
    }
    // sendAll needs a blocking socket, since it treats EAGAIN as a failed send.
    fcntl(fd, F_SETFL, flags);
    return 0;
}

class TcpClient final : public TcpTransportBase {
public:
    using TcpTransportBase::TcpTransportBase;
    // The base destructor does not stop the thread, and run belongs to this class, so the thread
    // must end while this part of the object still exists.
    ~TcpClient() override { stop(); }

    int32_t send(RouteHandle& h, const uint8_t* message) override {
        if (FFd < 0) {
            h.report(0, ROUTE_EV_TCP_CLOSED, ROUTE_ERR_TCP_PEER_CLOSED, 0);
            return -1;
        }
        std::array<uint8_t, kFrameSize> frame;
        buildFrame(message, frame);
        int err = 0;
        const SendResult result = sendAll(FFd, frame.data(), frame.size(), err);
        return reportFrameSent(h, result, err, ROUTE_EV_TCP_CLOSED);
    }

    void stop() override {
        // shutdown leaves the descriptor open, so its number cannot be reused while the reader or
        // a send still holds it; the base destructor closes it later.
        if (FFd >= 0)
            shutdown(FFd, SHUT_RDWR); // also releases a send blocked on a peer that does not read
        wakeAndJoin();
    }

private:
    void run(RouteHandle& h) override {
        int err = 0;
        // Blocks until the connection ends. A Woken result is not reported here, because the
        // handle itself is closing.
        const PumpEnd end = pumpFrames(h, FFd, err);
        if (end == PumpEnd::PeerClosed)
            h.report(0, ROUTE_EV_TCP_CLOSED, 0, 0);
        else if (end == PumpEnd::Failed)
            h.report(0, ROUTE_EV_TCP_CLOSED, ROUTE_ERR_TCP_RECV, err);
    }
};

} // namespace

RouteHandle* openTcpClient(RouteHandle* h, const TcpConfig& cfg) {
    const int fd = openTcpSocket(*h, 0);
    // openTcpSocket has already reported the error and marked the handle as failed.
    if (fd < 0)
        return h;
    if (const int err = connectWithTimeout(fd, ipv4Address(cfg.hostAddr, cfg.port))) {
        close(fd);
        return h->fail(ROUTE_EV_TCP_CLOSED, ROUTE_ERR_TCP_CONNECT, err);
    }
    tuneConnectedSocket(fd);
    // Ownership of fd passes to the transport, so it must not be closed here any more, even if
    // attach fails.
    return TcpTransportBase::attach(h, std::make_unique<TcpClient>(fd), ROUTE_EV_TCP_CONNECTED);
}

RouteHandle* openTcp(const char* config, RouteDataCallback onData, RouteStatusCallback onStatus, void* user) {
    RouteHandle* h = newHandle(ROUTE_TYPE_TCP, onData, onStatus, user);
    const auto cfg = parseTcpConfig(config);
    if (!cfg)
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_TCP_CONFIG, 0);
    if (cfg->server) {
        // Client and server share one route type, so the closed event that newHandle chose by type
        // is replaced for a server. This comes before opening, so it also holds for a handle whose
        // opening fails.
        h->closeEvent = ROUTE_EV_SERVER_STOPPED;
        return openTcpServer(h, *cfg);
    }
    return openTcpClient(h, *cfg);
}

} // namespace fanlink
