/*
 * Carries reports both ways between the device handle and a stream descriptor. Received bytes pass
 * through the hunter on the serving thread, and completed frames are written to the handle; the
 * handle's input callback runs sendFrame() on another thread. FStreamMutex guards the descriptor
 * shared by setStream() and sendFrame().
 */
#include "StreamLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qoremu {

StreamLink::StreamLink(VirtualController& controller) : FController(controller) {
    service();
}

StreamLink::~StreamLink() {
    if (FHandle) {
        FHandle->close();
    }
}

// Waits for a sendFrame() in progress, so once setStream(-1) returns the caller may close the old
// descriptor. The reset keeps half a frame of the old stream from joining the next one's bytes.
void StreamLink::setStream(int fd, bool isSocket) {
    std::lock_guard lock(FStreamMutex);
    FFd = fd;
    FSocket = isSocket;
    FHunter.reset();
}

void StreamLink::service() {
    if (FHandle && FHandle->isOpen()) {
        return;
    }
    FHandle = FController.open();
    if (FHandle) {
        FHandle->setInputCallback([this](const uint8_t* data, size_t length) { sendFrame(data, length); });
    }
}

void StreamLink::onBytes(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (FHunter.feed(data[i]) && FHandle) {
            FHandle->write(FHunter.frame().data(), FHunter.frame().size());
        }
    }
}

// Runs on the controller's clock thread. A peer that does not read for 50 ms loses the frame rather
// than stalling the controller.
void StreamLink::sendFrame(const uint8_t* data, size_t length) {
    Report r{};
    // A short report is padded with zeros, and a long one is cut to the report size.
    std::copy_n(data, std::min(length, r.size()), r.begin());
    const StreamFrame f = encodeFrame(r);
    std::lock_guard lock(FStreamMutex);
    if (FFd < 0) {
        return;
    }
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (done < f.size()) {
        const ssize_t n = FSocket ? ::send(FFd, f.data() + done, f.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                                  : ::write(FFd, f.data() + done, f.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return; // the serving loop notices the broken stream when it reads
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        pollfd p{FFd, POLLOUT, 0};
        ::poll(&p, 1, 5);
    }
}

} // namespace qoremu
