// The 67-byte stream frame, and the qor-emulator program over TCP and a pseudo-terminal.
#include "HostScript.h"
#include "emulator/StreamFrame.h"

#include "BoardMarks.h"
#include "LoopbackPort.h"

#include <QImage>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cmath>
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

// Checks the 67-byte framing on its own and then drives the qor-emulator program as a child
// process over its real links. encodeFrame wraps a report for sending, and a FrameHunter fed byte
// by byte gives reports back. The program tests start an Emulator and first read its output line,
// which names the port or terminal to open; only then can they connect and exchange frames with
// writeAll and awaitFrame. Later tests read camera frames over HTTP and check exit codes and
// messages. POSIX leaves the declaration of environ to the program; it is passed on so that the
// child inherits the environment.
extern char** environ;

using namespace qoremu;
using namespace emutest;

TEST(StreamFrame, EncodesHeadRecordAndTrailer) {
    Report r = record(QOR_CODE_SET_X);
    r[63] = 0x55;
    const StreamFrame f = encodeFrame(r);
    // Two head bytes come first, so record byte i sits at i + 2: the code in r[1] at f[3] and
    // r[63] at f[65]. The trailer at 66 completes 2 + 64 + 1 = 67 bytes.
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
    // A byte that fails as the second head byte is not tried again as a first one, so AA AA 55
    // loses its frame. Nor does the hunter look back after a bad trailer. In the truncated case it
    // has 28 record bytes, takes 36 more from the next frame, finds no trailer in the byte after
    // them and drops it all; the 30 bytes left hold no head, so the good frame is lost too.
    const std::vector<Case> cases = {
        {"one frame", va, {a}},
        {"two frames back to back", cat({va, vb}), {a, b}},
        {"noise before", cat({{0x01, 0x55, 0xAA, 0x00}, va}), {a}},
        {"AA AA 55 is no start at the second AA", cat({{0xAA}, va}), {}},
        {"wrong trailer drops the frame", cat({badTrailer, vb}), {b}},
        {"truncated frame then a good one", cat({std::vector<uint8_t>(va.begin(), va.begin() + 30), vb}), {}},
    };
    for (const auto& c : cases) {
        // A new hunter for each stream, so that a half-read frame of one case cannot leak into the
        // next.
        FrameHunter h;
        std::vector<Report> got;
        for (uint8_t byte : c.stream) {
            // feed() returns true on the byte that completes a frame, which is the moment to fetch
            // it with frame().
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
    // If the pipe or the spawn fails, pid stays or becomes -1, and callers check for pid > 0
    // before anything else. A program that starts and then refuses its arguments still has a valid
    // pid.
    explicit Emulator(std::vector<std::string> args) {
        const std::string exe = std::string(QOR_BINARY_DIR) + "/bin/qor-emulator";
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // These actions run in the child: its stdout becomes the write end of the pipe, and the
        // read end, which only the parent uses, is closed.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        // The program's name must be in place before the pointers are collected, since inserting
        // moves the strings and would leave earlier pointers dangling.
        args.insert(args.begin(), exe);
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // posix_spawn returns an error number, and the pid is unspecified on failure, so it is set
        // back to -1.
        if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        // The parent gives up its copy of the write end. Otherwise line() would see no end of file
        // when the child exits and would wait for its timeout.
        close(out[1]);
        stdoutFd = out[0];
    }
    ~Emulator() {
        // The guard matters: kill() with -1 would signal every process the user may signal.
        // waitpid then reaps the child so that no zombie stays behind.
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
            // One byte is read at a time so that nothing beyond the newline is consumed and the
            // next call starts at the next line. The timeout applies to each byte, not the whole
            // line. On timeout or end of file, the text so far is returned, so an empty string can
            // also mean that nothing came.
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
        // write() may take only part of the data on a socket or terminal, so the rest is sent in
        // further rounds.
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
    // The hunter lives for one call: bytes read after the matching frame are dropped. This suits
    // one request followed by one awaited answer.
    FrameHunter h;
    uint8_t buf[256];
    // waited grows by 50 in each round even when data comes at once, so the default allows 200
    // polls, at most about ten seconds of waiting.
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
            // Byte 1 of a record is its code. Complete frames with another code are skipped.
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
    // Reading the line also synchronises the two processes: it is printed once the server listens,
    // so the connect below does not come too early.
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
    // Both values follow from the command line: the version given there and the id that belongs to
    // the chosen chip.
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
    // Returns the connected socket, or -1 if the connection fails.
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
    // The connect itself succeeds, because the kernel completes the handshake for a listening
    // socket before the program accepts. The refusal only shows afterwards, as a close.
    ASSERT_GE(second, 0);
    // The second is closed by the emulator without a word ...
    pollfd p{second, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char c;
    // A result of 0 is an orderly end of file: no byte was sent, and the connection was not reset.
    EXPECT_EQ(read(second, &c, 1), 0);
    close(second);
    // ... and the first is still served.
    ASSERT_TRUE(writeAll(first, f.data(), f.size()));
    EXPECT_TRUE(awaitFrame(first, QOR_CODE_GET_INFO, info));
    close(first);
}

TEST(QorEmulatorProgram, SavesTheFilmAtTheEndOfAPrintOverTcp) {
    const std::string film = std::string(QOR_BINARY_DIR) + "/qor_emulator_program_film.png";
    // A film left by an earlier run would otherwise be taken for the one of this print.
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
        // i * 7 % 5 runs through 0, 2, 4, 1, 3, so pixels 0 and 3 of every five are black. A row
        // of 24 is no multiple of 5, so each row starts at another point of the pattern.
        pic.px.push_back((i * 7 % 5) < 2 ? 0 : 255);
    }
    std::vector<int32_t> rows = {10, 11, 12, 13, 14};
    // The same scripted host as in the in-process tests, but each report it sends is framed and
    // written to the socket. The lambda copies the descriptor, which must stay open until the
    // print has ended.
    PrintHost ph(
        [s](const Report& r) {
            const StreamFrame f = encodeFrame(r);
            return writeAll(s, f.data(), f.size());
        },
        pic, 1, -3, rows);
    ph.start();
    FrameHunter hunter;
    uint8_t buf[512];
    // Time is real here, not virtual, so the loop polls. Each round counts as 10 ms, whether or
    // not data came.
    for (int waited = 0; waited < 10000 && ph.endStatus < 0; waited += 10) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) {
            continue;
        }
        const ssize_t n = read(s, buf, sizeof buf);
        ASSERT_GT(n, 0);
        for (ssize_t i = 0; i < n; ++i) {
            if (hunter.feed(buf[i])) {
                // Handing a report to the host script lets it answer through the lambda above;
                // without this the print would get no further data.
                ph.onInput(hunter.frame().data(), 64);
            }
        }
    }
    EXPECT_EQ(ph.endStatus, QOR_PRINT_DONE);
    QImage img;
    // The file is written by another process and may appear or be complete only after the end
    // report, so loading is repeated until it succeeds or 5 s of pauses have passed.
    for (int waited = 0; waited < 5000 && img.isNull(); waited += 50) {
        usleep(50000);
        img.load(QString::fromStdString(film));
    }
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.width(), pic.width);
    ASSERT_EQ(img.height(), pic.height);
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            // The saved image starts at the film's own corner, so pixel 0, 0 is compared with the
            // picture's first pixel despite the origin at -3 and 10.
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
    // rfind with position 0 can only match at the start, so this is a prefix test.
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode is needed for binary frames: by default the line discipline may echo input,
    // translate carriage returns and hold bytes back until a newline.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    Report echo = record(QOR_CODE_SPEED_TEST);
    // Bytes 0 and 1 are left as record() set them, since byte 1 is the code. The rest rise from
    // 0xA2 to 0xDF without repeating, so a lost or swapped byte would show.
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
    // The initialisers run from left to right, so the bridge line must be printed first, whatever
    // the servers' start order inside the program.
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
        // Starting the program succeeds even with bad arguments; the refusal is in its exit
        // status.
        ASSERT_GT(emu.pid, 0);
        int status = 0;
        waitpid(emu.pid, &status, 0);
        // The child is already reaped. With -1 the destructor sends no signal to a pid that the
        // system may have given to another process.
        emu.pid = -1;
        // WIFEXITED comes first because the exit status has no meaning if a signal ended the
        // program.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << (args.empty() ? "" : args[0]);
    }
}

