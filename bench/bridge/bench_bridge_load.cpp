// Camera bridge server under a crowd, all on loopback: the server runs in a child process; the parent
// opens 300 idle connections, 16 clients whose request heads trickle in, one client sending endless
// headers, and 100 kept-alive clients pulling 640 x 480 frames, and meanwhile times a "/ping" of a fresh
// client every 100 ms. Bounded: SECONDS (default 10, at most 60) of load, then everything is closed.
// Ends with: pings, ping_ms_p50, ping_ms_p99, ping_ms_max, pings_unanswered, frames_pulled,
// server_rss_mb_idle, server_rss_mb_peak, server_rss_mb_end, server_threads.
#include "../../tests/common/LoopbackPort.h"
#include "bridge/BridgeServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A source that costs almost nothing, so that the load falls on the server: each frame is one flat
// grey level.
class TLoadSource : public qorbridge::TFrameSource {
public:
    std::vector<qorbridge::TCameraEntry> Cameras() override { return {{0, "Load", "load0"}}; }
    std::vector<qorbridge::TResolutionEntry> Resolutions(int) override {
        return {{640, 480, 30.0, "640 x 480 30 fps"}};
    }
    bool Start(int, int, int, double, std::string&) override { return true; }
    void Stop() override {}
    bool NextFrame(qorbridge::TRgbFrame& f, int) override {
        f.Width = 640;
        f.Height = 480;
        // The level goes up by one per frame and wraps from 255 to 0, so consecutive frames
        // differ.
        f.Rgb.assign(size_t(f.Width) * f.Height * 3, uint8_t(++FCount));
        return true;
    }
    bool RendersOnDemand() const override { return true; }
    std::string Describe() const override { return "load"; }

private:
    uint8_t FCount = 0;
};

// Finds the line of /proc/PID/status that starts with `key`, colon included, and returns its
// number; atof skips the blanks before it and stops at the unit. The result is in kB for memory
// lines but a plain count for "Threads:". It is 0 if the process or the line is not there.
double statusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + std::strlen(key));
    return 0;
}

// Takes the list by value, so sorting leaves the caller's order alone. Ten values at p = 0.5 give
// index 5; an empty list gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = std::clamp(argc > 1 ? std::atoi(argv[1]) : 10, 1, 60);
    // Raises the limit of open files as far as it may go without privileges: the crowd alone holds
    // over 400 sockets. Done before fork(), so the server process inherits it.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    // Writing to a connection the other side has closed would otherwise end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Carries the port number from the child to the parent.
    int ports[2];
    if (pipe(ports) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(ports[0]);
        TLoadSource source;
        qorbridge::TBridgeServerOptions o;
        o.Port = 0;
        qorbridge::TBridgeServer server(source, o);
        std::string error;
        if (!server.Listen(error))
            _exit(1);
        // Sent only once the server listens, so the parent cannot connect too early.
        const int port = server.Port();
        (void)!write(ports[1], &port, sizeof port);
        server.Run(); // until the parent ends it
        _exit(0);
    }
    // With the parent's copy closed, a child that fails to listen and exits closes the last write
    // end; the read below then returns 0 instead of blocking for ever.
    close(ports[1]);
    int port = 0;
    if (read(ports[0], &port, sizeof port) != sizeof port)
        return 1;
    {
        // The camera is started before the baseline is read. The block closes this client's
        // connection at its end.
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(5, 0);
        if (!c.Get("/start?cam=0&width=640&height=480&fps=30"))
            return 1;
    }
    // Lets the server settle, so that the baseline is its memory without the crowd.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double rssIdle = statusKb(child, "VmRSS:");

    std::atomic<bool> stop{false};
    std::vector<int> idle;
    // These connections send nothing and are held open until the crowd's threads have ended.
    for (int i = 0; i < 300; ++i)
        idle.push_back(qortest::ConnectLoopback(port));
    std::vector<std::thread> crowd;
    for (int i = 0; i < 16; ++i) // heads that trickle in: a header line every 250 ms
        crowd.emplace_back([&] {
            while (!stop) {
                const int fd = qortest::ConnectLoopback(port);
                std::string line = "GET /ping HTTP/1.1\r\n";
                // The blank line that ends a request head is never sent, so the request stays
                // unfinished. When the server drops the connection, a send fails and the outer
                // loop opens a new one.
                while (!stop && send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
                    line = "X-Slow: 1\r\n";
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
                close(fd);
            }
        });
    crowd.emplace_back([&] { // endless headers, again and again
        const std::string line = "X-Padding: " + std::string(1000, 'p') + "\r\n";
        while (!stop) {
            const int fd = qortest::ConnectLoopback(port);
            const std::string head = "GET /ping HTTP/1.1\r\n";
            send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            // No pause between lines: the thread sends as fast as the socket takes the data, about
            // 1 kB per header, until stopped or cut off.
            while (!stop && send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0) {
            }
            close(fd);
        }
    });
    std::atomic<long> frames{0};
    for (int i = 0; i < 100; ++i)
        crowd.emplace_back([&] {
            // One client per thread, so each keeps its own connection across requests. The read
            // timeout also limits how long a thread waits for an answer after `stop` is set.
            httplib::Client own("127.0.0.1", port);
            own.set_keep_alive(true);
            own.set_read_timeout(5, 0);
            while (!stop)
                if (const auto r = own.Get("/frame"); r && r->status == 200)
                    ++frames;
        });

    std::vector<double> pings;
    int unanswered = 0;
    double rssPeak = rssIdle;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const auto t0 = Clock::now();
        // A new client each time, so the figure includes connecting and being accepted while the
        // crowd competes for the server.
        httplib::Client fresh("127.0.0.1", port);
        fresh.set_connection_timeout(5, 0);
        fresh.set_read_timeout(5, 0);
        const auto r = fresh.Get("/ping");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (r && r->status == 200)
            pings.push_back(ms);
        else
            ++unanswered;
        // Sampled once per ping, so a shorter peak between two samples does not show.
        rssPeak = std::max(rssPeak, statusKb(child, "VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Read while the crowd is still connected; after the joins it would no longer show the count
    // under load.
    const double threads = statusKb(child, "Threads:");
    // The threads use `stop`, `port` and `frames` by reference, so all must be joined before main
    // goes on to its end.
    stop = true;
    for (auto& t : crowd)
        t.join();
    for (const int fd : idle)
        close(fd);
    // Gives the server time to release the closed connections before its final memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double rssEnd = statusKb(child, "VmRSS:");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    std::printf("pings: %zu\n", pings.size());
    std::printf("ping_ms_p50: %.1f\n", percentile(pings, 0.5));
    std::printf("ping_ms_p99: %.1f\n", percentile(pings, 0.99));
    std::printf("ping_ms_max: %.1f\n", pings.empty() ? 0.0 : *std::max_element(pings.begin(), pings.end()));
    std::printf("pings_unanswered: %d\n", unanswered);
    std::printf("frames_pulled: %ld\n", frames.load());
    std::printf("server_rss_mb_idle: %.1f\n", rssIdle / 1024);
    std::printf("server_rss_mb_peak: %.1f\n", rssPeak / 1024);
    std::printf("server_rss_mb_end: %.1f\n", rssEnd / 1024);
    std::printf("server_threads: %.0f\n", threads);
    // Only unanswered pings make the run fail; slow answers show in the figures alone.
    return unanswered == 0 ? 0 : 1;
}
