// The HID transport against the controller emulator, installed as the HID layer's virtual backend: the
// route reaches it as it reaches a real controller. A message goes out as one output report with report
// ID 0 in front, so message byte 0 lands in the controller's code slot; what comes back is the
// controller's 64-byte input report, code in byte 1.
#include "RouteRecorder.h"
#include "emulator/EmulatorBackend.h"
#include "qor_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace fanlinktest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes request(uint8_t code, uint8_t seed = 0) {
    Bytes m(ROUTE_MESSAGE_SIZE);
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<uint8_t>(seed + i * 3);
    m[0] = code;
    return m;
}

// What the controller's echo of a speed-test message looks like after the trip: its report-ID slot (0),
// then the first 63 message bytes.
Bytes echoOf(const Bytes& m) {
    Bytes e{0};
    e.insert(e.end(), m.begin(), m.end() - 1);
    return e;
}

qoremu::ControllerOptions bootLoaderOptions() {
    qoremu::ControllerOptions o;
    o.startInBootLoader = true;
    return o;
}

class FanlinkHid : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Backend.Install()); }
    void TearDown() override { Backend.Uninstall(); }

    // The controllers outlive the backend.
    qoremu::VirtualController Controller;
    qoremu::VirtualController Loader{bootLoaderOptions()}; // answers GET_INFO with the boot-loader mode
    qoremu::VirtualController Live{{}, qoremu::VirtualController::Clock::RealTime};
    qorhid::TEmulatorBackend Backend;
};

TEST_F(FanlinkHid, MessagesBothWaysWithTheController) {
    Backend.Add(Controller);
    Controller.plug();
    RouteRecorder rec;
    RouteHandle* h = rec.open(ROUTE_TYPE_HID, "0462:573C");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rec.snapshot(), (std::vector<RouteStatusInfo>{{1, 100, 0, 0}}));

    // The controller answers an information request.
    const Bytes info = request(QOR_CODE_GET_INFO);
    EXPECT_EQ(route_send(h, info.data(), 64), 64);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{1, 1, 0, 0}));
    Controller.advance(2);
    ASSERT_EQ(rec.messageCount(), 1u);
    EXPECT_EQ(rec.messages[0].size(), 64u);
    EXPECT_EQ(rec.messages[0][QOR_REPORT_CODE_OFFSET], QOR_CODE_GET_INFO);
    EXPECT_EQ(rec.messages[0][QOR_INFO_MODE], QOR_MODE_APPLICATION);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{1, 2, 0, 0}));

    // Every byte crosses both ways: the controller echoes a speed-test message as it received it.
    const Bytes ping = request(QOR_CODE_SPEED_TEST, 11);
    EXPECT_EQ(route_send(h, ping.data(), 64), 64);
    Controller.advance(2);
    ASSERT_EQ(rec.messageCount(), 2u);
    EXPECT_EQ(rec.messages[1], echoOf(ping));
    EXPECT_EQ(route_getLastStatusInfo(h), (RouteStatusInfo{1, 2, 0, 0}));

    // Once closed, an answer still on its way reaches nobody.
    EXPECT_EQ(route_send(h, info.data(), 64), 64);
    route_close(h);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 101, 0, 0}));
    Controller.advance(2);
    EXPECT_EQ(rec.messageCount(), 2u);
}

// The program answers the controller from inside its data callback; the route must take such a send.
TEST_F(FanlinkHid, AnswersFromInsideTheDataCallback) {
    Backend.Add(Controller);
    Controller.plug();
    struct PingPong {
        RouteHandle* h = nullptr;
        int answers = 0;
        int failed = 0;
        std::vector<Bytes> echoes;
        static void onData(const uint8_t* data, int32_t size, void* user) {
            auto* self = static_cast<PingPong*>(user);
            self->echoes.emplace_back(data, data + size);
            if (self->answers == 20)
                return;
            const Bytes next = request(QOR_CODE_SPEED_TEST, static_cast<uint8_t>(++self->answers));
            if (route_send(self->h, next.data(), 64) != 64)
                ++self->failed;
        }
    } game;
    game.h = route_init(ROUTE_TYPE_HID, "0462:573C", &PingPong::onData, nullptr, &game);
    ASSERT_NE(game.h, nullptr);
    const Bytes first = request(QOR_CODE_SPEED_TEST, 0);
    ASSERT_EQ(route_send(game.h, first.data(), 64), 64);
    Controller.advance(50);
    EXPECT_EQ(game.failed, 0);
    ASSERT_EQ(game.echoes.size(), 21u);
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ(game.echoes[i], echoOf(request(QOR_CODE_SPEED_TEST, static_cast<uint8_t>(i)))) << i;
    EXPECT_EQ(route_getLastStatusInfo(game.h).state, 1);
    route_close(game.h);
}