namespace {

// One HTTP/1.0 GET on loopback: the body of a 200 answer, empty otherwise.
std::string httpGet(uint16_t port, const std::string& target) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (writeAll(s, reinterpret_cast<const uint8_t*>(request.data()), request.size())) {
            char buf[65536];
            // The request asks for no kept-alive connection, so the end of the answer is the
            // server's close; no content length is read.
            for (ssize_t n; (n = read(s, buf, sizeof buf)) > 0;)
                answer.append(buf, size_t(n));
        }
    }
    if (s >= 0)
        close(s);
    const size_t body = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 200", 0) != 0 && answer.rfind("HTTP/1.0 200", 0) != 0)
        return {};
    // The 4 skips the blank line between header and body.
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

} // namespace

// A board of the operator's own: a board picture and its placement given on the command line, the camera
// frame served over the camera bridge shows its marks where the placement puts them (computed here from the
// placement alone: bottom-left corner at X, Y, turned by DEG; the carriage at 0, 0 and the camera at
// the default offset and scale, its columns along bed -X and its rows along +Y).
TEST(QorEmulatorProgram, ShowsTheBoardOfTheCommandLineAtItsPlacement) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The picture at 2540 dpi: 0.283 steps a pixel.
    const QImage pic = qortest::MarkedBoard();
    const QString path = dir.filePath(QStringLiteral("board.png"));
    ASSERT_TRUE(pic.save(path));
    // s is bed steps per board pixel, and camera is bed steps per camera pixel. With the carriage
    // at 0, 0 the camera centre looks at minus the offset, bed point (1020, 1857).
    const double s = 0.283, camera = 0.13, offsetX = -1020, offsetY = -1857;
    const struct {
        // The first placement puts the middle of the picture under the camera centre: 56.6 / 0.283
        // = 200 and 42.45 / 0.283 = 150 pixels from its corner. The others add a turn about that
        // corner.
        double x, y, deg;
    } placements[] = {{1020 - 56.6, 1857 - 42.45, 0}, {1000, 1800, 25}, {1075, 1920, -140}};
    for (const auto& pl : placements) {
        char text[96];
        std::snprintf(text, sizeof text, "%.2f,%.2f,%.1f", pl.x, pl.y, pl.deg);
        SCOPED_TRACE(text);
        Emulator emu({"--camera-bridge", "0", "--board", path.toStdString(), "--board-placement", text});
        const std::string said = emu.line();
        ASSERT_EQ(said.rfind("camera bridge on", 0), 0u) << said;
        const uint16_t port = qortest::PortInLine(said);
        ASSERT_GT(port, 0) << said;
        // The camera is started with its frame size before the first frame is fetched.
        ASSERT_FALSE(httpGet(port, "/start?cam=0&width=1280&height=720&fps=30").empty());
        const std::string jpeg = httpGet(port, "/frame");
        const QImage frame = QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()), int(jpeg.size()));
        // A failed request or an undecodable picture gives a null image, whose size fails here
        // too.
        ASSERT_EQ(frame.size(), QSize(1280, 720));
        for (const qortest::TBoardMark& m : qortest::kBoardMarks) {
            const QPointF bed = qortest::PlacedOnBed(m.At, pic.height(), s, pl.x, pl.y, pl.deg);
            // Columns fall as bed X rises, and rows grow with bed Y. A bed point at (1033, 1870)
            // is 13 steps off the centre both ways, 100 pixels at 0.13, and shows at (540, 460).
            const QPointF want(640 - (bed.x() + offsetX) / camera, 360 + (bed.y() + offsetY) / camera);
            qortest::ExpectDarkSpotAt(frame, want, m.Radius * s / camera, 1.5,
                                      "mark of radius " + std::to_string(m.Radius));
        }
    }
}

