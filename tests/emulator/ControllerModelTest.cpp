// The controller model on its own: information, echo, settings, tuning tables, tracker, laser.
#include "emulator/ControllerModel.h"
#include "HostScript.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace qoremu;
using emutest::record;

namespace {

// Drives a model directly, without a device or a clock: its report callback appends to a list, and
// send returns what one report caused. The callback holds this, so a rig must stay where it was
// built; a copy's model would still write into the first rig's list.
struct ModelRig {
    explicit ModelRig(ControllerOptions o = {}) : model(o, [this](const Report& r) { out.push_back(r); }) {}
    std::vector<Report> send(const Report& r) {
        // Clearing first limits the result to the answers to this report and drops anything an
        // earlier report or tick left behind.
        out.clear();
        model.handleReport(r.data(), r.size());
        return out;
    }
    // Declared before the model so that it is built first and destroyed last, and the callback
    // finds a live list throughout the model's life.
    std::vector<Report> out;
    ControllerModel model;
};

} // namespace

TEST(ControllerModel, InformationGoldenBytes) {
    ModelRig rig;
    const auto out = rig.send(record(QOR_CODE_GET_INFO));
    ASSERT_EQ(out.size(), 1u);
    // STM32F103C8Tx, application running, application and boot loader version 1.
    const Report& a = out[0];
    const uint8_t expected[64] = {
        0,    0x15, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        1,    0,    0,    0,    1,    0,    0,    0,    0x00, 0x00, 0x30, 0x10, 0x41, 0x52, 0x4F, 0x51,
        0x08, 0x0C, 0x03, 0xF1, 0x01, 0x00, 0x5C, 0x0A, 0x00, 0x00, 0x30, 0x10, 0x42, 0x52, 0x4F, 0x51,
        0x08, 0x0C, 0x03, 0xF1, 0x01, 0x00, 0x5C, 0x0B, 0,    0,    0,    0,    0,    0,    0,    0};
    // The whole report is compared, so the bytes expected to be zero are checked as firmly as the
    // rest.
    EXPECT_EQ(0, std::memcmp(a.data(), expected, 64));
    uint32_t app[4], boot[4];
    for (int i = 0; i < 4; ++i) {
        // The identity is four 32-bit words, so word i starts i * 4 bytes after the offset; the
        // application and the boot loader each have a set.
        app[i] = qor_get_u32(a.data(), QOR_INFO_APP_ID + size_t(i) * 4);
        boot[i] = qor_get_u32(a.data(), QOR_INFO_BOOT_ID + size_t(i) * 4);
    }
    EXPECT_STREQ(qor_mcu_name(app, boot), "STM32F103C8Tx");
}

TEST(ControllerModel, EveryModelNamesItselfFromItsReport) {
    size_t n = 0;
    const QorMcuIdentity* t = qor_mcu_identities(&n);
    for (size_t i = 0; i < n; ++i) {
        ControllerOptions o;
        o.model = t[i].model;
        // The model number goes in through the options at construction, so each identity needs a
        // rig of its own.
        ModelRig rig(o);
        const auto out = rig.send(record(QOR_CODE_GET_INFO));
        ASSERT_EQ(out.size(), 1u);
        uint32_t app[4];
        for (int k = 0; k < 4; ++k) {
            app[k] = qor_get_u32(out[0].data(), QOR_INFO_APP_ID + size_t(k) * 4);
        }
        // With no boot loader words given, the name has to come from the application's words
        // alone.
        EXPECT_STREQ(qor_mcu_name(app, nullptr), t[i].name);
    }
    ControllerOptions unknown;
    // A model number the identity table is not expected to hold, so the lookup must fall back to
    // the unknown name instead of picking a near match.
    unknown.model = 0x12345678u;
    ModelRig rig(unknown);
    const auto out = rig.send(record(QOR_CODE_GET_INFO));
    uint32_t app[4];
    for (int k = 0; k < 4; ++k) {
        app[k] = qor_get_u32(out[0].data(), QOR_INFO_APP_ID + size_t(k) * 4);
    }
    EXPECT_STREQ(qor_mcu_name(app, nullptr), QOR_MCU_UNKNOWN_NAME);
}

