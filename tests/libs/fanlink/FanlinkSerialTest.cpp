// Serial transport over pseudo-terminal pairs: framing both ways, the frame hunter on a real line with
// its time-out, line settings, a port in use, and a line that hangs up.
#include "PeerHelpers.h"
#include "RouteRecorder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace fanlinktest;
using namespace std::chrono_literals;

namespace {

struct SerialRoute : ::testing::Test {
    PtyPair pty;
    RouteRecorder rec;
    RouteHandle* h = nullptr;

    void open(const std::string& rest = "115200") {
        ASSERT_GE(pty.master, 0);
        h = rec.open(1, pty.config(rest).c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(rec.last(), (RouteStatusInfo{1, 200, 0, 0}));
    }
    void TearDown() override { route_close(h); }
};

TEST_F(SerialRoute, ExchangesFramesBothWays) {
    open();
    const Bytes out = message(10);
    EXPECT_EQ(route_send(h, out.data(), 64), 64);
    EXPECT_EQ(readExactly(pty.master, 67), frame(out));
    EXPECT_EQ(route_getLastStatusInfo(h), (RouteStatusInfo{1, 1, 0, 0}));

    const Bytes in1 = message(20), in2 = message(30);
    Bytes stream = frame(in1);
    const Bytes f2 = frame(in2);
    stream.insert(stream.end(), f2.begin(), f2.end());
    ASSERT_TRUE(writeAll(pty.master, stream));
    ASSERT_TRUE(rec.waitMessages(2));
    EXPECT_EQ(rec.messages[0], in1);
    EXPECT_EQ(rec.messages[1], in2);
    EXPECT_TRUE(rec.waitEventCount(2, 2));
}

TEST_F(SerialRoute, HunterOnTheLine) {
    open();
    const Bytes good = message(40), bad = message(50), late = message(60);
    Bytes badFrame = frame(bad, 0x00);
    Bytes stream{0x00, 0xAA, 0x13};
    stream.insert(stream.end(), badFrame.begin(), badFrame.end());
    // A frame split by a short pause is still one frame.
    const Bytes goodFrame = frame(good);
    stream.insert(stream.end(), goodFrame.begin(), goodFrame.begin() + 20);
    ASSERT_TRUE(writeAll(pty.master, stream));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(writeAll(pty.master, Bytes(goodFrame.begin() + 20, goodFrame.end())));
    ASSERT_TRUE(rec.waitMessages(1));

    // A pause longer than the 100 ms time-out inside a frame drops it.
    const Bytes lateFrame = frame(late);
    ASSERT_TRUE(writeAll(pty.master, Bytes(lateFrame.begin(), lateFrame.begin() + 40)));
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(writeAll(pty.master, Bytes(lateFrame.begin() + 40, lateFrame.end())));
    // The next whole frame still arrives, and is the only one after the good one.
    ASSERT_TRUE(writeAll(pty.master, frame(message(70))));
    ASSERT_TRUE(rec.waitMessages(2));
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(rec.mutex);
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0], good);
    EXPECT_EQ(rec.messages[1], message(70));
}

TEST_F(SerialRoute, LineSettingsAreApplied) {
    // A pseudo-terminal keeps 8 data bits without parity whatever is asked; rate and stop bits stick.
    open("9600:DATA=7:PARITY=O:STOP=2");
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(t.c_lflag & ICANON);
}

TEST_F(SerialRoute, PortInUseIsRefused) {
    open();
    // Another string naming the same port gets past the duplicate table; the port itself refuses.
    RouteRecorder other;
    RouteHandle* second = other.open(1, pty.config("9600").c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(other.last(), (RouteStatusInfo{0, 201, 301, EBUSY}));
    const Bytes m = message(1);
    EXPECT_EQ(route_send(second, m.data(), 64), -1);
    route_close(second);
    EXPECT_EQ(route_send(h, m.data(), 64), 64); // the first one keeps working
}

TEST(SerialRouteOpen, SetupFailuresCloseThePort) {
    PtyPair pty;
    struct Case {
        std::string rest;
        RouteStatusInfo expected;
    };
    const Case cases[] = {
        {"12345", {0, 900, 302, EINVAL}},           // not a rate termios offers
        {"115200:DTR=HIGH", {0, 900, 311, ENOTTY}}, // a pseudo-terminal has no modem lines
        {"115200:RTS=LOW", {0, 900, 311, ENOTTY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        RouteRecorder rec;
        RouteHandle* h = rec.open(1, pty.config(c.rest).c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(rec.last(), c.expected);
        route_close(h);
    }
    // The port was released each time.
    RouteRecorder rec;
    RouteHandle* h = rec.open(1, pty.config().c_str());
    EXPECT_EQ(rec.last(), (RouteStatusInfo{1, 200, 0, 0}));
    route_close(h);
}

TEST_F(SerialRoute, HangUpEndsTheReader) {
    open();
    pty.closeMaster();
    ASSERT_TRUE(rec.waitEvent(201, 303));
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 201, 303, EIO}));
    // The handle stays valid; sends now fail with the write error.
    const Bytes m = message(2);
    EXPECT_EQ(route_send(h, m.data(), 64), -1);
    EXPECT_EQ(rec.last().error, 304);
}

TEST_F(SerialRoute, NothingArrivesAfterClose) {
    open();
    // Closing wakes the reader at once; nothing arrives after route_close has returned.
    route_close(h);
    h = nullptr;
    const auto count = rec.snapshot().size();
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 201, 0, 0}));
    writeAll(pty.master, frame(message(3)));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(rec.snapshot().size(), count);
    EXPECT_EQ(rec.messageCount(), 0u);
}

} // namespace
