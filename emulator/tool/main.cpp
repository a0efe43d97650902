// qor-emulator: the virtual controller served over TCP or a pseudo-terminal with the 67-byte stream
// frame, in real time.
#include "StreamLink.h"
#include "bridge/BridgeServer.h"
#include "emulator/BoardArguments.h"
#include "emulator/CameraBridgeSource.h"
#include "emulator/HoleDataset.h"
#include "emulator/VirtualController.h"
#include "qor_protocol.h"
#include "qor_version.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace qoremu;

namespace {

// Raised by the signal handler and polled by the serving loops; it is never lowered, so a signal
// during start-up still ends the first loop at its first check.
std::atomic<bool> gQuit{false};
// Raised by the print-end listener and taken down by housekeeping(). Several print ends between
// two passes give one save, of the film as it is then.
std::atomic<bool> gSaveFilm{false};

// Little is allowed inside a signal handler, so it only sets the flag; stopping the controller and
// closing descriptors is left to the normal path out of the loops.
void onSignal(int) {
    gQuit = true;
}

// The defaults named here are set elsewhere and must be kept in step by hand: 2540 and seed 1 in
// Config, the loopback address at the top of main().
const char* kUsage =
    "Usage: qor-emulator MODE [OPTIONS]\n"
    "       qor-emulator --write-dataset DIR --frames N [--seed S] [--board COPPER,DRILL]\n"
    "       qor-emulator MODE --camera-bridge PORT [--board FILE|COPPER,DRILL] [--board-placement X,Y,DEG]\n"
    "Serves a virtual photoplotter controller with the 67-byte stream frame (AA 55, 64 bytes, 55), or\n"
    "writes labelled camera frames for the hole detector.\n"
    "\n"
    "Modes (exactly one; none when only --camera-bridge is given):\n"
    "  --tcp-server PORT      listen on PORT and serve one client at a time (a second one is refused while\n"
    "                         one is connected); 0 takes any free port; prints \"listening on ADDR:PORT\"\n"
    "  --tcp-client HOST:PORT connect to a listening host (dotted IPv4), reconnecting every second\n"
    "  --pty                  create a pseudo-terminal and print its device path\n"
    "\n"
    "  --write-dataset DIR    write N frames of the virtual camera (1280 x 720 JPEG) with their hole\n"
    "                         label files into DIR and end; light, focus, blur, noise, rotation,\n"
    "                         mirroring and the view vary from the seed (default 1); random boards, or\n"
    "                         the board drawn from a copper Gerber file and its drill file\n"
    "\n"
    "Options:\n"
    "  --bind ADDR            address the TCP server and the camera bridge listen on (default 127.0.0.1)\n"
    "  --camera-bridge PORT   also serve the virtual camera over the camera-bridge HTTP protocol on PORT\n"
    "                         (the protocol of qor-camera-bridge); 0 takes any free port; prints\n"
    "                         \"camera bridge on ADDR:PORT\"\n"
    "  --film FILE.png        save the virtual film to FILE.png at the end of each print\n"
    "  --board FILE|COPPER,DRILL\n"
    "                         the board on the bed that the virtual camera sees: a picture file (any\n"
    "                         format Qt reads), or a copper Gerber file and its Excellon drill file;\n"
    "                         default: the emulator's own board. With --write-dataset: COPPER,DRILL\n"
    "  --board-placement X,Y,DEG\n"
    "                         where the board lies: its bottom-left corner at bed X, Y (machine steps,\n"
    "                         the laser's coordinates) and turned by DEG degrees about it (positive\n"
    "                         turns +X towards +Y); default 800,1500,0.6\n"
    "  --board-dpi N          resolution of the board picture, and the one the file pair is drawn at\n"
    "                         (default 2540: 10 micrometres a pixel; 283 steps per 10 mm)\n"
    "  --mcu NAME             microcontroller model, e.g. STM32F103C8Tx (default)\n"
    "  --app-version N        application firmware version in flash (default 1)\n"
    "  --boot-version N       boot-loader version in flash (default 1)\n"
    "  --boot                 start in the boot loader\n"
    "  --x-speed N            X jog and go-to speed in steps per millisecond (default 20)\n"
    "  --y-speed N            Y jog and go-to speed in steps per millisecond (default 10)\n"
    "  --print-speed N        fixed exposure speed in bits per millisecond (default: the carriage\n"
    "                         runs at the print speed the host sends)\n"
    "  --help                 show this text\n"
    "  --version              show the version\n";

// Accepts plain decimal digits only, so signs, spaces and hex are refused. The length limit counts
// leading zeros too: "0000000080" passes with ten characters, one more zero does not. When the
// number is above max, out has already been overwritten although the result is false.
bool parseUnsigned(const std::string& s, unsigned long max, unsigned long& out) {
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    out = std::strtoul(s.c_str(), nullptr, 10);
    return out <= max;
}

// A port to connect to is 1-65535; a port to listen on may also be 0: any free port, which the line
// printed once listening names (so that tests running side by side never race for a port).
bool parsePort(const std::string& s, uint16_t& port, bool zeroAllowed = false) {
    unsigned long v = 0;
    if (!parseUnsigned(s, 65535, v) || (v == 0 && !zeroAllowed)) {
        return false;
    }
    // The limit of 65535 above makes this cast lossless; on failure port keeps its old value.
    port = uint16_t(v);
    return true;
}

// Host names are not resolved. The address comes out in network byte order, ready to be copied
// into a sockaddr_in without htonl().
bool parseIPv4(const std::string& s, in_addr& addr) {
    return s.size() < 64 && inet_pton(AF_INET, s.c_str(), &addr) == 1;
}

// Filled by main() from the command line and only read afterwards. Combinations of options are
// judged once all arguments have been seen, so their order does not matter.
struct Config {
    // None also means "no mode chosen yet": main() takes a mode option only while this value
    // stands.
    enum class Mode { None, Server, Client, Pty } mode = Mode::None;
    uint16_t port = 0;
    bool cameraBridge = false;
    uint16_t cameraBridgePort = 0;
    in_addr host{};
    in_addr bind{};
    std::string film;
    ControllerOptions options;
    std::string dataset;
    // 0 means that --frames was not given, which works because the option itself refuses 0.
    unsigned long datasetFrames = 0;
    unsigned long datasetSeed = 1;
    std::string board;
    // Tells a given placement from the default one, which the values in placement alone could not
    // show; dpiSet does the same for boardDpi.
    bool placed = false;
    BoardPlacement placement;
    bool dpiSet = false;
    double boardDpi = 2540;
};

// For a command line or a set-up step that fails: the message goes to stderr with a pointer to
// --help, and the caller returns the 2 as the exit status.
int fail(const std::string& message) {
    std::fprintf(stderr, "qor-emulator: %s\n(try --help)\n", message.c_str());
    return 2;
}

// A file named on the command line that cannot be used.
int failInput(const std::string& message) {
    // No --help hint and status 1 instead of 2, so a script can tell an unusable file from a wrong
    // command line.
    std::fprintf(stderr, "qor-emulator: %s\n", message.c_str());
    return 1;
}

// --write-dataset: the labelled frames, then the end.
int writeDataset(const Config& cfg) {
    HoleDatasetOptions o;
    o.seed = cfg.datasetSeed;
    std::string error;
    if (!cfg.board.empty()) {
        // The labels come from the drill file: a picture has no hole list.
        if (cfg.board.find(',') == std::string::npos) {
            return fail("--write-dataset needs --board COPPER,DRILL (two file names)");
        }
        o.board = loadBoardArgument(cfg.board, cfg.boardDpi, &error);
        if (!o.board) {
            return failInput("--board: " + error);
        }
    }
    // The frame count fits an int because --frames accepts at most 1000000.
    if (!writeHoleDataset(o, cfg.dataset, int(cfg.datasetFrames), &error)) {
        return fail(error);
    }
    std::printf("%lu frames written to %s\n", cfg.datasetFrames, cfg.dataset.c_str());
    return 0;
}

// Reads what is there; false when the stream ended or broke.
bool pump(int fd, StreamLink& link) {
    // The buffer need not match frame borders, as the link's hunter keeps its state between calls:
    // a full read of 512 bytes holds seven 67-byte frames (469 bytes) and the first 43 bytes of an
    // eighth, which the next read completes.
    uint8_t buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        link.onBytes(buf, size_t(n));
        return true;
    }
    // A result of 0 is the end of the stream, and errno means something only when n is negative.
    // EAGAIN comes from a non-blocking descriptor with nothing to read and EINTR from a signal;
    // neither ends the stream.
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// The regular work of each serving loop, done on the serving thread. It must keep being called
// while no peer is connected, or the device would stay closed after a controller restart and
// finished prints would not be saved.
void housekeeping(VirtualController& vc, StreamLink& link, const Config& cfg) {
    link.service();
    // The exchange stands first so that the flag is cleared even without --film. A print that ends
    // during the save raises it again and the next pass saves once more.
    if (gSaveFilm.exchange(false) && !cfg.film.empty()) {
        bool ok = false;
        vc.withModel([&](ControllerModel& m) { ok = m.film().savePng(cfg.film); });
        std::fprintf(stderr,
                     ok ? "qor-emulator: film saved to %s\n" : "qor-emulator: could not save film to %s\n",
                     cfg.film.c_str());
    }
}

// Waits for input on fd and feeds the link; returns when fd ends. A client that connects to
// listenFd meanwhile is refused (accepted and closed at once): a second client must never end the
// first one's print.
void serveStream(int fd, int listenFd, VirtualController& vc, StreamLink& link, const Config& cfg) {
    while (!gQuit) {
        pollfd p[2] = {{fd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        // The timeout gives the quit flag and the housekeeping their turn when the peer is silent.
        // The second entry is passed only for a real listening socket; otherwise its revents stays
        // 0.
        const int n = ::poll(p, listenFd >= 0 ? 2 : 1, 100);
        housekeeping(vc, link, cfg);
        // 100 ms without any event counts as a pause. If 30 of a frame's 67 bytes had arrived,
        // they are dropped, and the next byte starts a new search instead of being taken as the
        // 31st.
        if (n == 0) {
            link.onPause();
            continue;
        }
        // Typically a signal interrupted the wait; revents is not usable then, and going round
        // checks gQuit at once.
        if (n < 0) {
            continue;
        }
        // The current client first: one that has just gone makes room for the next.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // Hang-up and error also go through a read: bytes that arrived before the peer left
            // are still delivered, and only a read that finds the end or a failure leaves the
            // loop.
            if (!pump(fd, link)) {
                return;
            }
        }
        if (listenFd >= 0 && (p[1].revents & POLLIN)) {
            const int c = ::accept(listenFd, nullptr, nullptr);
            if (c >= 0) {
                std::fprintf(stderr, "qor-emulator: a second client was refused: one is connected\n");
                ::close(c);
            }
        }
    }
}

// Listens once and then serves clients one after another until gQuit is set. Set-up failures
// return the status of fail(); an ended client only leads back to waiting for the next.
int runServer(const Config& cfg, VirtualController& vc, StreamLink& link) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    // Address reuse lets a restarted emulator bind its port again while connections of the
    // previous run are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(cfg.port);
    a.sin_addr = cfg.bind;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(s, 4) < 0) {
        // The text is taken before close(), which may change errno.
        const std::string e = std::strerror(errno);
        ::close(s);
        return fail("cannot listen on port " + std::to_string(cfg.port) + ": " + e);
    }
    // With port 0 the system has chosen the port during bind(); reading the address back puts the
    // real number into a.sin_port for the line below.
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &cfg.bind, text, sizeof text);
    std::printf("listening on %s:%u\n", text, unsigned(ntohs(a.sin_port)));
    // Standard output is buffered when it goes to a pipe, so without the flush a program waiting
    // for this line would not see it.
    std::fflush(stdout);
    int client = -1;
    while (!gQuit) {
        // With nobody connected the loop still wakes every 100 ms for housekeeping. A failed
        // accept leaves client at -1 and simply leads to another wait.
        if (client < 0) {
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                client = ::accept(s, nullptr, nullptr);
            }
            housekeeping(vc, link, cfg);
            continue;
        }
        link.setStream(client, true);
        serveStream(client, s, vc, link, cfg);
        // The link must let go before the close: the controller's clock thread may be sending, and
        // a closed number can be handed out again by the next accept(), so a late frame would
        // reach the wrong peer.
        link.setStream(-1, true);
        ::close(client);
        client = -1;
    }
    // Only a client accepted just as gQuit was raised gets here still open: the loop ended before
    // serving it.
    if (client >= 0) {
        ::close(client);
    }
    ::close(s);
    return 0;
}