TEST(ControllerModel, ReportsAControllerWouldNotTakeAreIgnored) {
    ModelRig rig;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"code only without slot", {0}},
        {"unknown code", {0, 0x7F, 1, 2, 3}},
        {"code 18 is controller to host", {0, 18}},
        {"code 0", {0, 0}},
        {"stop without a print",
         {0, QOR_CODE_PRINT_CTRL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, QOR_PRINT_STOP}},
        {"print data without a print", {0, QOR_CODE_PRINT_DATA}},
        {"set param answers nothing", {0, QOR_CODE_SET_PARAM}},
        {"laser set answers nothing", {0, QOR_CODE_LASER_SET}},
    };
    for (const auto& c : cases) {
        // One rig serves every case, so an ignored report must not leave state behind that makes a
        // later one answer.
        rig.out.clear();
        // Called directly because send takes a full 64-byte report and these are shorter. For the
        // empty case data() may be null, with a size of 0.
        rig.model.handleReport(c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(rig.out.empty()) << c.what;
    }
}

TEST(ControllerModel, SpeedTestReportIsEchoedUnchanged) {
    ModelRig rig;
    Report r = record(QOR_CODE_SPEED_TEST);
    // Starts at 2 to leave the code in byte 1 alone. The products wrap at 256 (37 * 7 = 259
    // becomes 3), yet the 62 values all differ, so a shifted or swapped byte shows up.
    for (size_t i = 2; i < 64; ++i) {
        r[i] = uint8_t(i * 7);
    }
    const auto out = rig.send(r);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], r);
}

TEST(ControllerModel, SetParamStoresLightsFrequencyAndPinEntries) {
    ModelRig rig;
    Report p = record(QOR_CODE_SET_PARAM);
    qor_put_i16(p.data(), QOR_PARAM_LIGHT1, 40);
    qor_put_i16(p.data(), QOR_PARAM_LIGHT2, 75);
    p[QOR_PARAM_LED_INVERT] = 1;
    qor_put_i32(p.data(), QOR_PARAM_LASER_FREQUENCY, 50000);
    p[QOR_PARAM_PIN_INDEX] = 8;
    // Six bytes for one pin; the mixed values make a wrong offset or order visible when the entry
    // is read back.
    const uint8_t entry[6] = {1, 5, 1, 0, 2, 1};
    std::copy_n(entry, 6, p.begin() + QOR_PARAM_PIN_ENTRY);
    EXPECT_TRUE(rig.send(p).empty());
    EXPECT_EQ(rig.model.light(0), 40);
    EXPECT_EQ(rig.model.light(1), 75);
    EXPECT_EQ(rig.model.ledInvert(), 1);
    EXPECT_EQ(rig.model.paramLaserFrequency(), 50000);
    EXPECT_EQ(std::vector<uint8_t>(rig.model.pin(8).begin(), rig.model.pin(8).end()),
              std::vector<uint8_t>(entry, entry + 6));
    // An index beyond the table is not stored anywhere.
    p[QOR_PARAM_PIN_INDEX] = 22;
    // 9 does not occur in the entry stored above, so finding it at the front of any pin would
    // reveal a write that was clamped or wrapped into the table.
    p[QOR_PARAM_PIN_ENTRY] = 9;
    rig.send(p);
    for (int i = 0; i < QOR_PIN_COUNT; ++i) {
        EXPECT_NE(rig.model.pin(i)[0], 9) << i;
    }
}

