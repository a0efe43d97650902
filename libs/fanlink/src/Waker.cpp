#include "Waker.h"

#include <fcntl.h>
#include <unistd.h>

namespace fanlink {

Waker::Waker() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        FRead = fds[0];
        FWrite = fds[1];
    }
}

Waker::~Waker() {
    if (FRead >= 0)
        close(FRead);
    if (FWrite >= 0)
        close(FWrite);
}

void Waker::wake() {
    if (FWrite < 0)
        return;
    const char byte = 1;
    // The pipe stays readable from now on: every poller sees it, however many there are.
    [[maybe_unused]] const ssize_t n = write(FWrite, &byte, 1);
}

} // namespace fanlink
