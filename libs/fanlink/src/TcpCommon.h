// Socket helpers shared by the TCP client and server: whole-frame sending and the receive pump.
#pragma once

#include "FrameHunter.h"
#include "RouteHandle.h"
#include "Waker.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace fanlink {

enum class SendResult { Ok, Failed, PeerClosed };

// Sends all bytes; err receives errno on failure.
SendResult sendAll(int fd, const uint8_t* data, std::size_t size, int& err);

// Reports the outcome of sending one frame on the route and gives send()'s return value: the message
// size, or -1. A peer that closed is reported as peerClosedEvent (the client's and the server's differ).
int32_t reportFrameSent(RouteHandle& h, SendResult result, int err, int32_t peerClosedEvent);

// Options every connected socket gets (no Nagle delay for the small control messages).
void tuneConnectedSocket(int fd);

enum class PumpEnd { Woken, PeerClosed, Failed };

// Receives from fd and feeds the frame hunter until the peer closes, a receive fails or the waker fires.
// Many bytes are fetched per call; the hunter still sees them one at a time. "Would block" keeps the
// hunter's state.
template <class OnFrame>
PumpEnd pumpSocket(int fd, const Waker& waker, FrameHunter& hunter, OnFrame&& onFrame, int& err) {
    uint8_t buf[4096];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, waker.pollEntry()};
        const int r = poll(fds, 2, -1);
        if (fds[1].revents)
            return PumpEnd::Woken;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return PumpEnd::Failed;
        }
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
