// The pin table the host sends with SET_PARAM: without a table every output behaves as wired; with
// one, the laser exposes film and the lights reach the scene only through assigned pins.
#include "HostScript.h"

#include <gtest/gtest.h>

using namespace qoremu;
using namespace emutest;

namespace {

using Entry = std::array<uint8_t, 6>;
constexpr Entry kWired = {0, 8, 1, 0, 0, 1};      // GPIOA 8, used
constexpr Entry kDisabled = {255, 0, 1, 0, 0, 0}; // what a "Disabled" signal sends
// Only byte 0 differs from kWired, so a check of the last byte alone would take this pin for
// wired.
constexpr Entry kPortOnly = {255, 8, 1, 0, 0, 1}; // used without a port: not wired

// Each SET_PARAM carries both lights and one pin entry, so sending an entry also sets the lights,
// to 40 and 70 unless told otherwise.
void sendParam(Host& host, int index, const Entry& e, int16_t light1 = 40, int16_t light2 = 70) {
    Report p = record(QOR_CODE_SET_PARAM);
    qor_put_i16(p.data(), QOR_PARAM_LIGHT1, light1);
    qor_put_i16(p.data(), QOR_PARAM_LIGHT2, light2);
    p[QOR_PARAM_PIN_INDEX] = uint8_t(index);
    std::copy(e.begin(), e.end(), p.begin() + QOR_PARAM_PIN_ENTRY);
    host.exchange(p);
}

// A 32 x 4 black picture printed at X 0, Y 0; returns the exposed film pixels.
int64_t printBlack(VirtualController& vc, Host& host) {
    // PrintHost and its encoder keep references to the picture, so it must be declared before ph
    // and outlive it.
    Picture pic;
    pic.width = 32;
    pic.height = 4;
    pic.px.assign(size_t(pic.width * pic.height), 0);
    std::vector<int32_t> rows{0, 1, 2, 3};
    PrintHost ph(host, pic, 1, 0, rows);
    ph.start();
    // ph answers the controller from its input callback while the clock advances. endStatus stays
    // -1 until a print control report with a nonzero status arrives; the limit keeps a stalled
    // print from looping forever.
    for (int ms = 0; ms < 5000 && ph.endStatus < 0; ++ms)
        host.run(1);
    EXPECT_EQ(ph.endStatus, QOR_PRINT_DONE);
    int64_t exposed = 0;
    vc.withModel([&](ControllerModel& m) { exposed = m.film().exposedCount(); });
    return exposed;
}

} // namespace

TEST(PinTable, LightsReachTheSceneOnlyThroughAssignedPins) {
    struct TCase {
        const char* Name;
        bool SendTable; // entry 0 sent, so a table exists
        Entry Led1, Led2;
        int16_t Light1, Light2;
    };
    const TCase cases[] = {
        {"no table yet: as sent", false, {}, {}, 40, 70},
        {"both assigned", true, kWired, kWired, 40, 70},
        {"light 1 disabled", true, kDisabled, kWired, 0, 70},
        {"light 2 used without a port", true, kWired, kPortOnly, 40, 0},
        {"light entries never sent", true, {}, {}, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ControllerOptions o;
        o.printBitsPerMs = 64;
        VirtualController vc(o);
        Host host(vc);
        if (c.SendTable)
            sendParam(host, 0, kWired);
        // Both entries go out in every case, as zeros where the case gives {}. Zeros alone do not
        // make a table, so the first case passes 40 and 70 through; once entry 0 has been sent as
        // wired, the same zeros turn both lights off.
        sendParam(host, 15, c.Led1);
        sendParam(host, 16, c.Led2);
        vc.withModel([&](ControllerModel& m) {
            EXPECT_EQ(m.light(0), 40); // what the host asked stays readable
            EXPECT_EQ(m.effectiveLight(0), c.Light1);
            EXPECT_EQ(m.effectiveLight(1), c.Light2);
        });
    }
}

TEST(PinTable, PrintAndFlashExposeOnlyWhileTheLaserPinIsAssigned) {
    struct TCase {
        const char* Name;
        bool SendTable;
        Entry Laser;
        bool Exposes;
    };
    const TCase cases[] = {
        {"no table yet", false, {}, true},
        {"laser assigned", true, kWired, true},
        {"laser disabled", true, kDisabled, false},
        {"laser used without a port", true, kPortOnly, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ControllerOptions o;
        o.printBitsPerMs = 64;
        VirtualController vc(o);
        Host host(vc);
        if (c.SendTable) {
            sendParam(host, 0, kWired);
            sendParam(host, 14, c.Laser);
        }
        // A black picture of 32 x 4 at repeat 1 exposes 128 pixels. With the laser unwired the
        // print still has to finish as done, with nothing exposed.
        EXPECT_EQ(printBlack(vc, host), c.Exposes ? 32 * 4 : 0);
        // Without this the print's 128 pixels would be counted together with the single one the
        // flash adds.
        vc.withModel([](ControllerModel& m) { m.film().clear(); });
        Report l = record(QOR_CODE_LASER_SET);
        qor_put_i16(l.data(), QOR_LASER_POWER, 60);
        host.exchange(l);
        vc.withModel([&](ControllerModel& m) { EXPECT_EQ(m.film().exposedCount(), c.Exposes ? 1 : 0); });
    }
}

TEST(PinTable, PowerOnForgetsTheTable) {
    VirtualController vc;
    Host host(vc);
    sendParam(host, 14, kDisabled);
    vc.withModel([](ControllerModel& m) {
        EXPECT_TRUE(m.pinTableReceived());
        m.powerOn(false);
        EXPECT_FALSE(m.pinTableReceived());
        // With the table gone, entry 14 counts as wired again although it was sent as disabled.
        EXPECT_TRUE(m.pinWired(14));
    });
}
