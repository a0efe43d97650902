// The bridge server itself: refused requests, one capturing camera, frames at the asked size, many
// clients and clients that vanish.
#include "BridgeRig.h"
#include "LoopbackPort.h"

#include <QImage>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qortest;
using json = nlohmann::json;

namespace {

httplib::Client at(const TRealBridge& s) {
    httplib::Client c("127.0.0.1", s.Port());
    c.set_read_timeout(5, 0);
    return c;
}

// A body that is not a JPEG leaves the image null, with size 0 x 0, so the tests' size comparisons
// fail on it without a separate check.
QImage decode(const std::string& body) {
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(body.data()), int(body.size()), "JPEG");
    return img;
}

} // namespace

TEST(BridgeServer, BadRequestsGetAFourHundredWithAJsonError) {
    TRealBridge s;
    ASSERT_TRUE(s.ok);
    struct Case {
        std::string path;
        int status;
    };
    // A missing, malformed or out-of-range value gets 400, as does a mode the camera lacks; an
    // unknown path or camera gets 404. So cam=-1 gets 400, but cam=7 is well formed and gets 404,
    // because TPatternSource has cameras 0 and 1. It offers 640 x 480 at 30 fps, so 240 fps gets
    // 400. /frame gets 409 because nothing has been started.
    const Case cases[] = {
        {"/nothing", 404},
        {"/", 404},
        {"/resolutions", 400},
        {"/resolutions?cam=x", 400},
        {"/resolutions?cam=7", 404},
        {"/resolutions?cam=-1", 400},
        {"/start?cam=9&width=640&height=480&fps=30", 404},
        {"/start?cam=0&width=100000&height=480&fps=30", 400},
        {"/start?cam=0&width=640&height=0&fps=30", 400},
        {"/start?cam=0&width=640&height=99999999999999999999&fps=30", 400},
        {"/start?cam=0&width=640&height=480&fps=1e9", 400},
        {"/start?cam=0&width=8192&height=8192&fps=240", 400}, // no camera offers it
        {"/start?cam=0&width=1920&height=1080&fps=30", 400},
        {"/start?cam=0&width=640&height=480&fps=240", 400},
        {"/start?cam=0&height=480", 400},
        {"/master?action=dance", 400},
        {"/frame", 409},
        {"/" + std::string(9000, 'a'), 414},
        {"/frame?" + std::string(9000, 'b'), 414},
    };
    httplib::Client c = at(s);
    for (const Case& k : cases) {
        const auto res = c.Get(k.path);
        ASSERT_TRUE(res) << k.path.substr(0, 60);
        EXPECT_EQ(res->status, k.status) << k.path.substr(0, 60);
        // With exceptions off, a body that is not JSON parses to a discarded value, which is no
        // object, so the case fails with its path printed instead of a throw ending the loop.
        const json body = json::parse(res->body, nullptr, false);
        EXPECT_TRUE(body.is_object() && body.contains("error")) << k.path.substr(0, 60) << " " << res->body;
    }
    // A POST is no request of the bridge either.
    const auto post = c.Post("/start", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_GE(post->status, 400);
    EXPECT_LT(post->status, 500);
    // The source counts the starts it accepts, and Refuse is off here, so zero shows that the
    // refusals above came without a call to its Start.
    EXPECT_EQ(s.source.Starts.load(), 0);
    // The server still serves.
    const auto ping = c.Get("/ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->body, R"({"status":"ok"})");
}

TEST(BridgeServer, FramesHaveTheAskedSizeAndStatusSaysWhatRuns) {
    TRealBridge s;
    httplib::Client c = at(s);
    auto start = c.Get("/start?cam=1&width=1280&height=720&fps=30");
    ASSERT_TRUE(start);
    EXPECT_EQ(json::parse(start->body).at("ok"), true);
    const auto frame = c.Get("/frame");
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->status, 200);
    EXPECT_EQ(frame->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(decode(frame->body).size(), QSize(1280, 720)); // scaled up from the source's 640 x 480
    const json st = json::parse(c.Get("/status")->body);
    EXPECT_EQ(st.at("capturing"), true);
    EXPECT_EQ(st.at("camera"), 1);
    EXPECT_EQ(st.at("width"), 1280);
    EXPECT_GE(st.at("frames_served").get<int>(), 1);
    // Another start replaces the running one: one capturing camera at a time.
    ASSERT_TRUE(c.Get("/start?cam=0&width=320&height=240&fps=30"));
    // One stop after two starts: the first found nothing running, the second had to stop camera 1.
    EXPECT_EQ(s.source.Stops.load(), 1);
    EXPECT_EQ(decode(c.Get("/frame")->body).size(), QSize(320, 240));
    ASSERT_TRUE(c.Get("/stop"));
    EXPECT_EQ(c.Get("/frame")->status, 409);
    // The same request was accepted above, so this refusal comes from the source: /start answers
    // ok false and /status keeps the source's own error text.
    s.source.Refuse = true;
    const json refused = json::parse(c.Get("/start?cam=0&width=320&height=240&fps=30")->body);
    EXPECT_EQ(refused.at("ok"), false);
    EXPECT_EQ(json::parse(c.Get("/status")->body).at("last_start_error"), "refused by the test");
}

TEST(BridgeServer, ManyClientsAtOnceAllGetFrames) {
    TRealBridge s;
    httplib::Client c = at(s);
    ASSERT_TRUE(c.Get("/start?cam=0&width=320&height=240&fps=30"));
    constexpr int kClients = 24;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            // Each thread has a client, and so a connection, of its own; a shared client would
            // send the requests one after another and the server would not meet them at once.
            httplib::Client own("127.0.0.1", s.Port());
            own.set_read_timeout(5, 0);
            for (int k = 0; k < 5; ++k) {
                const auto r = own.Get("/frame");
                if (r && r->status == 200 && decode(r->body).size() == QSize(320, 240))
                    ++good;
            }
        });
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(good.load(), kClients * 5);
}