TEST(QorEmulatorProgram, RefusesABadBoardOrPlacementWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage pic(50, 50, QImage::Format_RGB32);
    pic.fill(Qt::white);
    const std::string picture = dir.filePath(QStringLiteral("b.png")).toStdString();
    ASSERT_TRUE(pic.save(QString::fromStdString(picture)));
    const std::string missing = dir.filePath(QStringLiteral("none.png")).toStdString();
    const struct {
        std::vector<std::string> args;
        // 2 stands for arguments that are wrong in themselves, 1 for a board file that cannot be
        // loaded.
        int status;
        std::string says;
    } cases[] = {
        {{"--pty", "--board-placement", "1,2"}, 2, "X,Y,DEG"},
        {{"--pty", "--board-placement", "0,0,400"}, 2, "rotation"},
        {{"--pty", "--board-placement"}, 2, "X,Y,DEG"},
        {{"--pty", "--board-dpi", "0", "--board", picture}, 2, "dots per inch"},
        {{"--pty", "--board-dpi", "600"}, 2, "--board-dpi goes with --board"},
        {{"--pty", "--board", missing}, 1, "none.png"},
        {{"--write-dataset", dir.path().toStdString(), "--frames", "1", "--board", picture},
         2,
         "COPPER,DRILL"},
        {{"--write-dataset", dir.path().toStdString(), "--frames", "1", "--board", picture + "," + missing},
         1,
         "none.png"},
        {{"--write-dataset", dir.path().toStdString(), "--frames", "1", "--board-placement", "0,0,0"},
         2,
         "not --write-dataset"},
    };
    for (const auto& c : cases) {
        std::string all;
        for (const auto& a : c.args)
            all += a + " ";
        SCOPED_TRACE(all);
        // The reason is expected on stderr, while Emulator captures stdout, so the program is
        // spawned by hand here.
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        const std::string exe = std::string(QOR_BINARY_DIR) + "/bin/qor-emulator";
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawn_file_actions_addclose(&fa, err[0]);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        // As long as the parent held this end open, the read loop below would never reach end of
        // file.
        close(err[1]);
        std::string said;
        char buf[512];
        // Everything is read before waitpid: a child blocked on a full pipe would never exit if
        // the parent waited first.
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
            said.append(buf, size_t(n));
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}
