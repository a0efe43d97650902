// Serial transport on termios: raw mode, no flow control, stream frames, one reader thread.
#include "FrameHunter.h"
#include "RouteConfig.h"
#include "RouteHandle.h"
#include "Waker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace fanlink {
namespace {

// A pause this long without a byte drops a partly received frame.
constexpr int kFirstByteTimeoutMs = 100;
constexpr std::size_t kReadChunk = 256;

// Maps a numeric rate to its termios constant. The result 0 means "not supported" and makes
// configurePort fail with EINVAL, so a new rate needs its own case here.
speed_t speedFor(long baud) {
    switch (baud) {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 500000:
        return B500000;
    case 576000:
        return B576000;
    case 921600:
        return B921600;
    case 1000000:
        return B1000000;
    case 1152000:
        return B1152000;
    case 1500000:
        return B1500000;
    case 2000000:
        return B2000000;
    case 2500000:
        return B2500000;
    case 3000000:
        return B3000000;
    case 3500000:
        return B3500000;
    case 4000000:
        return B4000000;
    default:
        return 0;
    }
}

// Line settings of step 4: 0 on success, else errno.
int configurePort(int fd, const ComConfig& cfg) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return errno;
    const speed_t speed = speedFor(cfg.baud);
    if (speed == 0)
        return EINVAL; // termios offers the standard rates only
    // Must come before the character size is set, because cfmakeraw itself selects 8 bits without
    // parity and would undo the choice made below.
    cfmakeraw(&tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // parseComConfig keeps dataBits within 5 to 8, which keeps the index within 0 to 3: 7 data
    // bits pick kSizes[2], CS7. CREAD enables the receiver, and CLOCAL makes the driver ignore the
    // carrier line.
    tio.c_cflag |= kSizes[cfg.dataBits - 5] | CREAD | CLOCAL;
    if (cfg.parity == 'E')
        tio.c_cflag |= PARENB;
    else if (cfg.parity == 'O')
        tio.c_cflag |= PARENB | PARODD;
    if (cfg.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // Reads never block in the driver: the reader waits in poll() with the first-byte time-out.
    tio.c_cc[VMIN] = 0;
    // With both values 0, a read without data returns 0 at once. readLoop takes 0 for a hang-up,
    // so it must read only after poll has reported the descriptor.
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return errno;
    // Drops bytes queued in either direction under the previous settings, so that they are not
    // taken for the start of a frame.
    tcflush(fd, TCIOFLUSH);
    return 0;
}

// Changes just the given line and leaves the others as they are; returns 0 or errno.
int setModemLine(int fd, int bit, bool high) {
    return ioctl(fd, high ? TIOCMBIS : TIOCMBIC, &bit) == 0 ? 0 : errno;
}

// Owns the port's descriptor and the reader thread. Sending runs on the caller's thread, while
// received messages and their reports come from the reader, so the handle's callbacks can run on
// either.
class SerialTransport final : public Transport {
public:
    explicit SerialTransport(int fd) : FFd(fd) {}
    ~SerialTransport() override {
        // The reader must have ended before the descriptor is closed; otherwise it could poll a
        // number that has since been given to another file. Destroying a thread that is still
        // joinable would also end the program.
        stop();
        if (FFd >= 0)
            close(FFd);
    }

    bool start(RouteHandle& h) {
        // Throws the same exception type as a failed thread start, so openCom handles both in one
        // catch.
        if (!FWaker.valid())
            throw std::system_error(EMFILE, std::generic_category());
        // The thread keeps this and a reference to h, so both must stay alive until stop has
        // joined it.
        FThread = std::thread([this, &h] { readLoop(h); });
        return true;
    }

    int32_t send(RouteHandle& h, const uint8_t* message) override {
        if (FFd < 0) {
            h.report(0, ROUTE_EV_COM_CLOSED, ROUTE_ERR_COM_OPEN, 0);
            return -1;
        }
        std::array<uint8_t, kFrameSize> frame;
        buildFrame(message, frame);
        // Counts the bytes already accepted: if 10 were taken, the next write starts at offset 10
        // with the rest. EINTR repeats the write without moving on.
        std::size_t done = 0;
        // One logical blocking write; a tty may accept it in pieces.
        while (done < frame.size()) {
            const ssize_t n = write(FFd, frame.data() + done, frame.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                h.report(0, ROUTE_EV_ERROR, ROUTE_ERR_COM_WRITE, errno);
                return -1;
            }
            if (n == 0)
                break;
            done += std::size_t(n);
        }
        if (done < frame.size()) {
            // Reported with state 1, since the port itself did not fail; a write error above
            // reports state 0.
            h.report(1, ROUTE_EV_ERROR, ROUTE_ERR_COM_SHORT_WRITE, 0);
            return -1;
        }
        h.report(1, ROUTE_EV_SENT, 0, 0);
        return static_cast<int32_t>(kMessageSize);
    }

    void stop() override {
        // Wake first, then join: on a quiet line the reader would otherwise time out and poll
        // again without end. A second call finds no joinable thread and does nothing more. It must
        // not run on the reader's own thread, which cannot join itself.
        FWaker.wake();
        if (FThread.joinable())
            FThread.join();
    }

    int32_t setLine(int32_t line, int32_t level) override {
        if (FFd < 0)
            return -1;
        // A line other than DTR means RTS, and a level other than 1 switches the line off.
        return setModemLine(FFd, line == ROUTE_LINE_DTR ? TIOCM_DTR : TIOCM_RTS, level == 1) == 0 ? 0 : -1;
    }

private:
    void readLoop(RouteHandle& h) {
        FrameHunter hunter;
        uint8_t buf[kReadChunk];
        for (;;) {
            pollfd fds[2] = {{FFd, POLLIN, 0}, FWaker.pollEntry()};
            const int r = poll(fds, 2, kFirstByteTimeoutMs);
            // Tested before anything else, so that waiting data cannot delay closing and no error
            // is reported for it.
            if (fds[1].revents)
                return; // closing
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                h.report(0, ROUTE_EV_COM_CLOSED, ROUTE_ERR_COM_READ, errno);
                return;
            }
            if (r == 0) {
                // The time-out restarts with each poll, so it measures the gap between bytes and
                // not the length of a frame: bytes at 0, 90 and 180 ms stay together, while 100 ms
                // of silence drops the partial frame.
                hunter.reset(); // no byte within the time-out
                continue;
            }
            // Reads on whatever event poll returned: a hang-up or device error then shows up as 0
            // or as an errno value below.
            const ssize_t n = read(FFd, buf, sizeof buf);
            if (n > 0) {
                hunter.feed(buf, std::size_t(n), [&](const uint8_t* msg) {
                    // The data goes out before the matching status, once for each complete
                    // message, so one read can produce several pairs.
                    h.deliver(msg, static_cast<int32_t>(kMessageSize));
                    h.report(1, ROUTE_EV_RECEIVED, 0, 0);
                });
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Read error, or end of file / hang-up: the device or the other end is gone.
            h.report(0, ROUTE_EV_COM_CLOSED, ROUTE_ERR_COM_READ, n < 0 ? errno : EIO);
            return;
        }
    }

    int FFd;
    Waker FWaker;
    std::thread FThread;
};

} // namespace

// Each step after the open relies on the one before it: check that it is a terminal, lock it,
// restore blocking mode, configure, set the lines. A failure at any step still returns a handle,
// marked failed and without a transport.
RouteHandle* openCom(const char* config, RouteDataCallback onData, RouteStatusCallback onStatus, void* user) {
    RouteHandle* h = newHandle(ROUTE_TYPE_COM, onData, onStatus, user);
    const auto cfg = parseComConfig(config);
    if (!cfg)
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_COM_CONFIG, 0);

