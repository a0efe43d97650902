// The tracker monitor's loop: direction detection and the series of each pass, the samples, the
// pending setting record and the watchdog, against the controller emulator on its virtual clock.
#include "TrackerLoop.h"
#include "emulator/VirtualController.h"
#include "qor_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using vigil::kDirBackwards;
using vigil::kDirForwards;
using vigil::kDirUnknown;

vigil::TRecord trackerAnswer(int32_t position, uint16_t period = 50, int16_t power = 2500) {
    vigil::TRecord r{};
    r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_TRACKER;
    qor_put_i32(r.data(), QOR_TRACK_POSITION, position);
    qor_put_u16(r.data(), QOR_TRACK_PERIOD, period);
    qor_put_i16(r.data(), QOR_TRACK_POWER, power);
    return r;
}

std::vector<double> xs(const vigil::TSeries& s) {
    std::vector<double> out;
    for (const VigilPoint& p : s.Points())
        out.push_back(p.X);
    return out;
}

// A loop on its own, fed with answers by hand; what it writes is recorded.
struct TFedLoop {
    TFedLoop() {
        State.StepsPerMmX = 100;
        Loop.SetWriter([this](const uint8_t* r) {
            Written.push_back(r[QOR_REPORT_CODE_OFFSET]);
            return true;
        });
    }
    void answer(const vigil::TRecord& r) { Loop.HidDeviceData(r.data(), r.size()); }
    int64_t Now = 0;
    vigil::TLoopState State;
    vigil::TTrackerLoop Loop{State, [this] { return Now; }};
    std::vector<uint8_t> Written;
};

