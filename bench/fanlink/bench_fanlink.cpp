// Signal-router throughput and latency with real peers: framed messages a second one way over loopback
// TCP (library client to library server) and over a pseudo-terminal pair (into the library's serial
// reader), and the round trip of a 64-byte message through a library echo over TCP.
#include "FrameHunter.h"
#include "fanlink/fanlink.h"

#include "../../tests/common/LoopbackPort.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Feeds 64 prebuilt frames, each with another first message byte, through one FrameHunter that
// lives across all iterations. The stream holds whole frames only, so every pass starts at a frame
// boundary. The byte rate counts the full kFrameSize of each frame, not just its 64 message bytes.
void BM_FrameHunter(benchmark::State& state) {
    std::vector<uint8_t> stream;
    std::array<uint8_t, fanlink::kFrameSize> f;
    uint8_t msg[64] = {};
    for (int i = 0; i < 64; ++i) {
        msg[0] = uint8_t(i);
        fanlink::buildFrame(msg, f);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    fanlink::FrameHunter h;
    std::size_t frames = 0;
    for (auto _ : state) {
        h.feed(stream.data(), stream.size(), [&](const uint8_t*) { ++frames; });
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_FrameHunter);

// Collects what the library reports through its callbacks. They are static because the library
// takes plain function pointers, and the user pointer brings the Counter back. The mutex guards
// both fields, since the callbacks and the waiting code run on different threads. A Counter must
// outlive the handle it was given to.
struct Counter {
    std::mutex m;
    std::condition_variable cv;
    std::size_t received = 0;
    bool clientIn = false;
    // Counts calls and ignores the size, so one call stands for one message.
    static void onData(const uint8_t*, int32_t, void* u) {
        auto* c = static_cast<Counter*>(u);
        std::lock_guard l(c->m);
        ++c->received;
        c->cv.notify_all();
    }
    static void onStatus(const RouteStatusInfo* s, void* u) {
        auto* c = static_cast<Counter*>(u);
        if (s->event == ROUTE_EV_SERVER_CLIENT_CONNECTED) {
            std::lock_guard l(c->m);
            c->clientIn = true;
            c->cv.notify_all();
        }
    }
    // The condition is tested before sleeping, so messages that came in earlier are not missed.
    // Returns false if fewer than n have arrived when the time runs out.
    bool waitFor(std::size_t n, int seconds = 60) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(seconds), [&] { return received >= n; });
    }
};

// A library server and a library client connected to it.
struct TcpPair {
    Counter serverSide;
    RouteHandle* server = nullptr;
    RouteHandle* client = nullptr;
    // Opens the server first, so that the client has something to connect to. Returns false as
    // soon as a step fails, and the destructor then closes the handles.
    bool open(RouteDataCallback clientData, void* clientUser) {
        const uint16_t port = qortest::FreeLoopbackPort();
        const std::string s = ":" + std::to_string(port), c = "127.0.0.1:" + std::to_string(port);
        server = route_init(ROUTE_TYPE_TCP, s.c_str(), Counter::onData, Counter::onStatus, &serverSide);
        if (!server || route_getLastStatusInfo(server).state != 1)
            return false;
        client = route_init(ROUTE_TYPE_TCP, c.c_str(), clientData, nullptr, clientUser);
        if (!client || route_getLastStatusInfo(client).state != 1)
            return false;
        // The client's own state does not show that the server has reported the connection, so
        // this waits for the server's event before any timing starts.
        std::unique_lock l(serverSide.m);
        return serverSide.cv.wait_for(l, std::chrono::seconds(5), [&] { return serverSide.clientIn; });
    }
    // The destructor body runs before the members are destroyed, so serverSide still exists while
    // the handles are closed.
    ~TcpPair() {
        route_close(client);
        route_close(server);
    }
};

// Sends without waiting for answers and stops the clock when the server has counted the last
// message, so delivery is timed and not just the sending. 200000 messages in 0.5 s would give
// 400000 a second. Any failure returns 0, which main turns into exit code 1.
double tcpMessagesPerSecond(std::size_t count) {
    TcpPair pair;
    if (!pair.open(nullptr, nullptr))
        return 0;
    uint8_t msg[64] = {1};
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < count; ++i)
        route_send(pair.client, msg, 64);
    // The result of route_send is not looked at; a message that never arrives shows up here as a
    // timeout.
    if (!pair.serverSide.waitFor(count))
        return 0;
    return double(count) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// The benchmark writes to the master end, while the library opens the slave end by its device
