// The 67-byte stream frame, and the qor-emulator program over TCP and a pseudo-terminal.
#include "HostScript.h"
#include "emulator/StreamFrame.h"

#include "LoopbackPort.h"

#include <QImage>
#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

using namespace qoremu;
using namespace emutest;

TEST(StreamFrame, EncodesHeadRecordAndTrailer) {
    Report r = record(QOR_CODE_SET_X);
    r[63] = 0x55;
    const StreamFrame f = encodeFrame(r);
    EXPECT_EQ(f[0], 0xAA);
    EXPECT_EQ(f[1], 0x55);
    EXPECT_EQ(f[2], 0x00);
    EXPECT_EQ(f[3], 0x24);
    EXPECT_EQ(f[65], 0x55);
    EXPECT_EQ(f[66], 0x55);
}

TEST(StreamFrame, HunterFindsFramesTheWayTheRouterDoes) {
    Report a = record(QOR_CODE_GET_INFO), b = record(QOR_CODE_SET_Y);
    a[10] = 0xAA; // payload bytes equal to the head do not confuse the hunter
    a[11] = 0x55;
    const StreamFrame fa = encodeFrame(a), fb = encodeFrame(b);
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        std::vector<Report> frames;
    };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) {
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    const std::vector<uint8_t> va(fa.begin(), fa.end()), vb(fb.begin(), fb.end());
    std::vector<uint8_t> badTrailer = va;
    badTrailer.back() = 0x00;
    const std::vector<Case> cases = {
        {"one frame", va, {a}},
        {"two frames back to back", cat({va, vb}), {a, b}},
        {"noise before", cat({{0x01, 0x55, 0xAA, 0x00}, va}), {a}},
        {"AA AA 55 is no start at the second AA", cat({{0xAA}, va}), {}},
        {"wrong trailer drops the frame", cat({badTrailer, vb}), {b}},
        {"truncated frame then a good one", cat({std::vector<uint8_t>(va.begin(), va.begin() + 30), vb}), {}},
    };
    for (const auto& c : cases) {
        FrameHunter h;
        std::vector<Report> got;
        for (uint8_t byte : c.stream) {
            if (h.feed(byte)) {
                got.push_back(h.frame());
            }
        }
        EXPECT_EQ(got, c.frames) << c.what;
    }
}

namespace {

// qor-emulator as a child process, its stdout read line by line.
struct Emulator {
    explicit Emulator(std::vector<std::string> args) {
        const std::string exe = std::string(QOR_BINARY_DIR) + "/bin/qor-emulator";
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        args.insert(args.begin(), exe);
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        stdoutFd = out[0];
    }
    ~Emulator() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (stdoutFd >= 0) {
            close(stdoutFd);
        }
    }
    std::string line(int timeoutMs = 10000) {
        std::string s;
        char c;
        while (true) {
            pollfd p{stdoutFd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0 || read(stdoutFd, &c, 1) != 1 || c == '\n') {
                return s;
            }
            s += c;
        }
    }
    pid_t pid = -1;
    int stdoutFd = -1;
};

bool writeAll(int fd, const uint8_t* d, size_t n) {
    while (n > 0) {
        const ssize_t k = write(fd, d, n);
        if (k <= 0) {
            return false;
        }
        d += k;
        n -= size_t(k);
    }
    return true;
}