TEST(BridgeServer, ClientsThatVanishMidRequestDoNotDisturbIt) {
    TRealBridge s;
    httplib::Client c = at(s);
    ASSERT_TRUE(c.Get("/start?cam=0&width=1280&height=720&fps=30"));
    for (int i = 0; i < 20; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(s.Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Half a request, a whole one read in part, or one never read: then gone.
        const std::string req = i % 3 == 0 ? "GET /fra" : "GET /frame HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
        // For i = 0, 1, 2 the cases are half a request, an answer of which at most 512 bytes are
        // read, and an answer left unread. A 1280 x 720 frame is far larger than 512 bytes, so the
        // server can lose the client in the middle of its write.
        if (i % 3 == 1) {
            char buf[512];
            (void)::recv(fd, buf, sizeof buf, 0);
        }
        ::close(fd);
    }
    const auto frame = c.Get("/frame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status, 200);
    EXPECT_EQ(c.Get("/ping")->status, 200);
}

TEST(BridgeServer, ParameterParsing) {
    int v = 0;
    double d = 0;
    EXPECT_TRUE(qorbridge::ParseIntParam("640", 16, 8192, v));
    EXPECT_EQ(v, 640);
    // 15 and 8193 lie just outside the range, and 99999999999 does not fit an int. 0x10 would be
    // 16, the lowest value allowed, if hexadecimal were read.
    for (const char* bad : {"", "-", "+5", " 5", "5 ", "0x10", "99999999999", "15", "8193", "1.5"})
        EXPECT_FALSE(qorbridge::ParseIntParam(bad, 16, 8192, v)) << bad;
    EXPECT_TRUE(qorbridge::ParseNumberParam("29.97", 0, 240, d));
    EXPECT_DOUBLE_EQ(d, 29.97);
    // nan compares false with both bounds, so a check that merely rejects values below 0 or above
    // 240 would let it pass.
    for (const char* bad : {"", ".", "1e3", "nan", "inf", "-1", "241", "1.2.3"})
        EXPECT_FALSE(qorbridge::ParseNumberParam(bad, 0, 240, d)) << bad;
}

namespace {

// What the server sends on FD within MS milliseconds (until it closes or stops sending).
std::string readFor(int fd, int ms) {
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The limit applies to each wait for more data, not to the whole read: a peer that keeps
        // sending keeps the loop going.
        if (::poll(&p, 1, ms) <= 0)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

// The server runs in this process, so both ends of a connection take a descriptor here: 300 idle
// clients can use 600. Raising the soft limit to the hard one needs no privileges and lasts for
// the rest of the process.
void raiseOpenFileLimit() {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
}

} // namespace

TEST(BridgeServer, SlowIdleAndKeptAliveClientsNeverKeepAPingWaiting) {
    raiseOpenFileLimit();
    TRealBridge s;
    ASSERT_TRUE(s.ok);
    httplib::Client c = at(s);
    ASSERT_TRUE(c.Get("/start?cam=0&width=320&height=240&fps=30"));
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i)
        idle.push_back(qortest::ConnectLoopback(s.Port()));
    // Sixteen clients that send a header line now and then and never end their request.
    std::atomic<bool> stop{false};
    std::atomic<int> slowCut{0};
    std::vector<std::thread> slow;
    for (int i = 0; i < 16; ++i)
        slow.emplace_back([&] {
            const int fd = qortest::ConnectLoopback(s.Port());
            std::string line = "GET /ping HTTP/1.1\r\n";
            for (int k = 0; !stop && k < 40; ++k) {
                // The server's cut shows as a failing send, though the first send after the close
                // can still succeed. A client that leaves the loop because of stop is not counted,
                // so the cut must come while the pings run, a phase of at least 300 + 8 * 400 =
                // 3500 ms.
                if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
                    ++slowCut;
                    break;
                }
                line = "X-Slow-" + std::to_string(k) + ": 1\r\n";
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            ::close(fd);
        });
    // Forty kept-alive clients pulling frames all the time.
    std::atomic<int> frames{0};
    std::vector<std::thread> pullers;
    for (int i = 0; i < 40; ++i)
        pullers.emplace_back([&] {
            httplib::Client own("127.0.0.1", s.Port());
            own.set_keep_alive(true);
            own.set_read_timeout(5, 0);
            while (!stop)
                if (const auto r = own.Get("/frame"); r && r->status == 200)
                    ++frames;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int answered = 0;
    for (int i = 0; i < 8; ++i) {
        // A new client per ping makes the server accept a new connection under load; running into
        // a two-second timeout counts as a miss.
        httplib::Client fresh("127.0.0.1", s.Port());
        fresh.set_connection_timeout(2, 0);
        fresh.set_read_timeout(2, 0);
        const auto r = fresh.Get("/ping");
        if (r && r->status == 200)
            ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    // This must precede the joins, since the pullers have no other end to their loop.
    stop = true;
    for (auto& t : slow)
        t.join();
    for (auto& t : pullers)
        t.join();
    for (const int fd : idle)
        ::close(fd);
    EXPECT_EQ(answered, 8) << "a normal client is answered whatever the others do";
    EXPECT_GT(frames.load(), 40) << "the pulling clients got frames meanwhile";
    EXPECT_EQ(slowCut.load(), 16) << "a head that trickles in is cut off";
}

TEST(BridgeServer, EndlessHeadersAreRefusedBeforeTheyGrowTheServer) {
    TRealBridge s;
    ASSERT_TRUE(s.ok);
    const int fd = qortest::ConnectLoopback(s.Port());
    ASSERT_GE(fd, 0);
    const std::string line = "X-Padding: " + std::string(1000, 'p') + "\r\n";
    // There is no blank line at the end, so the head stays open and the lines that follow count as
    // headers.
    std::string request = "GET /ping HTTP/1.1\r\nHost: x\r\n";
    size_t sent = 0;
    bool cut = false;
    std::string answer;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 20000 && !cut; ++i) { // up to 20 MB of headers, until the server answers
        pollfd p{fd, POLLOUT | POLLIN, 0};
        // Readable means the server has answered or closed; no readiness for two seconds means it
        // has stopped reading. Either ends the flood, while a server that reads on lets the loop
        // run out with cut still false.
        if (::poll(&p, 1, 2000) <= 0 || (p.revents & POLLIN)) {
            cut = true;
            break;
        }
        const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (n <= 0)
            cut = true;
        else
            sent += size_t(n);
    }
    answer = readFor(fd, 2000);
    ::close(fd);
    EXPECT_TRUE(cut) << "the server took " << sent << " bytes of headers";
    // This counts what the kernel accepted, including bytes in socket buffers that the server has
    // not read. The bound of 8 MiB is about 8280 lines of 11 + 1000 + 2 = 1013 bytes.
    EXPECT_LT(sent, size_t(8) << 20);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test of the status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 431", 0), 0u) << answer.substr(0, 80);
    httplib::Client c = at(s);
    EXPECT_EQ(c.Get("/ping")->status, 200);
}
