// The exported interface: argument rules of every function, failed handles, configuration errors by
// transport, and the table of open connections (duplicates, the fourth connection).
#include "LoopbackPort.h"
#include "PeerHelpers.h"
#include "RouteRecorder.h"

#include <gtest/gtest.h>

#include <string>

using namespace fanlinktest;

namespace {

// The last status field tells the cases apart: -1 for no handle at all, 0 for a handle whose
// opening failed, as in the next test.
TEST(FanlinkRoute, NullHandle) {
    const Bytes m = message(1);
    EXPECT_EQ(route_send(nullptr, m.data(), 64), -1);
    route_close(nullptr);
    EXPECT_EQ(route_getLastStatusInfo(nullptr), (RouteStatusInfo{0, 900, 100, -1}));
    EXPECT_EQ(route_set_com_line(nullptr, 1, 1), -1);
}

// A failed open still returns a handle, which has to be closed like a working one. The failure
// arrives through the status callback before the open returns.
TEST(FanlinkRoute, UnknownTypeGivesFailedHandle) {
    RouteRecorder rec;
    RouteHandle* h = rec.open(7, "anything");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rec.snapshot().size(), 1u);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 900, 100, 0}));
    const Bytes m = message(2);
    EXPECT_EQ(route_send(h, m.data(), 64), -1);
    EXPECT_EQ(rec.snapshot().size(), 1u); // a failed handle refuses silently
    EXPECT_EQ(route_set_com_line(h, 1, 1), -1);
    route_close(h);
    // Closing a handle that was not open reports no closing status, so the failure remains the
    // last one.
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 900, 100, 0}));
}

// Configuration strings every transport refuses, with the transport's error code.
TEST(FanlinkRoute, ConfigurationErrors) {
    struct Case {
        int32_t type;
        const char* config;
        RouteStatusInfo expected;
    };
    // The third number depends on the transport alone, not on what is wrong with the string: 308
    // for type 1, 412 for type 2 and 204 for type 0. A null string is treated like a malformed
    // one.
    const Case cases[] = {
        {1, "COM3", {0, 900, 308, 0}},
        {1, "COM3:0", {0, 900, 308, 0}},
        {1, "COM3:115200:PARITY=X", {0, 900, 308, 0}},
        {1, "COM3:115200:PARITY=EE", {0, 900, 308, 0}},
        {1, "COM3:115200:DTR=ON", {0, 900, 308, 0}},
        {1, "COM3:115200:FLOW=1", {0, 900, 308, 0}},
        {1, nullptr, {0, 900, 308, 0}},
        {2, "localhost:502", {0, 900, 412, 0}},
        {2, ":0", {0, 900, 412, 0}},
        {2, ":70000", {0, 900, 412, 0}},
        {2, ":5000:rejectX", {0, 900, 412, 0}},
        {0, "0462573C", {0, 900, 204, 0}},
        {0, "VID=0462&PID=573C", {0, 900, 204, 0}},
        {0, "", {0, 900, 204, 0}},
    };
    for (const auto& c : cases) {
        // Building a std::string from a null pointer is undefined, so the null row gets a text of
        // its own.
        SCOPED_TRACE(std::to_string(c.type) + " " + (c.config ? c.config : "(null)"));
        RouteRecorder rec;
        RouteHandle* h = rec.open(c.type, c.config);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(rec.last(), c.expected);
        // The status handed to the callback and the one kept in the handle must agree.
        EXPECT_EQ(route_getLastStatusInfo(h), c.expected);
        const Bytes m = message(3);
        EXPECT_EQ(route_send(h, m.data(), 64), -1);
        route_close(h);
    }
}