TEST(VigilDirection, OneStrayPositionDoesNotReverseTwoInARowDo) {
    struct Case {
        const char* name;
        std::vector<int32_t> positions;
        std::vector<int> directions; // after each answer
    };
    const int U = kDirUnknown, F = kDirForwards, B = kDirBackwards;
    const Case cases[] = {
        {"two rising answers make it forwards", {10, 20, 30}, {U, F, F}},
        {"one smaller position is ignored", {10, 20, 30, 25, 35}, {U, F, F, F, F}},
        {"two smaller positions in a row reverse", {10, 20, 30, 25, 20, 15}, {U, F, F, F, B, B}},
        {"an agreeing answer resets the count", {10, 20, 15, 25, 20, 30}, {U, F, F, F, F, F}},
        {"a standing carriage keeps the direction", {10, 20, 20, 20, 20}, {U, F, F, F, F}},
        {"standing at start stays unknown", {0, 0, 0}, {U, U, U}},
        {"falling from the start is backwards", {-5, -10}, {U, B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFedLoop f;
        for (size_t i = 0; i < c.positions.size(); ++i) {
            f.answer(trackerAnswer(c.positions[i]));
            EXPECT_EQ(f.State.Direction, c.directions[i]) << "after answer " << i;
        }
    }
}

TEST(VigilDirection, EachPassFillsItsOwnSeriesAndANewPassClearsOnlyItsDirection) {
    TFedLoop f;
    // Unknown direction: nothing is recorded.
    f.answer(trackerAnswer(10));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(f.Loop.Series(n).Size(), 0u);
    // Forwards pass 20..40, then backwards 30..10, then forwards again from 20.
    for (int32_t x : {20, 30, 40, 30, 20, 10})
        f.answer(trackerAnswer(x));
    EXPECT_EQ(xs(f.Loop.Series(2)), (std::vector<double>{20, 30, 40, 30})); // the stray 30 counts forwards
    EXPECT_EQ(xs(f.Loop.Series(4)), xs(f.Loop.Series(2)));
    EXPECT_EQ(xs(f.Loop.Series(1)), (std::vector<double>{20, 10}));
    EXPECT_EQ(xs(f.Loop.Series(3)), xs(f.Loop.Series(1)));
    for (int32_t x : {20, 30, 50})
        f.answer(trackerAnswer(x));
    EXPECT_EQ(xs(f.Loop.Series(2)), (std::vector<double>{30, 50}));     // the new forwards pass only
    EXPECT_EQ(xs(f.Loop.Series(1)), (std::vector<double>{20, 10, 20})); // backwards pass kept
}

TEST(VigilSamples, SpeedAndPowerOfAnAnswer) {
    struct Case {
        uint16_t period;
        double stepsPerMm;
        int16_t power;
        double speed;
        double percent;
    };
    const Case cases[] = {
        {50, 100, 2500, 200.0, 50.0}, {1000, 80, 5000, 12.5, 100.0},          {0, 100, 0, 0.0, 0.0},
        {50, 0, -100, 0.0, -2.0},     {65535, 1, 1, 1000000.0 / 65535, 0.02},
    };
    for (const Case& c : cases) {
        TFedLoop f;
        f.State.StepsPerMmX = c.stepsPerMm;
        f.answer(trackerAnswer(10, c.period, c.power));
        f.answer(trackerAnswer(20, c.period, c.power));
        ASSERT_EQ(f.Loop.Series(2).Size(), 1u);
        EXPECT_DOUBLE_EQ(f.Loop.Series(2).Points()[0].Y, c.speed) << c.period << " " << c.stepsPerMm;
        EXPECT_DOUBLE_EQ(f.Loop.Series(4).Points()[0].Y, c.percent) << c.power;
    }
}

TEST(VigilSamples, NothingIsRecordedWhileACopyRuns) {
    TFedLoop f;
    for (int32_t x : {10, 20})
        f.answer(trackerAnswer(x));
    f.State.CopyInProgress = true;
    f.answer(trackerAnswer(30));
    EXPECT_EQ(f.Loop.Series(2).Size(), 1u);
    EXPECT_EQ(f.Written.size(), 3u); // the loop still answers
}

TEST(VigilSamples, ASeriesKeepsTheNewestPointsUpToItsLimit) {
    vigil::TSeries s;
    for (int i = 0; i < VIGIL_MAX_POINTS + 10; ++i)
        s.Add(i, 1);
    EXPECT_EQ(s.Size(), size_t(VIGIL_MAX_POINTS));
    EXPECT_EQ(s.Points().front().X, 10);
    EXPECT_EQ(s.Points().back().X, VIGIL_MAX_POINTS + 9);
}

TEST(VigilSamples, CopyIntoCallerBuffers) {
    TFedLoop f;
    for (int32_t x : {10, 20, 30, 40})
        f.answer(trackerAnswer(x));
    std::vector<VigilPoint> room(2);
    struct Case {
        VigilPoint* points;
        int32_t capacity;
        int32_t count;
    };
    for (const Case& c :
         {Case{room.data(), 2, 2}, Case{room.data(), 0, 0}, Case{nullptr, 5, 0}, Case{room.data(), -1, 0}}) {
        VigilSeries s{c.points, c.capacity, -7, -7};
        f.Loop.CopySeries(2, s);
        EXPECT_EQ(s.Count, c.count);
        EXPECT_EQ(s.Available, 3);
    }
    EXPECT_EQ(room[0].X, 20);
    EXPECT_EQ(room[1].X, 30);
}

// The loop on one handle of a virtual-clock controller; a second handle plays the main program.
class VigilWithEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        Controller.setReportsPerMs(1); // a full-speed HID link: one report a millisecond
        Controller.plug();
        Handle = Controller.open();
        Main = Controller.open();
        ASSERT_TRUE(Handle && Main);
        State.StepsPerMmX = 100;
        Loop = std::make_unique<vigil::TTrackerLoop>(State, [this] { return Controller.nowMs(); });
        Loop->SetWriter([this](const uint8_t* r) {
            Written.push_back({Controller.nowMs(), r[QOR_REPORT_CODE_OFFSET]});
            return Handle->write(r, VIGIL_RECORD_SIZE) > 0;
        });
        Handle->setInputCallback([this](const uint8_t* d, size_t n) { Loop->HidDeviceData(d, n); });
        Main->setInputCallback([](const uint8_t*, size_t) {});
    }
    void TearDown() override {
        Handle->close();
        Main->close();
    }
    // Runs the clock with the 10 ms watchdog ticking.
    void run(int ms) {
        for (int i = 0; i < ms; ++i) {
            Controller.advance(1);
            if (Controller.nowMs() % 10 == 0)
                Loop->TimerWatchdogTimer();
        }
    }
    int writesOf(uint8_t code, int64_t from = 0) const {
        int n = 0;
        for (const auto& [t, c] : Written)
            n += (c == code && t >= from);
        return n;
    }
    // SET_X with the tracker running between 0 and 400.
    static vigil::TRecord trackerOn() {
        vigil::TRecord r{};
        r[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_X;
        r[QOR_SETX_ALWAYS_ONE] = 1;
        qor_put_i32(r.data(), QOR_SETX_TRACK_START, 0);
        qor_put_i32(r.data(), QOR_SETX_TRACK_END, 400);
        qor_put_i16(r.data(), QOR_SETX_DRIVE_POWER, 2500);
        r[QOR_SETX_TRACKER] = 1;
        return r;
    }

    qoremu::VirtualController Controller;
    std::shared_ptr<qoremu::DeviceHandle> Handle, Main;
    vigil::TLoopState State;
    std::unique_ptr<vigil::TTrackerLoop> Loop;
    std::vector<std::pair<int64_t, uint8_t>> Written;
};

TEST_F(VigilWithEmulator, ASettingRecordGoesOutInTheLoopAndTheChartFollowsTheCarriage) {
    Loop->DeviceReady();
    run(5);
    EXPECT_GE(Loop->F_COUNTER(), 3); // one question per answer
    Loop->SendPacket64(trackerOn().data());
    run(2);
    EXPECT_EQ(writesOf(QOR_CODE_SET_X), 1);
    EXPECT_FALSE(Loop->PendingReady()); // the controller answered with code 36
    bool running = false;
    Controller.withModel([&](qoremu::ControllerModel& m) { running = m.trackerRunning(); });
    EXPECT_TRUE(running);

    run(100); // 20 steps per ms: 400 steps a pass, so forwards, backwards and forwards again
    const auto& fwd = Loop->Series(2).Points();
    const auto& back = Loop->Series(1).Points();
    ASSERT_GT(fwd.size(), 5u);
    ASSERT_GT(back.size(), 5u);
    // Monotonic, but for the last point: the first answer after a turn still counts for the old pass.
    for (size_t i = 1; i + 1 < fwd.size(); ++i)
        EXPECT_GT(fwd[i].X, fwd[i - 1].X);
    for (size_t i = 1; i + 1 < back.size(); ++i)
        EXPECT_LT(back[i].X, back[i - 1].X);
    EXPECT_DOUBLE_EQ(fwd.back().Y, 1000000.0 / 50 / 100); // 50 us a step at 100 steps/mm
    EXPECT_DOUBLE_EQ(Loop->Series(4).Points().back().Y, 50.0);
    Loop->Timer1Timer();
    EXPECT_GT(Loop->F_FPS(), 90); // about one answer per millisecond
    EXPECT_EQ(Loop->F_COUNTER(), 0);
}

TEST_F(VigilWithEmulator, APendingRecordIsRepeatedOnEveryAnswerUntilAnotherCodeAnswers) {
    Loop->DeviceReady();
    run(5);
    // SET_PARAM gets no answer of its own: it stays pending and goes out on every code-31 answer,
    // which the watchdog keeps coming.
    vigil::TRecord param{};
    param[QOR_REPORT_CODE_OFFSET] = QOR_CODE_SET_PARAM;
    Loop->SendPacket64(param.data());
    const int64_t start = Controller.nowMs();
    run(400);
    EXPECT_TRUE(Loop->PendingReady());
    const int repeats = writesOf(QOR_CODE_SET_PARAM, start);
    EXPECT_GE(repeats, 3);
    // Another code reaches every handle (the main program's information request): the record was
    // answered, the loop goes back to status requests.
    vigil::TRecord info{};
    info[QOR_REPORT_CODE_OFFSET] = QOR_CODE_GET_INFO;
    ASSERT_GT(Main->write(info.data(), info.size()), 0);
    const int64_t answered = Controller.nowMs();
    run(20);
    EXPECT_FALSE(Loop->PendingReady());
    EXPECT_EQ(writesOf(QOR_CODE_SET_PARAM, answered + 2), 0);
    EXPECT_GE(writesOf(QOR_CODE_TRACKER, answered + 2), 15);
}

TEST_F(VigilWithEmulator, WatchdogResendsEveryTenMsAfterAHundredMsOfSilence) {
    Loop->DeviceReady();
    run(20);
    const size_t flowing = Written.size();
    EXPECT_GE(flowing, 18u); // answers drive the loop; the watchdog adds nothing while they come
    Controller.unplug();     // no more answers
    const int64_t last = Written.back().first;
    Written.clear();
    run(150);
    std::vector<int64_t> resends;
    for (const auto& [t, c] : Written) {
        EXPECT_EQ(c, QOR_CODE_TRACKER);
        resends.push_back(t);
    }
    ASSERT_FALSE(resends.empty());
    EXPECT_GT(resends.front() - last, vigil::kWatchdogSilenceMs);
    EXPECT_LE(resends.front() - last, vigil::kWatchdogSilenceMs + 10);
    for (size_t i = 1; i < resends.size(); ++i)
        EXPECT_EQ(resends[i] - resends[i - 1], 10);
}

TEST_F(VigilWithEmulator, AMonitorCreatedAgainWatchesOnItsOwnClock) {
    // The first monitor lives a second with the answers flowing.
    Loop->DeviceReady();
    run(1000);
    ASSERT_GE(Written.back().first, 990);
    // Freed and created again: the new monitor's clock starts at 0, and its first status request
    // goes unanswered (the controller is gone); the library-wide state stays.
    Controller.unplug();
    int64_t now = 0;
    std::vector<int64_t> sent;
    Loop = std::make_unique<vigil::TTrackerLoop>(State, [&now] { return now; });
    Loop->SetWriter([&](const uint8_t* r) {
        EXPECT_EQ(r[QOR_REPORT_CODE_OFFSET], QOR_CODE_TRACKER);
        sent.push_back(now);
        return false;
    });
    Loop->DeviceReady();
    for (now = 10; now <= 200; now += 10)
        Loop->TimerWatchdogTimer();
    std::vector<int64_t> expected{0};
    for (int64_t t = 110; t <= 200; t += 10)
        expected.push_back(t);
    EXPECT_EQ(sent, expected);
}

} // namespace
