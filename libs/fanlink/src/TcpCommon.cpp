/*
 * Holds the socket work that the TCP client and server have in common. An opener gets its
 * descriptor from openTcpSocket and passes it, wrapped in a transport, to attach, which reports
 * the open event, starts the thread and gives the handle its transport. Sending goes through
 * sendAll and reportFrameSent, and receiving through pumpFrames, which waits on a socket and the
 * transport's waker together. That shared waker lets wakeAndJoin end a pump that would otherwise
 * wait without limit.
 */
#include "TcpCommon.h"

#include "FrameHunter.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fanlink {

int openTcpSocket(RouteHandle& h, int extraFlags) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | extraFlags, 0);
    if (fd < 0)
        h.fail(ROUTE_EV_ERROR, ROUTE_ERR_TCP_SOCKET, errno);
    return fd;
}

// Only the port is converted, as addr already arrives in network byte order; converting it again
// would swap its bytes.
sockaddr_in ipv4Address(uint32_t addr, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addr;
    return a;
}

void tuneConnectedSocket(int fd) {
    const int one = 1;
    // The result is ignored, because the connection also works without this option, only with
    // possible delays.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Expects a blocking socket. If send takes 60 of 100 bytes, the next call passes the remaining 40
// from offset 60. err is written only when the result is Failed.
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

TcpTransportBase::~TcpTransportBase() {
    // The descriptor is -1 if the server's listener has already closed it after a failure; the
    // test avoids a second close.
    if (FFd >= 0)
        close(FFd);
}

RouteHandle* TcpTransportBase::attach(RouteHandle* h, std::unique_ptr<TcpTransportBase> transport,
                                      int32_t openEvent) {
    // Reported before the thread starts, so that nothing can overtake the open event.
    h->report(1, openEvent, 0, 0);
    try {
        if (!transport->FWaker.valid())
            throw std::system_error(EMFILE, std::generic_category());
        // The thread gets a plain pointer, which stays valid when ownership moves to the handle
        // below: the move transfers the pointer and not the object.
        TcpTransportBase* t = transport.get();
        t->FThread = std::thread([t, h] { t->run(*h); });
    } catch (const std::system_error& e) {
        // transport is destroyed on return, which closes the socket. The open event has already
        // gone out, so the caller sees it followed by this error.
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_THREAD, e.code().value());
    }
    h->transport = std::move(transport);
    return h;
}

void TcpTransportBase::wakeAndJoin() {
    // The wake has to come first, or join would wait for a thread that sleeps in poll. Calling
    // this again is harmless, as the thread is then no longer joinable.
    FWaker.wake();
    if (FThread.joinable())
        FThread.join();
}

PumpEnd TcpTransportBase::pumpFrames(RouteHandle& h, int fd, int& err) const {
    // Many bytes are fetched per call; the hunter still sees them one at a time. "Would block" keeps the
    // hunter's state.
    FrameHunter hunter;
    auto onFrame = [&h](const uint8_t* msg) {
        h.deliver(msg, static_cast<int32_t>(kMessageSize));
        h.report(1, ROUTE_EV_RECEIVED, 0, 0);
    };
    uint8_t buf[4096];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, FWaker.pollEntry()};
        // No time-out here, unlike the serial reader: a partly received frame is kept however long
        // the peer pauses.
        const int r = poll(fds, 2, -1);
        if (fds[1].revents)
            return PumpEnd::Woken;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return PumpEnd::Failed;
        }
        // The sockets are blocking, and poll can report data that is then not there. Without
        // MSG_DONTWAIT the thread could hang in recv, where the waker does not reach it.
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            hunter.feed(buf, std::size_t(n), onFrame);
        } else if (n == 0) {
            return PumpEnd::PeerClosed;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            err = errno;
            return PumpEnd::Failed;
        }
    }
}

} // namespace fanlink
