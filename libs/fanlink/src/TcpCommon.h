// What the TCP client and server share: the socket set-up, the transport's socket, waker and thread,
// whole-frame sending and the receive pump.
#pragma once

#include "RouteHandle.h"
#include "Waker.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <thread>

namespace fanlink {

// A new IPv4 stream socket (close-on-exec, plus extraFlags such as SOCK_NONBLOCK), or -1 with the
// socket error reported on the handle and its failed flag set.
int openTcpSocket(RouteHandle& h, int extraFlags);

// An IPv4 address and port; addr in network byte order.
sockaddr_in ipv4Address(uint32_t addr, uint16_t port);

// Options every connected socket gets (no Nagle delay for the small control messages).
void tuneConnectedSocket(int fd);

enum class SendResult { Ok, Failed, PeerClosed };

// Sends all bytes; err receives errno on failure.
SendResult sendAll(int fd, const uint8_t* data, std::size_t size, int& err);

// Reports the outcome of sending one frame on the route and gives send()'s return value: the message
// size, or -1. A peer that closed is reported as peerClosedEvent (the client's and the server's differ).
int32_t reportFrameSent(RouteHandle& h, SendResult result, int err, int32_t peerClosedEvent);

enum class PumpEnd { Woken, PeerClosed, Failed };

// The client's and the server's common part: the socket it owns (connected or listening), the waker that
// ends its threads when the handle closes, and its own thread (the client's reader, the server's
// listener). A derived destructor stops the threads before this one closes the socket.
class TcpTransportBase : public Transport {
public:
    explicit TcpTransportBase(int fd) : FFd(fd) {}
    ~TcpTransportBase() override;

    // Reports the open event, starts the transport's thread and gives the handle the transport; a thread
    // that cannot start fails the handle with 0/900/103 (the transport then closes its socket).
    static RouteHandle* attach(RouteHandle* h, std::unique_ptr<TcpTransportBase> transport,
                               int32_t openEvent);

protected:
    // The body of the transport's thread.
    virtual void run(RouteHandle& h) = 0;
    // Wakes every thread of the transport and waits for its own.
    void wakeAndJoin();
    // Receives stream frames from fd and delivers each message on the handle (1/2/0/0 each) until the
    // peer closes, a receive fails (err: errno) or the transport is woken.
    PumpEnd pumpFrames(RouteHandle& h, int fd, int& err) const;

    int FFd;
    Waker FWaker;

private:
    std::thread FThread;
};

} // namespace fanlink
