// TCP transport over loopback: client and server exchanges, peers that leave, the server's one-client
// rule with and without reject mode, and closing while threads wait in accept and receive.
#include "LoopbackPort.h"
#include "PeerHelpers.h"
#include "RouteRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace fanlinktest;
using namespace std::chrono_literals;

namespace {

using qortest::Fd;

TEST(FanlinkTcpClient, ExchangesAndSeesThePeerLeave) {
    LoopbackListener peer;
    RouteRecorder rec;
    RouteHandle* h = rec.open(2, peer.clientConfig().c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{1, 300, 0, 0}));
    Fd conn(peer.acceptOne());
    ASSERT_GE(conn.fd, 0);

    const Bytes out = message(1);
    EXPECT_EQ(route_send(h, out.data(), 64), 64);
    EXPECT_EQ(readExactly(conn.fd, 67), frame(out));

    // Garbage and a broken frame in front of a good one; the peer writes in small pieces.
    Bytes stream{0x01, 0xAA, 0xAA};
    const Bytes broken = frame(message(2), 0x54), good = frame(message(3));
    stream.insert(stream.end(), broken.begin(), broken.end());
    stream.insert(stream.end(), good.begin(), good.end());
    for (std::size_t i = 0; i < stream.size(); i += 5)
        ASSERT_TRUE(
            writeAll(conn.fd, Bytes(stream.begin() + i, stream.begin() + std::min(i + 5, stream.size()))));
    ASSERT_TRUE(rec.waitMessages(1));
    EXPECT_EQ(rec.messages[0], message(3));

    conn.reset();
    ASSERT_TRUE(rec.waitEvent(301));
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 301, 0, 0}));
    // The handle stays valid; sends fail once the system has noticed the reset (the first may still
    // be taken into the send buffer).
    int result = 0;
    for (int i = 0; i < 50 && result != -1; ++i) {
        result = route_send(h, out.data(), 64);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 900, 406, EPIPE}));
    route_close(h);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 301, 0, 0}));
}

TEST(FanlinkTcpClient, CloseWakesTheReader) {
    LoopbackListener peer;
    RouteRecorder rec;
    RouteHandle* h = rec.open(2, peer.clientConfig().c_str());
    ASSERT_NE(h, nullptr);
    Fd conn(peer.acceptOne());
    // The reader waits in receive on a silent peer; closing must end it and close the connection.
    route_close(h);
    EXPECT_TRUE(peerClosed(conn.fd));
    EXPECT_EQ(rec.countEvent(301), 1u);
}

// Sends until the transport blocks on a peer that never reads, then closes the handle from this thread:
// the close must release the blocked send, which then fails, and only then free the handle.
void closeReleasesBlockedSend(RouteHandle* h) {
    std::atomic<long> sent{0};
    std::atomic<int> last{0};
    const Bytes m = message(9);
    std::thread sender([&] {
        int r;
        while ((r = route_send(h, m.data(), 64)) == 64)
            ++sent;
        last = r;
    });
    long seen = -1;
    for (int i = 0; i < 500 && seen != sent.load(); ++i) {
        seen = sent.load();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GT(sent.load(), 0);
    route_close(h);
    sender.join();
    EXPECT_EQ(last.load(), -1);
}

TEST(FanlinkTcpClient, CloseReleasesASendBlockedOnASilentPeer) {
    LoopbackListener peer;
    RouteHandle* h = route_init(2, peer.clientConfig().c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    Fd conn(peer.acceptOne());
    closeReleasesBlockedSend(h);
}

struct FanlinkTcpServer : ::testing::Test {
    uint16_t port = 0;
    RouteRecorder rec;
    RouteHandle* h = nullptr;

    void open(const char* suffix = "") {
        // A free port can be taken by someone else between the check and the bind: try a few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = qortest::FreeLoopbackPort();
            const std::string cfg = ":" + std::to_string(port) + suffix;
            h = rec.open(2, cfg.c_str());
            ASSERT_NE(h, nullptr);
            if (rec.last().state == 1)
                break;
            route_close(h);
            h = nullptr;
        }
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(rec.last(), (RouteStatusInfo{1, 400, 0, 0}));
    }
    void TearDown() override { route_close(h); }
};

TEST_F(FanlinkTcpServer, WithoutClientSendFails) {
    open();
    const Bytes m = message(1);
    EXPECT_EQ(route_send(h, m.data(), 64), -1);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 900, 406, 0}));
}

