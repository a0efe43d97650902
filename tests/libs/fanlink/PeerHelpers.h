// Real peers for the router tests: pseudo-terminal pairs and loopback TCP sockets, plus frame building.
#pragma once

#include "LoopbackPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fanlinktest {

using Bytes = std::vector<uint8_t>;

inline Bytes message(uint8_t seed) {
    Bytes m(64);
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<uint8_t>(seed + i * 7);
    return m;
}

inline Bytes frame(const Bytes& msg, uint8_t trailer = 0x55) {
    Bytes f{0xAA, 0x55};
    f.insert(f.end(), msg.begin(), msg.end());
    f.push_back(trailer);
    return f;
}

inline bool writeAll(int fd, const Bytes& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Reads exactly n bytes within the time limit; returns what arrived.
inline Bytes readExactly(int fd, std::size_t n, int limitMs = 3000) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            break;
        uint8_t buf[512];
        const ssize_t r = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// A pseudo-terminal pair in raw mode: the router opens the slave by path, the test talks on the master.
struct PtyPair {
    int master = -1;
    int slave = -1; // kept open so that the master never sees a hang-up between router opens
    std::string path;

    PtyPair() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = name;
            termios t{};
            tcgetattr(master, &t);
            cfmakeraw(&t);
            tcsetattr(master, TCSANOW, &t);
        }
    }
    ~PtyPair() {
        closeMaster();
        if (slave >= 0)
            close(slave);
    }
    void closeMaster() {
        if (master >= 0)
            close(master);
        master = -1;
    }
    std::string config(const std::string& rest = "115200") const { return path + ":" + rest; }
};

// A loopback listening socket on a free port chosen by the system.
struct LoopbackListener {
    uint16_t port = 0;
    int fd = -1;

    LoopbackListener() : fd(qortest::BindLoopback(port, 4)) {}
    ~LoopbackListener() {
        if (fd >= 0)
            close(fd);
    }
    int acceptOne(int limitMs = 3000) const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, limitMs) <= 0)
            return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    std::string clientConfig() const { return "127.0.0.1:" + std::to_string(port); }
};

// True when the peer has closed the connection (read sees end of stream) within the time limit.
inline bool peerClosed(int fd, int limitMs = 3000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, limitMs) <= 0)
        return false;
    uint8_t b;
    return recv(fd, &b, 1, 0) <= 0;
}

} // namespace fanlinktest