// Reads frames until one with `code` arrives (or the time runs out).
bool awaitFrame(int fd, uint8_t code, Report& out, int timeoutMs = 10000) {
    FrameHunter h;
    uint8_t buf[256];
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (h.feed(buf[i]) && h.frame()[1] == code) {
                out = h.frame();
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(QorEmulatorProgram, ServesTheControllerOverTcp) {
    Emulator emu({"--tcp-server", "0", "--mcu", "STM32F411CEUx", "--app-version", "42"});
    ASSERT_GT(emu.pid, 0);
    const std::string listening = emu.line();
    const uint16_t port = qortest::PortInLine(listening);
    ASSERT_GT(port, 0) << listening;
    EXPECT_EQ(listening, "listening on 127.0.0.1:" + std::to_string(port));
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const StreamFrame f = encodeFrame(record(QOR_CODE_GET_INFO));
    ASSERT_TRUE(writeAll(s, f.data(), f.size()));
    Report info;
    ASSERT_TRUE(awaitFrame(s, QOR_CODE_GET_INFO, info));
    EXPECT_EQ(qor_get_u32(info.data(), QOR_INFO_APP_VERSION), 42u);
    EXPECT_EQ(qor_get_u32(info.data(), QOR_INFO_APP_ID), 0x41100000u);
    close(s);
}

TEST(QorEmulatorProgram, ASecondTcpClientIsRefusedAndTheFirstKeepsItsLink) {
    Emulator emu({"--tcp-server", "0"});
    ASSERT_GT(emu.pid, 0);
    const std::string listening = emu.line();
    const uint16_t port = qortest::PortInLine(listening);
    ASSERT_GT(port, 0) << listening;
    EXPECT_EQ(listening, "listening on 127.0.0.1:" + std::to_string(port));
    const auto connectOne = [port] {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? s : -1;
    };
    const int first = connectOne();
    ASSERT_GE(first, 0);
    const StreamFrame f = encodeFrame(record(QOR_CODE_GET_INFO));
    Report info;
    ASSERT_TRUE(writeAll(first, f.data(), f.size()));
    ASSERT_TRUE(awaitFrame(first, QOR_CODE_GET_INFO, info));
    const int second = connectOne();
    ASSERT_GE(second, 0);
    // The second is closed by the emulator without a word ...
    pollfd p{second, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char c;
    EXPECT_EQ(read(second, &c, 1), 0);
    close(second);
    // ... and the first is still served.
    ASSERT_TRUE(writeAll(first, f.data(), f.size()));
    EXPECT_TRUE(awaitFrame(first, QOR_CODE_GET_INFO, info));
    close(first);
}

TEST(QorEmulatorProgram, SavesTheFilmAtTheEndOfAPrintOverTcp) {
    const std::string film = std::string(QOR_BINARY_DIR) + "/qor_emulator_program_film.png";
    std::remove(film.c_str());
    Emulator emu({"--tcp-server", "0", "--film", film});
    ASSERT_GT(emu.pid, 0);
    const uint16_t port = qortest::PortInLine(emu.line());
    ASSERT_GT(port, 0);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    Picture pic;
    pic.width = 24;
    pic.height = 5; // 120 bits, 15 bytes
    for (int i = 0; i < 120; ++i) {
        pic.px.push_back((i * 7 % 5) < 2 ? 0 : 255);
    }
    std::vector<int32_t> rows = {10, 11, 12, 13, 14};
    PrintHost ph(
        [s](const Report& r) {
            const StreamFrame f = encodeFrame(r);
            return writeAll(s, f.data(), f.size());
        },
        pic, 1, -3, rows);
    ph.start();
    FrameHunter hunter;
    uint8_t buf[512];
    for (int waited = 0; waited < 10000 && ph.endStatus < 0; waited += 10) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) {
            continue;
        }
        const ssize_t n = read(s, buf, sizeof buf);
        ASSERT_GT(n, 0);
        for (ssize_t i = 0; i < n; ++i) {
            if (hunter.feed(buf[i])) {
                ph.onInput(hunter.frame().data(), 64);
            }
        }
    }
    EXPECT_EQ(ph.endStatus, QOR_PRINT_DONE);
    QImage img;
    for (int waited = 0; waited < 5000 && img.isNull(); waited += 50) {
        usleep(50000);
        img.load(QString::fromStdString(film));
    }
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.width(), pic.width);
    ASSERT_EQ(img.height(), pic.height);
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            EXPECT_EQ(qGray(img.pixel(x, y)) == 0, pic.at(x, y) <= 128) << x << "," << y;
        }
    }
    close(s);
    std::remove(film.c_str());
}

TEST(QorEmulatorProgram, ServesTheControllerOverAPseudoTerminal) {
    Emulator emu({"--pty"});
    ASSERT_GT(emu.pid, 0);
    const std::string path = emu.line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    Report echo = record(QOR_CODE_SPEED_TEST);
    for (size_t i = 2; i < 64; ++i) {
        echo[i] = uint8_t(0xA0 + i); // includes 0xAA and 0x55 inside the record
    }
    const StreamFrame f = encodeFrame(echo);
    ASSERT_TRUE(writeAll(fd, f.data(), f.size()));
    Report back;
    ASSERT_TRUE(awaitFrame(fd, QOR_CODE_SPEED_TEST, back));
    EXPECT_EQ(back, echo);
    close(fd);
}

// Port 0 takes any free port for both servers; the lines printed once they listen name them.
TEST(QorEmulatorProgram, ServersOnPortZeroNameThePortTheyGot) {
    Emulator emu({"--camera-bridge", "0", "--tcp-server", "0"});
    ASSERT_GT(emu.pid, 0);
    const std::string bridge = emu.line(), listening = emu.line();
    ASSERT_EQ(bridge.rfind("camera bridge on 127.0.0.1:", 0), 0u) << bridge;
    ASSERT_EQ(listening.rfind("listening on 127.0.0.1:", 0), 0u) << listening;
    const uint16_t bridgePort = qortest::PortInLine(bridge), port = qortest::PortInLine(listening);
    ASSERT_GT(bridgePort, 0);
    ASSERT_GT(port, 0);
    EXPECT_NE(bridgePort, port);
    for (const uint16_t p : {bridgePort, port}) {
        const int fd = qortest::ConnectLoopback(p);
        EXPECT_GE(fd, 0) << p;
        if (fd >= 0)
            close(fd);
    }
}

TEST(QorEmulatorProgram, RejectsBadArgumentsWithAMessage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--tcp-server", "x"},
        {"--tcp-server", "70000"},
        {"--camera-bridge", "-1"},
        {"--tcp-client", "localhost:502"},
        {"--pty", "--mcu", "Z80"},
        {"--pty", "--bogus"},
        {"--tcp-server"},
    };
    for (const auto& args : cases) {
        Emulator emu(args);
        ASSERT_GT(emu.pid, 0);
        int status = 0;
        waitpid(emu.pid, &status, 0);
        emu.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << (args.empty() ? "" : args[0]);
    }
}