namespace {
// Sends an acceleration table of `values` in chunks of 25 as the host's tuning upload does.
std::vector<uint16_t> upload(ModelRig& rig, uint8_t code, const std::vector<int16_t>& values) {
    std::vector<uint16_t> answeredCounts;
    size_t index = 0;
    while (index < values.size()) {
        Report c = record(code);
        size_t k = 0;
        // The index runs on across chunks while k restarts, so the last chunk may hold fewer than
        // 25 values; the rest of its report stays as record made it.
        for (; k < 25 && index < values.size(); ++k, ++index) {
            qor_put_i16(c.data(), QOR_TUNING_VALUES + k * 2, values[index]);
        }
        // The count is the running total including this chunk, not the chunk's own size: 61 values
        // are sent with 25, 50 and 61.
        qor_put_u16(c.data(), QOR_TUNING_COUNT, uint16_t(index));
        const auto out = rig.send(c);
        // A missing, extra or foreign answer ends the upload, and the caller sees it as a list of
        // counts that is too short.
        if (out.size() != 1 || out[0][1] != code) {
            break;
        }
        answeredCounts.push_back(qor_get_u16(out[0].data(), QOR_TUNING_COUNT));
    }
    return answeredCounts;
}
} // namespace

TEST(ControllerModel, TuningTablesAreStoredAndAcknowledgedChunkByChunk) {
    ModelRig rig;
    // 61 values make two full chunks and one of 11, which covers the partial last chunk; they fall
    // from 1000 to 40, so misplaced values are noticed.
    std::vector<int16_t> y(61);
    for (size_t i = 0; i < y.size(); ++i) {
        y[i] = int16_t(1000 - int(i) * 16);
    }
    EXPECT_EQ(upload(rig, QOR_CODE_USB_TUNING_Y, y), (std::vector<uint16_t>{25, 50, 61}));
    // The flag picks the axis: false reads the Y table, true the X table, which is still empty
    // here.
    EXPECT_EQ(rig.model.tuningTable(false), y);
    EXPECT_TRUE(rig.model.tuningTable(true).empty());

    // A second upload replaces the table from index 0; X is kept apart.
    std::vector<int16_t> x = {300, 200, 100, -1};
    EXPECT_EQ(upload(rig, QOR_CODE_USB_TUNING_X, x), (std::vector<uint16_t>{4}));
    // Shorter than the first Y table, so values 30 to 60 of the old one must be gone and not
    // remain as a tail.
    std::vector<int16_t> y2(30, 7);
    EXPECT_EQ(upload(rig, QOR_CODE_USB_TUNING_Y, y2), (std::vector<uint16_t>{25, 30}));
    EXPECT_EQ(rig.model.tuningTable(false), y2);
    EXPECT_EQ(rig.model.tuningTable(true), x);
}

TEST(ControllerModel, TrackerRunsBackAndForthAndAnswersWithPositionSpeedAndPower) {
    ControllerOptions o;
    o.trackerStepsPerMs = 10;
    ModelRig rig(o);
    Report x = record(QOR_CODE_SET_X);
    qor_put_i32(x.data(), QOR_SETX_TRACK_START, -50);
    qor_put_i32(x.data(), QOR_SETX_TRACK_END, 150);
    qor_put_i16(x.data(), QOR_SETX_DRIVE_POWER, 2500);
    x[QOR_SETX_TRACKER] = 1;
    rig.send(x);

    // Idle answers before any motion carry no speed; running ones carry the period and the power.
    std::vector<int32_t> positions;
    int reversals = 0;
    int lastDir = 0;
    // A pass over 200 steps takes 20 ticks, so 60 ticks leave room for two turns whichever end
    // comes first.
    for (int ms = 0; ms < 60; ++ms) {
        rig.model.tick();
        const auto out = rig.send(record(QOR_CODE_TRACKER));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0][1], QOR_CODE_TRACKER);
        const int32_t pos = qor_get_i32(out[0].data(), QOR_TRACK_POSITION);
        EXPECT_GE(pos, -50);
        EXPECT_LE(pos, 150);
        EXPECT_EQ(qor_get_u16(out[0].data(), QOR_TRACK_PERIOD), 100); // 10 steps per ms
        EXPECT_EQ(qor_get_i16(out[0].data(), QOR_TRACK_POWER), 2500);
        if (!positions.empty()) {
            // An unchanged position counts as moving down, so a carriage that paused at an end
            // could add a turn.
            const int dir = pos > positions.back() ? 1 : -1;
            // A lastDir of 0 means that no direction is known yet; the first movement is not a
            // reversal.
            if (lastDir != 0 && dir != lastDir) {
                ++reversals;
            }
            lastDir = dir;
        }
        positions.push_back(pos);
    }
    EXPECT_GE(reversals, 2); // 200 steps of track at 10 per ms: several passes in 60 ms
    // The loop only proves that the carriage stays within the track. These two prove that it
    // reaches both ends exactly, without turning early.
    EXPECT_EQ(*std::max_element(positions.begin(), positions.end()), 150);
    EXPECT_EQ(*std::min_element(positions.begin(), positions.end()), -50);

    // Tracker off: the carriage stays, answers carry no speed or power.
    x[QOR_SETX_TRACKER] = 0;
    // The same report goes out again with only the tracker byte changed, so the track ends and the
    // drive power are still in it and must not keep the carriage moving.
    rig.send(x);
    rig.model.tick();
    const auto out = rig.send(record(QOR_CODE_TRACKER));
    EXPECT_EQ(qor_get_i32(out[0].data(), QOR_TRACK_POSITION), positions.back());
    EXPECT_EQ(qor_get_u16(out[0].data(), QOR_TRACK_PERIOD), 0);
    EXPECT_EQ(qor_get_i16(out[0].data(), QOR_TRACK_POWER), 0);
}

