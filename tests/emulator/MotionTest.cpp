// X and Y motion through the device: go to a target, continuous motion, reset, the Y ready flag and
// the shared-record rule of the status answers.
#include "HostScript.h"

#include <gtest/gtest.h>

using namespace qoremu;
using namespace emutest;

namespace {

ControllerOptions slowAxes() {
    ControllerOptions o;
    o.xStepsPerMs = 5;
    o.yStepsPerMs = 2;
    return o;
}

// Status answer of a SET_X or SET_Y command; fails the test when there is not exactly one.
Report status(Host& host, const Report& command) {
    const auto out = host.exchange(command);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Report{} : out[0];
}

} // namespace

TEST(Motion, GoMovesXToTheTargetAtItsSpeedAndTheAnswerTakesTheGoFlag) {
    VirtualController vc(slowAxes());
    Host host(vc);
    Report x = record(QOR_CODE_SET_X);
    x[QOR_SETX_ALWAYS_ONE] = 1;
    qor_put_i32(x.data(), QOR_SETX_TARGET, 23);
    x[QOR_SETX_GO] = 1;
    x[50] = 0xEE; // a byte the host does not own
    Report a = status(host, x);
    EXPECT_EQ(a[1], QOR_CODE_SET_X);
    EXPECT_EQ(a[QOR_SETX_GO], 0);                          // command taken
    EXPECT_EQ(a[50], 0);                                   // the controller's byte, not the host's
    EXPECT_EQ(qor_get_i32(a.data(), QOR_SETX_TARGET), 23); // host fields come back
    EXPECT_EQ(a[QOR_SETX_ALWAYS_ONE], 1);
    EXPECT_EQ(qor_get_u16(a.data(), QOR_SETX_SPEED_SAMPLE), 200); // moving: 5 steps per ms
    // The exchange took 1 ms and two more pass: three steps of 5 done when the next command arrives.
    host.run(2);
    x = a; // the host builds its next command on the answer
    a = status(host, x);
    EXPECT_EQ(qor_get_i32(a.data(), QOR_SETX_POSITION), 15);
    host.run(5);
    a = status(host, a);
    EXPECT_EQ(qor_get_i32(a.data(), QOR_SETX_POSITION), 23);
    EXPECT_EQ(qor_get_u16(a.data(), QOR_SETX_SPEED_SAMPLE), 0xFFFF); // standing
}

TEST(Motion, ContinuousMotionRunsUntilReleasedForBothAxesAndDirections) {
    struct Case {
        uint8_t code;
        size_t continuousByte;
        size_t positionByte;
        uint8_t direction;
        int perMs;
    };
    const Case cases[] = {
        {QOR_CODE_SET_X, QOR_SETX_CONTINUOUS, QOR_SETX_POSITION, QOR_MOTION_POSITIVE, 5},
        {QOR_CODE_SET_X, QOR_SETX_CONTINUOUS, QOR_SETX_POSITION, QOR_MOTION_NEGATIVE, -5},
        {QOR_CODE_SET_Y, QOR_SETY_CONTINUOUS, QOR_SETY_POSITION, QOR_MOTION_POSITIVE, 2},
        {QOR_CODE_SET_Y, QOR_SETY_CONTINUOUS, QOR_SETY_POSITION, QOR_MOTION_NEGATIVE, -2},
    };
    for (const auto& c : cases) {
        VirtualController vc(slowAxes());
        Host host(vc);
        Report r = record(c.code);
        r[c.continuousByte] = c.direction;
        Report a = status(host, r); // 1 ms of motion after the command
        host.run(9);
        r[c.continuousByte] = QOR_MOTION_NONE;
        a = status(host, r);
        const int32_t stopped = qor_get_i32(a.data(), c.positionByte);
        EXPECT_EQ(stopped, 10 * c.perMs) << int(c.code) << " " << int(c.direction);
        host.run(10);
        a = status(host, r);
        EXPECT_EQ(qor_get_i32(a.data(), c.positionByte), stopped) << "released axis keeps still";
    }
}

TEST(Motion, ResetSetsTheCoordinateToZeroAndStops) {
    VirtualController vc(slowAxes());
    Host host(vc);
    Report x = record(QOR_CODE_SET_X);
    qor_put_i32(x.data(), QOR_SETX_TARGET, 1000);
    x[QOR_SETX_GO] = 1;
    Report y = record(QOR_CODE_SET_Y);
    qor_put_i32(y.data(), QOR_SETY_TARGET, 1000);
    y[QOR_SETY_GO] = 1;
    host.send(x);
    host.send(y);
    host.run(10);
    Report ry = y, rx = x;
    ry[QOR_SETY_GO] = 0;
    ry[QOR_SETY_RESET] = 1;
    rx[QOR_SETX_GO] = 0;
    rx[QOR_SETX_RESET] = 1;
    Report ay = status(host, ry);
    Report ax = status(host, rx);
    EXPECT_EQ(ay[QOR_SETY_RESET], 0);
    EXPECT_EQ(ax[QOR_SETX_RESET], 0);
    host.run(20);
    EXPECT_EQ(qor_get_i32(status(host, ay).data(), QOR_SETY_POSITION), 0);
    EXPECT_EQ(qor_get_i32(status(host, ax).data(), QOR_SETX_POSITION), 0);
}

TEST(Motion, YReadyIsZeroWhileYMoves) {
    VirtualController vc(slowAxes());
    Host host(vc);
    Report y = record(QOR_CODE_SET_Y);
    EXPECT_EQ(status(host, y)[QOR_SETY_READY], 1);
    qor_put_i32(y.data(), QOR_SETY_TARGET, -9);
    y[QOR_SETY_GO] = 1;
    Report a = status(host, y);
    EXPECT_EQ(a[QOR_SETY_READY], 0);
    EXPECT_EQ(qor_get_i32(a.data(), QOR_SETY_POSITION), 0); // answered before the first step
    host.run(3);
    a = status(host, a);
    EXPECT_EQ(a[QOR_SETY_READY], 0);
    host.run(5);
    a = status(host, a);
    EXPECT_EQ(a[QOR_SETY_READY], 1);
    EXPECT_EQ(qor_get_i32(a.data(), QOR_SETY_POSITION), -9);
}
