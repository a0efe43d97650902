// The tracker monitor's C exports: calls without a monitor, an empty monitor, and a monitor that
// follows the controller emulator (real-time clock) through the HID layer as a second client.
#include "emulator/EmulatorBackend.h"
#include "qor_protocol.h"
#include "vigil/Vigil.h"

#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <dlfcn.h>
#include <vector>

namespace {

// Four caller-owned buffers as the host keeps them.
struct TBuffers {
    explicit TBuffers(int32_t capacity) {
        for (size_t i = 0; i < 4; ++i) {
            Points[i].resize(size_t(capacity));
            Series[i] = VigilSeries{Points[i].data(), capacity, -1, -1};
        }
    }
    int32_t get() { return Get(&Series[0], &Series[1], &Series[2], &Series[3]); }
    std::array<std::vector<VigilPoint>, 4> Points;
    std::array<VigilSeries, 4> Series;
};

std::array<uint8_t, VIGIL_RECORD_SIZE> record(uint8_t code) {
    std::array<uint8_t, VIGIL_RECORD_SIZE> r{};
    r[QOR_REPORT_CODE_OFFSET] = code;
    return r;
}

TEST(VigilExports, WithoutAMonitorEveryCallIsHarmless) {
    FreeTheForm(); // nothing to free
    const auto r = record(QOR_CODE_SET_X);
    EXPECT_EQ(DLLWriteHID(r.data()), 0); // ignored before CreateTheForm
    EXPECT_EQ(GetFPS(), 0);
    TBuffers b(8);
    EXPECT_EQ(b.get(), 0);
    for (const VigilSeries& s : b.Series) {
        EXPECT_EQ(s.Count, 0);
        EXPECT_EQ(s.Available, 0);
    }
    EXPECT_EQ(Get(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(VigilExports, AnEmptyMonitorGivesEmptySeriesAndTakesRecords) {
    TDataModule3* monitor = CreateTheForm(100);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(CreateTheForm(120), monitor); // one monitor at most
    TBuffers b(8);
    EXPECT_EQ(b.get(), 1);
    for (const VigilSeries& s : b.Series) {
        EXPECT_EQ(s.Count, 0);
        EXPECT_EQ(s.Available, 0);
    }
    const auto r = record(QOR_CODE_SET_Y);
    EXPECT_EQ(DLLWriteHID(r.data()), 1);
    EXPECT_EQ(DLLWriteHID(nullptr), 0);
    EXPECT_EQ(GetFPS(), 0);
    FreeTheForm();
    EXPECT_EQ(DLLWriteHID(r.data()), 0);
}

TEST(VigilExports, TheFiveEntryPointsAreExportedUnderPlainNames) {
    void* lib = dlopen(VIGIL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"CreateTheForm", "FreeTheForm", "GetFPS", "Get", "DLLWriteHID"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // The loop behind the exports stays private.
    EXPECT_EQ(dlsym(lib, "_ZN5vigil12TTrackerLoop13HidDeviceDataEPKhm"), nullptr);
    dlclose(lib);
}

class VigilOnEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        Backend.Add(Controller);
        ASSERT_TRUE(Backend.Install());
        Controller.start();
        Controller.plug();
    }
    void TearDown() override {
        FreeTheForm(); // releases the device before the emulator goes
        Controller.stop();
        Backend.Uninstall();
    }
    bool trackerRunning() {
        bool on = false;
        Controller.withModel([&](qoremu::ControllerModel& m) { on = m.trackerRunning(); });
        return on;
    }

    qoremu::VirtualController Controller{{}, qoremu::VirtualController::Clock::RealTime};
    qorhid::TEmulatorBackend Backend;
};

TEST_F(VigilOnEmulator, TheMonitorCarriesTheHostsRecordAndChartsBothDirections) {
    ASSERT_NE(CreateTheForm(100), nullptr);
    // The host's SET_X with the tracker on, handed over before the loop has started.
    auto x = record(QOR_CODE_SET_X);
    x[QOR_SETX_ALWAYS_ONE] = 1;
    qor_put_i32(x.data(), QOR_SETX_TRACK_START, 0);
    qor_put_i32(x.data(), QOR_SETX_TRACK_END, 2000);
    qor_put_i16(x.data(), QOR_SETX_DRIVE_POWER, 1000);
    x[QOR_SETX_TRACKER] = 1;
    ASSERT_EQ(DLLWriteHID(x.data()), 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return trackerRunning(); }, 5000))
        << "the record never reached the controller";
    TBuffers b(16);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return b.get() == 1 && b.Series[0].Available > 16 && b.Series[1].Available > 16 &&
                   b.Series[2].Available > 16 && b.Series[3].Available > 16;
        },
        5000));
    for (const VigilSeries& s : b.Series)
        EXPECT_EQ(s.Count, 16); // the buffers were full; Available says how much more there is
    EXPECT_DOUBLE_EQ(b.Points[1][0].Y, 1000000.0 / 50 / 100);
    EXPECT_DOUBLE_EQ(b.Points[3][0].Y, 20.0);
    EXPECT_LT(b.Points[0][1].X, b.Points[0][0].X); // backwards
    EXPECT_GT(b.Points[1][1].X, b.Points[1][0].X); // forwards

    ASSERT_TRUE(QTest::qWaitFor([] { return GetFPS() > 0; }, 3000));
    EXPECT_LE(GetFPS(), 1000); // one report a millisecond at most each way
}

} // namespace
