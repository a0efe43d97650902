// A self-pipe that wakes every thread of a handle blocked in poll() (accept, receive, serial read) when
// the handle is closed, so that closing never depends on the peer or on a time-out.
#pragma once

#include <poll.h>

namespace fanlink {

class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    bool valid() const { return FRead >= 0; }
    void wake();
    // Entry for poll(): readable once wake() has been called.
    pollfd pollEntry() const { return pollfd{FRead, POLLIN, 0}; }

private:
    int FRead = -1;
    int FWrite = -1;
};

} // namespace fanlink
