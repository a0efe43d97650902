#include "TcpCommon.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace fanlink {

SendResult sendAll(int fd, const uint8_t* data, std::size_t size, int& err) {
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL: a vanished peer is an error code, not a signal that ends the program.
        const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return SendResult::Failed;
        }
        if (n == 0)
            return SendResult::PeerClosed;
        done += std::size_t(n);
    }
    return SendResult::Ok;
}

int32_t reportFrameSent(RouteHandle& h, SendResult result, int err, int32_t peerClosedEvent) {
    switch (result) {
    case SendResult::Failed:
        h.report(0, ROUTE_EV_ERROR, ROUTE_ERR_TCP_SEND, err);
        return -1;
    case SendResult::PeerClosed:
        h.report(0, peerClosedEvent, ROUTE_ERR_TCP_PEER_CLOSED, 0);
        return -1;
    case SendResult::Ok:
        break;
    }
    h.report(1, ROUTE_EV_SENT, 0, 0);
    return static_cast<int32_t>(kMessageSize);
}

void tuneConnectedSocket(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace fanlink