// name, like a serial port.
double ptyMessagesPerSecond(std::size_t count) {
    int master = -1, slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return 0;
    termios t{};
    tcgetattr(master, &t);
    // Raw mode turns off echo, line editing and the translation of control characters, which would
    // change or hold back binary frame bytes. On Linux, settings made through the master apply to
    // the slave's line.
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    Counter counter;
    // A pseudo-terminal has no real line speed, so the baud rate does not limit the result.
    const std::string cfg = std::string(name) + ":115200";
    RouteHandle* h = route_init(ROUTE_TYPE_COM, cfg.c_str(), Counter::onData, nullptr, &counter);
    double rate = 0;
    if (h && route_getLastStatusInfo(h).state == 1) {
        // The writer sends whole frames in batches; the kernel holds it back when the reader lags.
        std::vector<uint8_t> batch;
        std::array<uint8_t, fanlink::kFrameSize> f;
        uint8_t msg[64] = {2};
        fanlink::buildFrame(msg, f);
        for (int i = 0; i < 32; ++i)
            batch.insert(batch.end(), f.begin(), f.end());
        const auto t0 = Clock::now();
        std::thread writer([&] {
            // Rounds up to whole batches: 100000 messages are exactly 3125 batches, while 100
            // would send 128. waitFor accepts the surplus.
            for (std::size_t sent = 0; sent < count; sent += 32) {
                std::size_t done = 0;
                while (done < batch.size()) {
                    // write() may take only part of a batch, and done keeps the place so that no
                    // frame is cut. An error ends the writer, the count is then not reached and
                    // the rate stays 0.
                    const ssize_t n = write(master, batch.data() + done, batch.size() - done);
                    if (n <= 0)
                        return;
                    done += std::size_t(n);
                }
            }
        });
        const bool ok = counter.waitFor(count);
        writer.join();
        if (ok)
            rate = double(count) / std::chrono::duration<double>(Clock::now() - t0).count();
    }
    route_close(h);
    close(master);
    close(slave);
    return rate;
}

// Echo: the server sends every message straight back from its reader thread.
RouteHandle* gEchoServer = nullptr;
// Needs a global handle because the user pointer of this server already carries the Counter for
// onStatus. gEchoServer is assigned before the client is created, so it is set by the time a
// message arrives.
void echo(const uint8_t* data, int32_t size, void*) {
    route_send(gEchoServer, data, size);
}

struct RttWaiter {
    std::mutex m;
    std::condition_variable cv;
    std::size_t got = 0;
    static void onData(const uint8_t*, int32_t, void* u) {
        auto* w = static_cast<RttWaiter*>(u);
        std::lock_guard l(w->m);
        ++w->got;
        w->cv.notify_all();
    }
};

// Keeps one message in flight at a time, so each sample is a single round trip with no queueing
// behind other messages. Samples are appended to us in microseconds.
bool roundTrips(std::size_t count, std::vector<double>& us) {
    const uint16_t port = qortest::FreeLoopbackPort();
    const std::string s = ":" + std::to_string(port), c = "127.0.0.1:" + std::to_string(port);
    Counter serverSide;
    gEchoServer = route_init(ROUTE_TYPE_TCP, s.c_str(), echo, Counter::onStatus, &serverSide);
    RttWaiter waiter;
    RouteHandle* client = route_init(ROUTE_TYPE_TCP, c.c_str(), RttWaiter::onData, nullptr, &waiter);
    bool ok = client && route_getLastStatusInfo(client).state == 1;
    {
        std::unique_lock l(serverSide.m);
        ok = ok && serverSide.cv.wait_for(l, std::chrono::seconds(5), [&] { return serverSide.clientIn; });
    }
    uint8_t msg[64] = {3};
    for (std::size_t i = 0; ok && i < count; ++i) {
        const auto t0 = Clock::now();
        route_send(client, msg, 64);
        std::unique_lock l(waiter.m);
        // Message i is answered when i + 1 echoes have arrived, so the first one (i = 0) waits for
        // got to reach 1. A timeout clears ok and ends the loop.
        ok = waiter.cv.wait_for(l, std::chrono::seconds(5), [&] { return waiter.got > i; });
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    // The client goes first, while the handle that echo sends through is still open.
    route_close(client);
    route_close(gEchoServer);
    return ok;
}

// Takes a copy, so the caller's samples keep their order. For 20000 samples and p = 0.99 the index
// is 19800, and the min keeps p = 1 inside the vector.
double percentile(std::vector<double> v, double p) {
    // With no samples, size() - 1 would wrap around to a huge index.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    // Takes the benchmark library's own options out of argv. The registered benchmark finishes
    // before the link measurements start, so they do not compete for the processor.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double tcp = tcpMessagesPerSecond(200000);
    const double pty = ptyMessagesPerSecond(100000);
    std::vector<double> rtt;
    roundTrips(20000, rtt);
    std::printf("tcp_msgs_per_s: %.0f\n", tcp);
    std::printf("pty_msgs_per_s: %.0f\n", pty);
    std::printf("rtt_p50_us: %.1f\n", percentile(rtt, 0.50));
    std::printf("rtt_p99_us: %.1f\n", percentile(rtt, 0.99));
    return tcp > 0 && pty > 0 && !rtt.empty() ? 0 : 1;
}
