#pragma once
// Loopback sockets for tests and benchmarks: a test's own server socket on port 0, a port where nothing
// listens for as long as it is held, the port a server started on port 0 names in the line it prints,
// and a client connection to a loopback port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace qortest {

// A socket descriptor closed with its owner.
struct Fd {
    int fd;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// A TCP socket bound to 127.0.0.1 on a port the system chooses (port 0), listening with `backlog` when
// that is 0 or more; `port` receives the port it got. -1 and port 0 when the system refuses.
inline int BindLoopback(uint16_t& port, int backlog) {
    port = 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (backlog >= 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback port bound (to port 0) but not listening: a connection to it is refused, and no one else
// can take it while this lives.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort() : FFd(BindLoopback(FPort, -1)) {}
    ~ClosedLoopbackPort() {
        if (FFd >= 0)
            close(FFd);
    }
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    uint16_t port() const { return FPort; }

private:
    uint16_t FPort = 0;
    int FFd;
};

// The port at the end of a line such as "listening on 127.0.0.1:40123" that a server started on port 0
// prints; 0 when the line does not end in ":PORT".
inline uint16_t PortInLine(const std::string& line) {
    const size_t colon = line.rfind(':');
    if (colon == std::string::npos || colon + 1 >= line.size() || line.size() - colon > 6)
        return 0;
    unsigned v = 0;
    for (size_t i = colon + 1; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        v = v * 10 + unsigned(line[i] - '0');
    }
    return v <= 65535 ? uint16_t(v) : 0;
}

// A loopback port that was free a moment ago (bound to port 0, read back, released), only for a server
// that cannot be told port 0: the routing library's TCP server mode takes the operator's port 1-65535.
// Someone else may take the port meanwhile; the caller must be ready to try again.
inline uint16_t FreeLoopbackPort() {
    const ClosedLoopbackPort held;
    return held.port();
}

// A blocking TCP connection to 127.0.0.1:PORT; -1 when it is refused.
inline int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace qortest