// Each attempt uses a new socket, since one whose connect failed or whose connection ended is not
// fit for another connect. A refused connection is not reported, just tried again.
int runClient(const Config& cfg, VirtualController& vc, StreamLink& link) {
    while (!gQuit) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) {
            return fail(std::string("socket: ") + std::strerror(errno));
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(cfg.port);
        a.sin_addr = cfg.host;
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            std::printf("connected\n");
            std::fflush(stdout);
            link.setStream(s, true);
            serveStream(s, -1, vc, link, cfg);
            link.setStream(-1, true);
        }
        ::close(s);
        // Ten steps of 100 ms make the one-second wait between attempts, after a failed connect
        // and after an ended connection alike. The small steps keep housekeeping running and let a
        // quit take effect early.
        for (int i = 0; i < 10 && !gQuit; ++i) {
            housekeeping(vc, link, cfg);
            ::usleep(100000);
        }
    }
    return 0;
}

int runPty(const Config& cfg, VirtualController& vc, StreamLink& link) {
    // O_NOCTTY keeps the new terminal from becoming this process's controlling terminal, through
    // which its Ctrl-C or hang-up would reach the emulator.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0) {
        return fail(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
    }
    const char* name = ::ptsname(master);
    if (name == nullptr) {
        return fail("cannot name the pseudo-terminal");
    }
    // Copied because ptsname() returns a pointer to static storage that a later call may
    // overwrite.
    const std::string path = name;
    // Holding the other end open keeps the terminal alive while clients come and go; raw mode passes
    // every byte unchanged.
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        return fail("cannot open " + path + ": " + std::strerror(errno));
    }
    // A new terminal starts in line mode with echo: bytes would be held until a newline, and
    // frames sent by the link would come back to it as input.
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    // false makes sendFrame() use write(), which has no per-call flag against blocking. The
    // O_NONBLOCK set on the master above is therefore what lets its 50 ms deadline work.
    link.setStream(master, false);
    // The terminal outlives its users, so a broken read only leads to serving the same descriptor
    // again; the short sleep keeps repeated failures from using a whole processor core.
    while (!gQuit) {
        serveStream(master, -1, vc, link, cfg);
        ::usleep(10000);
    }
    link.setStream(-1, false);
    ::close(slave);
    ::close(master);
    return 0;
}

} // namespace