TEST(FanlinkRoute, MissingDevicesAndPorts) {
    struct Case {
        int32_t type;
        std::string config;
        RouteStatusInfo expected;
    };
    // Declared outside the loop so that the port stays held while the TCP row connects; once
    // released, another process could start listening on it.
    const qortest::ClosedLoopbackPort closed;
    // These strings are well formed, so the failure comes from opening and not from parsing. The
    // last field carries the system's errno: /dev/null exists and opens, but it is no terminal and
    // gives ENOTTY.
    const Case cases[] = {
        {0, "FFFF:FFFE", {0, 101, 201, 0}},
        {1, "ttyQOR_missing:9600", {0, 201, 301, ENOENT}},
        {1, "/dev/null:9600", {0, 201, 301, ENOTTY}},
        // Nothing listens on a port held without listening.
        {2, "127.0.0.1:" + std::to_string(closed.port()), {0, 301, 414, ECONNREFUSED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        RouteRecorder rec;
        RouteHandle* h = rec.open(c.type, c.config.c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(rec.last(), c.expected);
        route_close(h);
    }
}

TEST(FanlinkRoute, SendArgumentRules) {
    // The route opens one end of a pseudo-terminal as its serial port, and the test reads at the
    // master end what was put on the wire.
    PtyPair pty;
    ASSERT_GE(pty.master, 0);
    RouteRecorder rec;
    RouteHandle* h = rec.open(1, pty.config().c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rec.last(), (RouteStatusInfo{1, 200, 0, 0}));
    // One byte longer than a message, so that the row with length 65 still describes memory that
    // exists.
    const Bytes big(65, 1);
    struct Case {
        const uint8_t* data;
        int32_t length;
        RouteStatusInfo expected;
    };
    // Two kinds of refusal: a positive length other than 64 gives state -1 and 306, whereas null
    // data or a length of zero or less gives state 0 and 101.
    const Case cases[] = {
        {big.data(), 63, {-1, 900, 306, 0}}, {big.data(), 65, {-1, 900, 306, 0}},
        {big.data(), 0, {0, 900, 101, 0}},   {big.data(), -4, {0, 900, 101, 0}},
        {nullptr, 64, {0, 900, 101, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(route_send(h, c.data, c.length), -1);
        EXPECT_EQ(rec.last(), c.expected);
        EXPECT_EQ(route_getLastStatusInfo(h), c.expected);
    }
    // Nothing of the refused calls reached the wire; a good send still works.
    EXPECT_EQ(route_send(h, big.data(), 64), 64);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{1, 1, 0, 0}));
    // The frame is 2 start bytes, 64 message bytes and a trailer. Reading begins with the first
    // byte sent since the open, so anything a refused call had written would show up here in front
    // of it.
    EXPECT_EQ(readExactly(pty.master, 67), frame(Bytes(64, 1)));
    route_close(h);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 201, 0, 0}));
}