// The first present device whose IDs match is taken (0 matches any); which one answered tells its mode.
TEST_F(FanlinkHid, FirstMatchingDeviceIsTaken) {
    Backend.Add(Loader, 0x1234, 0x5678);
    Backend.Add(Controller);
    Controller.plug();
    Loader.plug();
    struct Case {
        const char* config;
        int mode; // -1: no device
    };
    const Case cases[] = {
        {"0462:573C", QOR_MODE_APPLICATION}, {"1234:5678", QOR_MODE_BOOT_LOADER},
        {"0:0", QOR_MODE_BOOT_LOADER},       {"0:573C", QOR_MODE_APPLICATION},
        {"0462:0", QOR_MODE_APPLICATION},    {"0462:5678", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        RouteRecorder rec;
        RouteHandle* h = rec.open(ROUTE_TYPE_HID, c.config);
        ASSERT_NE(h, nullptr);
        if (c.mode < 0) {
            EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 101, 201, 0}));
            route_close(h);
            continue;
        }
        ASSERT_EQ(rec.last(), (RouteStatusInfo{1, 100, 0, 0}));
        const Bytes info = request(QOR_CODE_GET_INFO);
        EXPECT_EQ(route_send(h, info.data(), 64), 64);
        Controller.advance(2);
        Loader.advance(2);
        ASSERT_EQ(rec.messageCount(), 1u);
        EXPECT_EQ(rec.messages[0][QOR_INFO_MODE], c.mode);
        route_close(h);
    }
    // An unplugged controller is not present.
    Controller.unplug();
    RouteRecorder rec;
    RouteHandle* h = rec.open(ROUTE_TYPE_HID, "0462:573C");
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 101, 201, 0}));
    route_close(h);
}

TEST_F(FanlinkHid, UnplugEndsTheRoute) {
    Backend.Add(Controller);
    Controller.plug();
    RouteRecorder rec;
    RouteHandle* h = rec.open(ROUTE_TYPE_HID, "0462:573C");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rec.last(), (RouteStatusInfo{1, 100, 0, 0}));

    Controller.unplug();
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 101, 202, 0}));
    const Bytes info = request(QOR_CODE_GET_INFO);
    EXPECT_EQ(route_send(h, info.data(), 64), -1);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 900, 203, 0}));

    // A lost route is not reopened when the controller comes back.
    Controller.plug();
    EXPECT_EQ(route_send(h, info.data(), 64), -1);
    Controller.advance(2);
    EXPECT_EQ(rec.messageCount(), 0u);
    EXPECT_EQ(rec.countEvent(ROUTE_EV_HID_OPEN), 1u);
    route_close(h);
    EXPECT_EQ(rec.last(), (RouteStatusInfo{0, 101, 0, 0}));
}

// With the controller's own clock the answers arrive on its thread, and closing waits for them.
TEST_F(FanlinkHid, RealTimeControllerAnswersOnItsThread) {
    Backend.Add(Live);
    Live.plug();
    Live.start();
    RouteRecorder rec;
    RouteHandle* h = rec.open(ROUTE_TYPE_HID, "0462:573C");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rec.last(), (RouteStatusInfo{1, 100, 0, 0}));
    for (uint8_t i = 0; i < 10; ++i) {
        const Bytes ping = request(QOR_CODE_SPEED_TEST, i);
        ASSERT_EQ(route_send(h, ping.data(), 64), 64);
        ASSERT_TRUE(rec.waitMessages(i + 1u));
        std::lock_guard lock(rec.mutex);
        EXPECT_EQ(rec.messages[i], echoOf(ping));
    }
    EXPECT_EQ(route_getLastStatusInfo(h).state, 1);
    // Pings still in flight while the route closes.
    for (uint8_t i = 0; i < 5; ++i) {
        const Bytes ping = request(QOR_CODE_SPEED_TEST, i);
        route_send(h, ping.data(), 64);
    }
    route_close(h);
    const std::size_t atClose = rec.messageCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rec.messageCount(), atClose);
    Live.stop();
}

} // namespace