    const std::string path = comDevicePath(cfg->port);
    // Non-blocking open so that a port without carrier does not hang; blocking I/O is restored below.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return h->fail(ROUTE_EV_COM_CLOSED, ROUTE_ERR_COM_OPEN, errno);
    // Callers pass errno as an argument, so its value is taken before close can change it.
    auto failClosed = [&](int32_t event, int32_t error, int sysError) {
        close(fd);
        return h->fail(event, error, sysError);
    };
    if (!isatty(fd))
        return failClosed(ROUTE_EV_COM_CLOSED, ROUTE_ERR_COM_OPEN, ENOTTY);
    // Not shared: one user of a port at a time, in this process and in others.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return failClosed(ROUTE_EV_COM_CLOSED, ROUTE_ERR_COM_OPEN, errno == EWOULDBLOCK ? EBUSY : errno);
    // The lock above is advisory and stops only programs that also use flock; this makes the
    // driver refuse further ordinary opens.
    ioctl(fd, TIOCEXCL);
    const int flags = fcntl(fd, F_GETFL);
    // send depends on blocking mode: a full output queue would otherwise give EAGAIN, which it
    // reports as a write error.
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return failClosed(ROUTE_EV_ERROR, ROUTE_ERR_COM_SETUP, errno);
    if (const int err = configurePort(fd, *cfg))
        return failClosed(ROUTE_EV_ERROR, ROUTE_ERR_COM_SETUP, err);
    // -1 means the key was absent, and the line is left as opening the port set it.
    if (cfg->dtr >= 0)
        if (const int err = setModemLine(fd, TIOCM_DTR, cfg->dtr == 1))
            return failClosed(ROUTE_EV_ERROR, ROUTE_ERR_COM_LINES, err);
    if (cfg->rts >= 0)
        if (const int err = setModemLine(fd, TIOCM_RTS, cfg->rts == 1))
            return failClosed(ROUTE_EV_ERROR, ROUTE_ERR_COM_LINES, err);

    // From here the transport owns fd, so failClosed must no longer be used or the descriptor
    // would be closed twice.
    auto transport = std::make_unique<SerialTransport>(fd);
    // Reported before the reader starts, so that no message can overtake the open event.
    h->report(1, ROUTE_EV_COM_OPEN, 0, 0);
    try {
        transport->start(*h);
    } catch (const std::system_error& e) {
        return h->fail(ROUTE_EV_ERROR, ROUTE_ERR_COM_THREAD, e.code().value()); // transport closes the port
    }
    // Handed over only after a successful start, so a failed handle holds no transport.
    h->transport = std::move(transport);
    return h;
}

} // namespace fanlink