TEST(ControllerModel, LaserFlashExposesADotAtTheCurrentPosition) {
    ModelRig rig;
    Report x = record(QOR_CODE_SET_X);
    qor_put_i32(x.data(), QOR_SETX_TARGET, 40);
    x[QOR_SETX_GO] = 1;
    rig.send(x);
    Report y = record(QOR_CODE_SET_Y);
    qor_put_i32(y.data(), QOR_SETY_TARGET, -7);
    y[QOR_SETY_GO] = 1;
    rig.send(y);
    // Time for both axes to reach 40 and -7; the flash carries no coordinates and exposes wherever
    // the carriage stands.
    for (int i = 0; i < 10; ++i) {
        rig.model.tick();
    }
    Report l = record(QOR_CODE_LASER_SET);
    qor_put_i16(l.data(), QOR_LASER_POWER, 0);
    qor_put_i32(l.data(), QOR_LASER_FREQUENCY, 20000);
    rig.send(l);
    EXPECT_TRUE(rig.model.film().empty()); // power 0 is the switch-off
    qor_put_i16(l.data(), QOR_LASER_POWER, 60);
    rig.send(l);
    EXPECT_EQ(rig.model.laserPower(), 60);
    EXPECT_EQ(rig.model.laserFrequency(), 20000);
    EXPECT_TRUE(rig.model.film().exposed(40, -7));
    // A count of one also shows that neither the moves nor the report with power 0 left a dot
    // elsewhere.
    EXPECT_EQ(rig.model.film().exposedCount(), 1);
}

TEST(ControllerModel, BootLoaderTakesOnlyTheUpdateDialogue) {
    ControllerOptions o;
    o.startInBootLoader = true;
    ModelRig rig(o);
    EXPECT_EQ(rig.model.mode(), QOR_MODE_BOOT_LOADER);
    // The application answers SET_X, SET_Y, SPEED_TEST, TRACKER and USB_TUNING_X in other tests,
    // so silence here comes from the mode and not from the report.
    for (uint8_t code : {QOR_CODE_SET_X, QOR_CODE_SET_Y, QOR_CODE_SPEED_TEST, QOR_CODE_TRACKER,
                         QOR_CODE_USB_TUNING_X, QOR_CODE_PRINT_CTRL}) {
        EXPECT_TRUE(rig.send(record(code)).empty()) << int(code);
    }
    // Information is still answered in this mode, which is how a host can tell that the boot
    // loader is running.
    const auto out = rig.send(record(QOR_CODE_GET_INFO));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][QOR_INFO_MODE], QOR_MODE_BOOT_LOADER);
}