// Reads all arguments, checks how they combine, then either writes a dataset and ends, or starts
// the controller and serves it until a signal arrives. The exit status is 0 on success, 1 for an
// unusable input file and 2 for other failures.
int main(int argc, char** argv) {
    Config cfg;
    // Loopback unless --bind replaces it, so other machines can connect only when asked for. The
    // TCP server and the camera bridge share this address.
    cfg.bind.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument, whatever it looks like, and moves i past it so that the loop
        // does not read it as an option. Returns false, with out unchanged, at the end of the
        // line.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        unsigned long n = 0;
        // Acts at once: faulty arguments before it have already ended the program, later ones are
        // not looked at.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::puts("qor-emulator " QOR_VERSION_STRING);
            return 0;
        } else if (a == "--tcp-server" && cfg.mode == Config::Mode::None) {
            if (!value(v) || !parsePort(v, cfg.port, true)) {
                return fail("--tcp-server needs a port 0-65535");
            }
            cfg.mode = Config::Mode::Server;
        } else if (a == "--tcp-client" && cfg.mode == Config::Mode::None) {
            // Splits at the last colon. A missing value and a missing colon both give npos, which
            // the next condition tests first, before substr() would use it.
            const size_t colon = value(v) ? v.rfind(':') : std::string::npos;
            if (colon == std::string::npos || !parseIPv4(v.substr(0, colon), cfg.host) ||
                !parsePort(v.substr(colon + 1), cfg.port)) {
                return fail("--tcp-client needs HOST:PORT with a dotted IPv4 address");
            }
            cfg.mode = Config::Mode::Client;
        } else if (a == "--camera-bridge") {
            if (!value(v) || !parsePort(v, cfg.cameraBridgePort, true)) {
                return fail("--camera-bridge needs a port 0-65535");
            }
            cfg.cameraBridge = true;
        } else if (a == "--pty" && cfg.mode == Config::Mode::None) {
            cfg.mode = Config::Mode::Pty;
        } else if (a == "--bind") {
            if (!value(v) || !parseIPv4(v, cfg.bind)) {
                return fail("--bind needs a dotted IPv4 address");
            }
        } else if (a == "--film") {
            if (!value(cfg.film) || cfg.film.empty()) {
                return fail("--film needs a file name");
            }
        } else if (a == "--mcu") {
            // The name must match an entry of the table exactly. A missing value leaves found
            // false, so both cases end in the same message.
            bool found = false;
            size_t count = 0;
            const QorMcuIdentity* t = qor_mcu_identities(&count);
            if (value(v)) {
                for (size_t k = 0; k < count; ++k) {
                    if (v == t[k].name) {
                        cfg.options.model = t[k].model;
                        found = true;
                    }
                }
            }
            if (!found) {
                return fail("--mcu needs one of the known model names");
            }
        } else if (a == "--app-version" || a == "--boot-version") {
            // The range ends at 4294967294: the highest 32-bit value, 0xFFFFFFFF, is refused.
            if (!value(v) || !parseUnsigned(v, 0xFFFFFFFEul, n)) {
                return fail(a + " needs a number");
            }
            (a == "--app-version" ? cfg.options.appVersion : cfg.options.bootVersion) = uint32_t(n);
        } else if (a == "--x-speed" || a == "--y-speed" || a == "--print-speed") {
            // Zero is refused because these are speeds; the upper limit keeps the cast to int
            // below lossless.
            if (!value(v) || !parseUnsigned(v, 1000000, n) || n == 0) {
                return fail(a + " needs a number from 1 to 1000000");
            }
            (a == "--x-speed"   ? cfg.options.xStepsPerMs
             : a == "--y-speed" ? cfg.options.yStepsPerMs
                                : cfg.options.printBitsPerMs) = int(n);
        } else if (a == "--write-dataset") {
            if (!value(cfg.dataset) || cfg.dataset.empty()) {
                return fail("--write-dataset needs a folder");
            }
        } else if (a == "--frames") {
            if (!value(v) || !parseUnsigned(v, 1000000, cfg.datasetFrames) || cfg.datasetFrames == 0) {
                return fail("--frames needs a number from 1 to 1000000");
            }
        } else if (a == "--seed") {
            if (!value(v) || !parseUnsigned(v, 0xFFFFFFFFul, cfg.datasetSeed)) {
                return fail("--seed needs a number from 0 to 4294967295");
            }
        } else if (a == "--board") {
            if (!value(cfg.board) || cfg.board.empty()) {
                return fail("--board needs a picture file or COPPER,DRILL (two file names)");
            }
        } else if (a == "--board-placement") {
            // Stays empty when the value is missing, or when the parser gives no reason; the
            // general text is used then.
            std::string why;
            if (!value(v) || !parseBoardPlacement(v, cfg.placement, &why)) {
                return fail("--board-placement: " + (why.empty() ? std::string("needs X,Y,DEG") : why));
            }
            cfg.placed = true;
        } else if (a == "--board-dpi") {
            std::string why;
            if (!value(v) || !parseBoardDpi(v, cfg.boardDpi, &why)) {
                return fail("--board-dpi: " + (why.empty() ? std::string("needs a number") : why));
            }
            cfg.dpiSet = true;
        } else if (a == "--boot") {
            cfg.options.startInBootLoader = true;
        } else {
            // A second mode option ends here too, because the mode branches match only while no
            // mode is chosen.
            return fail("unexpected argument: " + a);
        }
    }
    // A non-empty folder name is what selects the dataset run. It ends inside this block, so no
    // controller is created and no signal handler installed.
    if (!cfg.dataset.empty()) {
        if (cfg.mode != Config::Mode::None || cfg.cameraBridge) {
            return fail("--write-dataset does not go with a serving mode");
        }
        if (cfg.datasetFrames == 0) {
            return fail("--write-dataset needs --frames N");
        }
        if (cfg.placed || cfg.dpiSet) {
            return fail("--board-placement and --board-dpi go with the virtual camera, not --write-dataset");
        }
        return writeDataset(cfg);
    }
    if (cfg.datasetFrames != 0) {
        return fail("--frames and --seed go with --write-dataset");
    }
    if (cfg.mode == Config::Mode::None && !cfg.cameraBridge) {
        return fail("choose one of --tcp-server, --tcp-client, --pty (or --camera-bridge)");
    }

    // Installed before the controller starts, so that an interrupt leads through the serving loops
    // to an orderly stop.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Writing to a closed pipe or socket would otherwise kill the process. sendFrame() suppresses
    // the signal for its own socket writes; this covers the rest, such as the status lines on
    // standard output.
    std::signal(SIGPIPE, SIG_IGN);

    VirtualController vc(cfg.options, VirtualController::Clock::RealTime);
    // Without any of the three options the camera options are left as the controller made them,
    // with its own board.
    if (!cfg.board.empty() || cfg.placed || cfg.dpiSet) {
        std::string error;
        std::shared_ptr<const VirtualBoard> board;
        // Loading happens inside the condition and only when --board was given. After this test a
        // null board therefore means "no --board", never a file that failed to load.
        if (!cfg.board.empty() && !(board = loadBoardArgument(cfg.board, cfg.boardDpi, &error))) {
            return failInput("--board: " + error);
        }
        if (cfg.dpiSet && !board) {
            return fail("--board-dpi goes with --board");
        }
        // With --board-placement alone the board passed here is null; with --board alone the
        // placement pointer is null.
        if (!vc.setCameraOptions(
                withBoard(vc.cameraOptions(), board, cfg.boardDpi, cfg.placed ? &cfg.placement : nullptr),
                &error)) {
            return fail("--board-placement: " + error);
        }
    }
    // The callback only raises the flag, leaving the slow PNG writing to housekeeping() on the
    // serving thread. It is set before start() so that no print end can go unnoticed.
    vc.setPrintEndListener([](int) { gSaveFilm = true; });
    vc.plug();
    vc.start();
    int rc = 0;
    // Declared before the bridge that is built on it, and after the controller it reads from, so
    // destruction in reverse order takes the bridge down first.
    CameraBridgeSource cameraSource(vc);
    std::unique_ptr<qorbridge::TBridgeServer> cameraBridge;
    if (cfg.cameraBridge) {
        qorbridge::TBridgeServerOptions o;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &cfg.bind, text, sizeof text);
        o.Bind = text;
        o.Port = cfg.cameraBridgePort;
        cameraBridge = std::make_unique<qorbridge::TBridgeServer>(cameraSource, o);
        std::string error;
        if (!cameraBridge->Listen(error)) {
            // The controller is already running here, so it is stopped before the early return.
            vc.stop();
            return fail("camera bridge: " + error);
        }
        cameraBridge->RunInBackground();
        // The port is asked from the bridge after Listen(), not taken from the options, since 0
        // stands for any free port.
        std::printf("camera bridge on %s:%d\n", text, cameraBridge->Port());
        std::fflush(stdout);
    }
    {
        // The inner block ends the link's life, and with it the open device handle, while the
        // controller still exists; the link keeps a reference to it.
        StreamLink link(vc);
        switch (cfg.mode) {
        case Config::Mode::Server:
            rc = runServer(cfg, vc, link);
            break;
        case Config::Mode::Client:
            rc = runClient(cfg, vc, link);
            break;
        case Config::Mode::Pty:
            rc = runPty(cfg, vc, link);
            break;
        case Config::Mode::None:
            // With only the camera bridge there is no stream to wait on; the bridge works in the
            // background and this thread just keeps up the housekeeping until a signal.
            while (!gQuit) {
                housekeeping(vc, link, cfg);
                ::usleep(100000);
            }
            break;
        }
        // The bridge stops before the controller, because its camera source is built on that
        // controller.
        if (cameraBridge) {
            cameraBridge->Stop();
        }
        vc.stop();
        // One last pass after the stop saves the film of a print that ended after the loop's final
        // housekeeping; without it that picture would be lost.
        housekeeping(vc, link, cfg);
    }
    return rc;
}