// The wrong length that gives 306 on a serial route gives 415 on TCP. The state is -1 in both, and
// the route can still be closed normally.
TEST(FanlinkRoute, LengthErrorsByTransport) {
    LoopbackListener peer;
    RouteRecorder tcp;
    RouteHandle* h = tcp.open(2, peer.clientConfig().c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(tcp.last(), (RouteStatusInfo{1, 300, 0, 0}));
    const Bytes big(65, 1);
    EXPECT_EQ(route_send(h, big.data(), 63), -1);
    EXPECT_EQ(tcp.last(), (RouteStatusInfo{-1, 900, 415, 0}));
    route_close(h);
    EXPECT_EQ(tcp.last(), (RouteStatusInfo{0, 301, 0, 0}));
}

// Type 7 is unknown, so no device is needed: a failed handle also occupies its type and string
// until it is closed. A duplicate gets a null pointer, which leaves nothing to close.
TEST(FanlinkRoute, DuplicatesAreRefusedUntilClosed) {
    RouteRecorder rec;
    RouteHandle* a = rec.open(7, "dup-a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rec.open(7, "dup-a"), nullptr);
    RouteHandle* otherType = rec.open(6, "dup-a"); // same string, other type: not a duplicate
    EXPECT_NE(otherType, nullptr);
    route_close(a);
    RouteHandle* again = rec.open(7, "dup-a");
    EXPECT_NE(again, nullptr);
    route_close(again);
    route_close(otherType);

    // Only the first 255 characters are compared.
    const std::string long1 = std::string(255, 'x') + "1";
    // Both strings are 256 characters long and differ only in the last, which is past the compared
    // part, so the second counts as a duplicate of the first.
    const std::string long2 = std::string(255, 'x') + "2";
    RouteHandle* l = rec.open(7, long1.c_str());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(rec.open(7, long2.c_str()), nullptr);
    route_close(l);
}

TEST(FanlinkRoute, FourthConnectionWorksButIsNotRecorded) {
    // Each connection has a pseudo-terminal of its own, so the four strings differ and none is
    // refused as a duplicate.
    PtyPair p[4];
    RouteRecorder rec[4];
    RouteHandle* h[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_GE(p[i].master, 0);
        h[i] = rec[i].open(1, p[i].config().c_str());
        ASSERT_NE(h[i], nullptr);
        ASSERT_EQ(rec[i].last(), (RouteStatusInfo{1, 200, 0, 0}));
    }
    const Bytes m = message(4);
    // Being left out of the table does not hinder the connection: its message reaches the wire as
    // a full frame.
    EXPECT_EQ(route_send(h[3], m.data(), 64), 64);
    EXPECT_EQ(readExactly(p[3].master, 67), frame(m));
    // The first three are recorded, the fourth is not: its duplicate gets through to the port, which
    // refuses a second user.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(route_init(1, p[i].config().c_str(), nullptr, nullptr, nullptr), nullptr);
    RouteRecorder dupRec;
    RouteHandle* dup = dupRec.open(1, p[3].config().c_str());
    // A null pointer would mean that the table caught the duplicate. A handle with EBUSY shows
    // that the open got as far as the port.
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dupRec.last(), (RouteStatusInfo{0, 201, 301, EBUSY}));
    route_close(dup);
    // Closing one recorded connection frees its slot for the next open.
    route_close(h[0]);
    // The refused duplicate after this open is the proof that the freed slot was taken again: an
    // unrecorded connection would have let it through, as with the fourth above.
    RouteHandle* fifth = rec[0].open(1, p[0].config().c_str());
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(route_init(1, p[0].config().c_str(), nullptr, nullptr, nullptr), nullptr);
    route_close(fifth);
    // Starts at 1 because h[0] was closed above and its successor just now.
    for (int i = 1; i < 4; ++i)
        route_close(h[i]);
}

TEST(FanlinkRoute, ComLineOnlyForSerial) {
    RouteHandle* hid = route_init(0, "FFFF:FFFE", nullptr, nullptr, nullptr);
    ASSERT_NE(hid, nullptr);
    // Kept for comparison: the refused call must leave the stored status as it was, here that of a
    // device not found.
    const RouteStatusInfo before = route_getLastStatusInfo(hid);
    EXPECT_EQ(route_set_com_line(hid, 1, 1), -1);
    EXPECT_EQ(route_getLastStatusInfo(hid), before);
    route_close(hid);

    PtyPair pty;
    RouteHandle* com = route_init(1, pty.config().c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(route_set_com_line(com, 3, 1), -1);
    EXPECT_EQ(route_set_com_line(com, 0, 1), -1);
    // A pseudo-terminal has no modem lines: the port refuses and the call says so.
    EXPECT_EQ(route_set_com_line(com, 1, 1), -1);
    // The refusals return -1 but do not touch the status, which is still the one from opening, and
    // the route stays open.
    EXPECT_EQ(route_getLastStatusInfo(com), (RouteStatusInfo{1, 200, 0, 0}));
    route_close(com);
}

TEST(FanlinkRoute, NullCallbacksAreAllowed) {
    PtyPair pty;
    RouteHandle* h = route_init(1, pty.config().c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    // Gives the route an incoming message while there is no data callback to take it. The send
    // that follows must still work, with no status callback either.
    ASSERT_TRUE(writeAll(pty.master, frame(message(5))));
    const Bytes m = message(6);
    EXPECT_EQ(route_send(h, m.data(), 64), 64);
    EXPECT_EQ(readExactly(pty.master, 67), frame(m));
    route_close(h);
}

} // namespace