TEST_F(FanlinkTcpServer, ExchangesWithItsClient) {
    open();
    Fd c(qortest::ConnectLoopback(port));
    ASSERT_GE(c.fd, 0);
    ASSERT_TRUE(rec.waitEvent(402));
    const Bytes out = message(5);
    EXPECT_EQ(route_send(h, out.data(), 64), 64);
    EXPECT_EQ(readExactly(c.fd, 67), frame(out));
    ASSERT_TRUE(writeAll(c.fd, frame(message(6))));
    ASSERT_TRUE(rec.waitMessages(1));
    EXPECT_EQ(rec.messages[0], message(6));

    // The client leaves: reported once, the server keeps listening, a new client is served.
    c.reset();
    ASSERT_TRUE(rec.waitEvent(403));
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 403, 0, 0}));
    EXPECT_EQ(route_send(h, out.data(), 64), -1);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 900, 406, 0}));
    Fd c2(qortest::ConnectLoopback(port));
    ASSERT_GE(c2.fd, 0);
    ASSERT_TRUE(rec.waitMessages(1));
    rec.waitEventCount(402, 2);
    EXPECT_EQ(rec.countEvent(402), 2u);
    EXPECT_EQ(route_send(h, out.data(), 64), 64);
    EXPECT_EQ(readExactly(c2.fd, 67), frame(out));
    EXPECT_EQ(rec.countEvent(403), 1u);
}

TEST_F(FanlinkTcpServer, NewClientReplacesTheOld) {
    open();
    Fd first(qortest::ConnectLoopback(port));
    ASSERT_TRUE(rec.waitEvent(402));
    Fd second(qortest::ConnectLoopback(port));
    // The first client receives an orderly close, the second takes over.
    EXPECT_TRUE(peerClosed(first.fd));
    ASSERT_TRUE(rec.waitEvent(403));
    rec.waitEventCount(402, 2);
    const auto events = rec.snapshot();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], (RouteStatusInfo{0, 403, 0, 0}));
    EXPECT_EQ(events[3], (RouteStatusInfo{1, 402, 0, 0}));
    const Bytes out = message(7);
    EXPECT_EQ(route_send(h, out.data(), 64), 64);
    EXPECT_EQ(readExactly(second.fd, 67), frame(out));
}

TEST_F(FanlinkTcpServer, RejectModeKeepsTheFirst) {
    open(":reject");
    Fd first(qortest::ConnectLoopback(port));
    ASSERT_TRUE(rec.waitEvent(402));
    Fd second(qortest::ConnectLoopback(port));
    EXPECT_TRUE(peerClosed(second.fd));
    const Bytes out = message(8);
    EXPECT_EQ(route_send(h, out.data(), 64), 64);
    EXPECT_EQ(readExactly(first.fd, 67), frame(out));
    EXPECT_EQ(rec.countEvent(402), 1u);
    EXPECT_EQ(rec.countEvent(403), 0u);

    // Once the first has left, the next client is served.
    first.reset();
    ASSERT_TRUE(rec.waitEvent(403));
    Fd third(qortest::ConnectLoopback(port));
    ASSERT_GE(third.fd, 0);
    rec.waitEventCount(402, 2);
    EXPECT_EQ(rec.countEvent(402), 2u);
    EXPECT_EQ(route_send(h, out.data(), 64), 64);
    EXPECT_EQ(readExactly(third.fd, 67), frame(out));
}

TEST_F(FanlinkTcpServer, CloseWakesListenerAndReader) {
    open();
    Fd c(qortest::ConnectLoopback(port));
    ASSERT_TRUE(rec.waitEvent(402));
    route_close(h);
    h = nullptr;
    EXPECT_TRUE(peerClosed(c.fd));
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 401, 0, 0}));
    EXPECT_EQ(rec.countEvent(403), 0u); // closing is reported as the server stopping, once
    EXPECT_EQ(rec.countEvent(401), 1u);
    // The port is free again at once.
    RouteRecorder again;
    const std::string cfg = ":" + std::to_string(port);
    RouteHandle* h2 = again.open(2, cfg.c_str());
    EXPECT_EQ(again.last(), (RouteStatusInfo{1, 400, 0, 0}));
    route_close(h2);
}

TEST_F(FanlinkTcpServer, CloseReleasesASendBlockedOnASilentClient) {
    open();
    Fd c(qortest::ConnectLoopback(port));
    ASSERT_TRUE(rec.waitEvent(402));
    RouteHandle* server = h;
    h = nullptr;
    closeReleasesBlockedSend(server);
}

TEST_F(FanlinkTcpServer, PortTakenFailsToBind) {
    open();
    RouteRecorder other;
    const std::string cfg = ":" + std::to_string(port) + ":reject"; // another string, same port
    RouteHandle* h2 = other.open(2, cfg.c_str());
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(other.last(), (RouteStatusInfo{0, 900, 402, EADDRINUSE}));
    route_close(h2);
    EXPECT_EQ(other.last(), (RouteStatusInfo{0, 401, 0, 0}));
}

} // namespace
