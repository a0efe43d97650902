// The link's UI-free rules: slider values, speed average, jog fields, the setting reports (golden
// bytes), the tuning table chunks and the status texts.
#include "link/MotionRules.h"
#include "link/PollPacer.h"
#include "link/ReportRecords.h"
#include "link/SettingReports.h"
#include "link/SpeedRules.h"
#include "link/StatusDecoding.h"
#include "link/TuningUpload.h"

#include "shell/LangDictionary.h"
#include <gtest/gtest.h>
#include <string>

namespace qor {
namespace {

std::string hex(const TReportRecord& r) {
    std::string s;
    static const char* d = "0123456789ABCDEF";
    for (uint8_t b : r) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

TEST(LinkRules, SliderValues) {
    struct TCase {
        int Min, Max, Pos, Expected;
    };
    const TCase logCases[] = {
        {20, 5000, 20, 5000}, {20, 5000, 5000, 20}, {20, 5000, 2510, 316}, // sqrt(20 * 5000)
        {30, 30, 30, 30},     {0, 100, 100, 1},     {0, 100, 0, 100},
    };
    for (const TCase& c : logCases)
        EXPECT_EQ(LogSliderValue(c.Min, c.Max, c.Pos), c.Expected) << c.Min << " " << c.Max << " " << c.Pos;

    // Bridge modes: round(position x 65535 x K / 1e6), ties to even; K = 0 gives 0.
    EXPECT_EQ(SpeedValue(30, 1000, 618, 28.3, false), 1146); // 1146.13
    EXPECT_EQ(SpeedValue(30, 1000, 200, 0.0, false), 0);
    EXPECT_EQ(SpeedValue(20, 5000, 20, 28.3, true), 5000); // stepper: logarithmic
    // The print speed slider through the same rule (the print session and SET_X share it).
    struct TSpeedCase {
        int Pos, Min, Max;
        bool Stepper;
        double K;
        int Expected;
    };
    const TSpeedCase speedCases[] = {
        {300, 30, 1000, false, 28.3, 556},  // 300 x 65535 x 28.3 / 1e6 = 556.39
        {1000, 30, 1000, true, 28.3, 30},   // right end: Min
        {30, 30, 1000, true, 28.3, 1000},   // left end: Max
        {50, 0, 100, true, 1, 10},          // Min <= 0: 10^(log10(100) x 0.5)
        {1000, 30, 1000, false, 1e6, 65535} // saturated, never wrapped into 16 bits
    };
    for (const TSpeedCase& c : speedCases)
        EXPECT_EQ(SpeedValue(c.Min, c.Max, c.Pos, c.K, c.Stepper), c.Expected) << c.Pos << " " << c.Stepper;
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_DOUBLE_EQ(PeriodToKHz(500), 1.0);
    EXPECT_DOUBLE_EQ(PeriodToKHz(0), 0.0);
}

TEST(LinkRules, SpeedAverage) {
    TXSpeedAverage avg;
    EXPECT_EQ(avg.GetAverageSpeed(), 0);
    avg.UpdateSpeed(1000, 100); // 10 mm/s
    avg.UpdateSpeed(500, 100);  // 20 mm/s
    EXPECT_DOUBLE_EQ(avg.GetAverageSpeed(), 15);
    for (int i = 0; i < 10; ++i)
        avg.UpdateSpeed(250, 100); // 40 mm/s pushes the older samples out of the ring
    EXPECT_DOUBLE_EQ(avg.GetAverageSpeed(), 40);
    TXSpeedAverage slow;
    slow.UpdateSpeed(0, 1000000); // a 0 sample counts as 1 us: 1 mm/s, below the 2 mm/s floor
    EXPECT_EQ(slow.GetAverageSpeed(), 0);
}

// Reports sent over one second of ticks arriving every periodUs, starting at startUs.
int reportsInOneSecond(TPollPacer& pacer, int64_t startUs, int64_t periodUs, bool oneMs = true) {
    int reports = 0;
    for (int64_t t = startUs; t < startUs + 1000000; t += periodUs)
        reports += pacer.Tick(t, oneMs);
    return reports;
}

TEST(LinkRules, PollPacerKeepsOneKilohertz) {
    struct TCase {
        int64_t PeriodUs;
        int Expected;
    };
    // A timer on time sends one report a tick; one up to half the rate slow is made up to 1000 a
    // second; a slower one falls behind and starts over without bursts (at most two reports a tick).
    const TCase cases[] = {{1000, 1000}, {1136, 1000}, {1500, 1000}, {2000, 1000}};
    for (const TCase& c : cases) {
        TPollPacer pacer;
        EXPECT_NEAR(reportsInOneSecond(pacer, 0, c.PeriodUs), c.Expected, 2) << c.PeriodUs;
    }
    TPollPacer slow;
    const int slowReports = reportsInOneSecond(slow, 0, 4000); // 250 ticks
    EXPECT_GT(slowReports, 250);
    EXPECT_LE(slowReports, 500);
    // The tracker's 100 ms interval is never paced.
    TPollPacer tracker;
    EXPECT_EQ(reportsInOneSecond(tracker, 0, 100000, false), 10);

    // A stall (the window busy for 50 ms) or a stop and start is not made up in a burst.
    TPollPacer pacer;
    reportsInOneSecond(pacer, 0, 1136);
    EXPECT_EQ(pacer.Tick(1050000, true), 1);
    EXPECT_EQ(pacer.Tick(1051000, true), 1);
    EXPECT_EQ(pacer.Tick(1052000, true), 1);
}

TEST(LinkRules, StepDivisorAndSteps) {
    EXPECT_EQ(StepDivisor("50"), 50);
    EXPECT_EQ(StepDivisor("0"), 1);
    EXPECT_EQ(StepDivisor("abc"), 1);
    EXPECT_EQ(StepDivisor("-3"), 1);
    EXPECT_EQ(EffectiveStep(7, 10), 1); // never 0
    EXPECT_EQ(EffectiveStep(247, 50), 4);
    EXPECT_EQ(EffectiveStep(247, 1), 247);
}

TEST(LinkRules, JogX) {
    TReportRecord r{};
    qor_put_i32(r.data(), QOR_SETX_POSITION, 1000);
    TKeyStateTable keys;
    TPrevKeys prev;
    // A short press gives exactly one step however many builds happen while it is held.
    keys.KeyDown(VK_RIGHT, 0);
    ApplyJogX(r, keys, prev, 10);
    EXPECT_EQ(qor_get_i32(r.data(), QOR_SETX_TARGET), 1010);
    EXPECT_EQ(r[QOR_SETX_GO], 1);
    r[QOR_SETX_GO] = 0; // the controller's answer clears it
    ApplyJogX(r, keys, prev, 10);
    EXPECT_EQ(r[QOR_SETX_GO], 0);
    EXPECT_EQ(r[QOR_SETX_CONTINUOUS], QOR_MOTION_NONE);
    keys.KeyDown(VK_RIGHT, 600); // held beyond 500 ms: continuous motion
    ApplyJogX(r, keys, prev, 10);
    EXPECT_EQ(r[QOR_SETX_CONTINUOUS], QOR_MOTION_POSITIVE);
    keys.KeyUp(VK_RIGHT);
    ApplyJogX(r, keys, prev, 10);
    EXPECT_EQ(r[QOR_SETX_CONTINUOUS], QOR_MOTION_NONE);

    // Left and right within one period: the left target, assigned last, wins; continuous prefers right.
    keys.KeyDown(VK_RIGHT, 1000);
    keys.KeyDown(VK_LEFT, 1000);
    ApplyJogX(r, keys, prev, 10);
    EXPECT_EQ(qor_get_i32(r.data(), QOR_SETX_TARGET), 990);
    keys.KeyDown(VK_RIGHT, 1600);
    keys.KeyDown(VK_LEFT, 1600);
    ApplyJogX(r, keys, prev, 10);
    EXPECT_EQ(r[QOR_SETX_CONTINUOUS], QOR_MOTION_POSITIVE);
}

TEST(LinkRules, JogYWaitsForReadiness) {
    TReportRecord r{};
    qor_put_i32(r.data(), QOR_SETY_POSITION, -50);
    TKeyStateTable keys;
    TPrevKeys prev;
    keys.KeyDown(VK_UP, 0);
    ApplyJogY(r, keys, prev, 5); // Y busy: the press is used up without a step
    EXPECT_EQ(r[QOR_SETY_GO], 0);
    r[QOR_SETY_READY] = 1;
    ApplyJogY(r, keys, prev, 5);
    EXPECT_EQ(r[QOR_SETY_GO], 0);
    keys.KeyUp(VK_UP);
    ApplyJogY(r, keys, prev, 5);
    keys.KeyDown(VK_DOWN, 10); // a new press while ready steps down
    ApplyJogY(r, keys, prev, 5);
    EXPECT_EQ(r[QOR_SETY_GO], 1);
    EXPECT_EQ(qor_get_i32(r.data(), QOR_SETY_TARGET), -55);
    keys.KeyDown(VK_DOWN, 600);
    ApplyJogY(r, keys, prev, 5);
    EXPECT_EQ(r[QOR_SETY_CONTINUOUS], QOR_MOTION_NEGATIVE);
    ApplyJogY(r, keys, prev, 5); // unchanged while held
    EXPECT_EQ(r[QOR_SETY_CONTINUOUS], QOR_MOTION_NEGATIVE);
    keys.KeyUp(VK_DOWN); // losing auto-repeat stops it
    ApplyJogY(r, keys, prev, 5);
    EXPECT_EQ(r[QOR_SETY_CONTINUOUS], QOR_MOTION_NONE);
}

TEST(LinkRules, SetXGoldenBytes) {
    TReportRecord r{};
    qor_put_i32(r.data(), QOR_SETX_POSITION, 0x01020304); // the controller's last answer
    r[60] = 0xAB;                                         // a byte the host never sets
    TXAxisInputs in;
    in.Modes.ActivePage = 0;
    in.Modes.DualEnaHigh = true;
    in.Modes.DualPWMInv = true;
    in.Modes.DualEncInv = true;
    in.StoredXMode = 2;
    in.IdentX = 315;
    in.TrackX = 788;
    in.MaxPowerTR = 1000;
    in.MaxPowerST = 1000;
    in.StepPowST = 14;
    in.SetSpeedTR = {30, 1000, 618};
    in.SetSpeedST = {30, 200, 30};
    in.SetKP = 14;
    in.SetKI = 56;
    in.SetKP_POS = 50;
    in.DriverX = true;
    in.StepsPerMmX = 28.3;
    TKeyStateTable keys;
    TPrevKeys prev;
    TSetXMemory mem;
    BuildSET_X(r, in, keys, prev, mem);
    EXPECT_EQ(hex(r), "002401"
                      "00C5FEFFFF"   // 4: track start -315
                      "4F040000"     // 8: track end 1103
                      "00000000"     // 12: target
                      "8813"         // 16: drive power 5000
                      "38000E0100"   // 18: speed 56 (30 mm/s), 20: power step 14, 21: driver, 22: tracker
                      "00"           // 23: go
                      "04030201"     // 24: position (controller's)
                      "000000000000" // 28..33
                      "0E3832"       // 34..36: KP 14, KI 56, KP_POS 50
                      "00010100"     // 37: reset, 38: enc inv, 39: PWM inv, 40: dir
                      "02"           // 41: mode dual
                      "00000000"     // 42, 44: stepper only
                      "0001"         // 46: stepper enable off level (not high), 47: bridge enable high
                      "00"           // 48: continuous
                      "0000000000000000000000AB000000");
}

TEST(LinkRules, SetXStepperAndParking) {
    TReportRecord r{};
    TXAxisInputs in;
    in.Modes.ActivePage = 2;
    in.StoredXMode = XModeStepper;
    in.AccelX = 237;
    in.TrackXStepper = 6525;
    in.PowerMinX = {20, 5000, 3905};
    in.SetSpeedST = {30, 200, 30};
    in.DriverX = false;
    TKeyStateTable keys;
    TPrevKeys prev;
    TSetXMemory mem;
    BuildSET_X(r, in, keys, prev, mem);
    EXPECT_EQ(qor_get_i32(r.data(), QOR_SETX_TRACK_START), -237);
    EXPECT_EQ(qor_get_i32(r.data(), QOR_SETX_TRACK_END), 6762);
    EXPECT_EQ(qor_get_i16(r.data(), QOR_SETX_ACCEL), 237);
    EXPECT_EQ(qor_get_i16(r.data(), QOR_SETX_MIN_PERIOD), LogSliderValue(20, 5000, 3905));
    EXPECT_EQ(qor_get_u16(r.data(), QOR_SETX_SPEED), 200); // stepper: logarithmic value of the slider
    EXPECT_EQ(r[QOR_SETX_MODE], 3);
    EXPECT_EQ(r[QOR_SETX_STEPPER_ENABLE], 0); // driver off: the disabling level
    EXPECT_EQ(r[QOR_SETX_BRIDGE_ENABLE], 0);

    // Tracker on at X = 777: parked; tracker off: the target returns there without a go flag.
    qor_put_i32(r.data(), QOR_SETX_POSITION, 777);
    qor_put_u16(r.data(), QOR_SETX_SPEED, 4321);
    in.TrackerOn = true;
    BuildSET_X(r, in, keys, prev, mem);
    EXPECT_EQ(qor_get_u16(r.data(), QOR_SETX_SPEED),
              4321); // stepper with tracker: left as the controller sent
    qor_put_i32(r.data(), QOR_SETX_POSITION, 9000);
    in.TrackerOn = false;
    BuildSET_X(r, in, keys, prev, mem);
    EXPECT_EQ(qor_get_i32(r.data(), QOR_SETX_TARGET), 777);
    EXPECT_EQ(r[QOR_SETX_GO], 0);

    // No active page: mode and polarities 0; bridge level follows the single page's button.
    TXAxisInputs none;
    none.Modes.ActivePage = -1;
    none.Modes.SingleEnaHigh = false;
    none.DriverX = true;
    TReportRecord n{};
    BuildSET_X(n, none, keys, prev, mem);
    EXPECT_EQ(n[QOR_SETX_MODE], 0);
    EXPECT_EQ(n[QOR_SETX_ENC_POLARITY] + n[QOR_SETX_PWM_POLARITY] + n[QOR_SETX_DIR_POLARITY], 0);
    EXPECT_EQ(n[QOR_SETX_STEPPER_ENABLE], 0);
    EXPECT_EQ(n[QOR_SETX_BRIDGE_ENABLE], 0);
}

TEST(LinkRules, SetYAndParamGoldenBytes) {
    TReportRecord y{};
    y[QOR_SETY_POSITION] = 0x10; // controller's
    TYAxisInputs in;
    in.DirRise = true;
    in.StepFwd = false;
    in.EnaHigh = true;
    in.DriverY = true;
    in.PowerMaxY = {20, 5000, 20};
    in.PowerMinY = {20, 5000, 5000};
    in.AccelY = 230;
    TKeyStateTable keys;
    TPrevKeys prev;
    BuildSET_Y(y, in, keys, prev);
    EXPECT_EQ(hex(y).substr(0, 56), "0025000010000000000000000000000088131400E600010001000000");

    TReportRecord p{};
    TParamInputs pin;
    pin.LedInvert = true;
    pin.BlinkPhase = 1;
    pin.FrequencyItem = 3; // 20 kHz
    pin.Light1On = true;
    pin.Light1 = 100;
    pin.Light2On = false;
    pin.Light2 = 28;
    pin.PinIndex = 21;
    pin.PinEntry = {1, 2, 3, 4, 5, 6};
    BuildSET_PARAM(p, pin);
    EXPECT_EQ(hex(p).substr(0, 48), "002600006400000000000101204E00001501020304050600");
    EXPECT_EQ(LaserFrequencyOf(7), 1000);
    EXPECT_EQ(LaserFrequencyOf(99), 119000);

    TPollTurn turn;
    const uint8_t expected[] = {QOR_CODE_SET_X, QOR_CODE_SET_Y, QOR_CODE_SET_PARAM, QOR_CODE_SET_X};
    for (uint8_t e : expected)
        EXPECT_EQ(turn.Next(), e);
}

TEST(LinkRules, TuningCurveAndChunks) {
    const TTuningCurve flat = ComputeTuningCurve(300, 300, 10, 5);
    EXPECT_EQ(flat.Height, 1);
    const TTuningCurve c = ComputeTuningCurve(5000, 20, 60, 21);
    EXPECT_EQ(c.Height, 4980);
    ASSERT_FALSE(c.Accel.empty());
    EXPECT_EQ(c.Accel.front().Y, 4980);
    EXPECT_LT(c.Accel.back().Y, 1.0); // falls below 1 at step A
    for (size_t i = 1; i < c.Accel.size(); ++i)
        EXPECT_LE(c.Accel[i].Y, c.Accel[i - 1].Y);
    EXPECT_EQ(c.Decel.front().X, 60);

    // Accel = 60: 61 values in chunks of 25, 25 and 11.
    TTuningUpload up;
    up.Start(c, 60);
    TReportRecord r{};
    const int counts[] = {25, 50, 61};
    for (int expected : counts) {
        ASSERT_TRUE(up.FillChunk(r));
        EXPECT_EQ(qor_get_u16(r.data(), QOR_TUNING_COUNT), expected);
        EXPECT_EQ(up.Done(r), expected == 61);
    }
    EXPECT_FALSE(up.FillChunk(r));
    EXPECT_EQ(qor_get_i16(r.data(), QOR_TUNING_VALUES), static_cast<int16_t>(RoundHalfEven(c.Accel[50].Y)));

    // Accel = 50: the value at index 50 still goes out in a third chunk.
    TTuningUpload fifty;
    fifty.Start(ComputeTuningCurve(5000, 20, 50, 21), 50);
    TReportRecord f{};
    fifty.FillChunk(f);
    fifty.FillChunk(f);
    EXPECT_FALSE(fifty.Done(f));
    ASSERT_TRUE(fifty.FillChunk(f));
    EXPECT_EQ(qor_get_u16(f.data(), QOR_TUNING_COUNT), 51);
}

TEST(LinkRules, RecordsAndStatusTexts) {
    TSessionRecords rec;
    EXPECT_TRUE(TSessionRecords::IsHandled(QOR_CODE_SET_X));
    EXPECT_TRUE(TSessionRecords::IsHandled(QOR_CODE_STATUS_18));
    EXPECT_FALSE(TSessionRecords::IsHandled(QOR_CODE_RESTART));
    EXPECT_FALSE(TSessionRecords::IsHandled(QOR_CODE_TRACKER));
    uint8_t in[10] = {9, QOR_CODE_SET_Y, 7, 7, 7};
    rec[QOR_CODE_SET_Y].fill(0xEE);
    rec.Store(in, sizeof in);
    EXPECT_EQ(rec[QOR_CODE_SET_Y][0], 9);
    EXPECT_EQ(rec[QOR_CODE_SET_Y][4], 7);
    EXPECT_EQ(rec[QOR_CODE_SET_Y][10], 0); // a short report leaves no stale bytes behind

    TReportRecord info{};
    info[QOR_INFO_MODE] = 0;
    qor_put_u32(info.data(), QOR_INFO_APP_VERSION, 4000000000u);
    qor_put_u32(info.data(), QOR_INFO_BOOT_VERSION, 7);
    size_t n = 0;
    const QorMcuIdentity* ids = qor_mcu_identities(&n);
    for (size_t k = 0; k < 4; ++k)
        qor_put_u32(info.data(), QOR_INFO_APP_ID + 4 * k, ids[1].app[k]);
    TControllerInfo i = DecodeInfo(info);
    EXPECT_EQ(InfoStatusText(i), QStringLiteral("STM32G431CBTx - App ver: 4000000000, Boot ver: 7"));
    info[QOR_INFO_MODE] = 1;
    info[QOR_INFO_APP_ID] = 0x55; // no longer a known identity
    i = DecodeInfo(info);
    EXPECT_EQ(InfoStatusText(i),
              QStringLiteral("Unknown MCU - Boot mode (App ver: 4000000000, Boot ver: 7)"));
    // After a cancelled write the application is erased (all ones): said so, not "4294967295".
    i.AppVersion = 0xFFFFFFFFu;
    ASSERT_TRUE(TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
    EXPECT_EQ(InfoStatusText(i), QStringLiteral("Unknown MCU - Boot mode (") +
                                     LangText(QStringLiteral("Firmware_app_erased")) +
                                     QStringLiteral(", Boot ver: 7)"));
    EXPECT_FALSE(InfoStatusText(i).contains(QStringLiteral("4294967295")));
    i.Mode = 2;
    EXPECT_TRUE(InfoStatusText(i).isEmpty());

    const TPositionTexts t = PositionTexts(1500, -300, -1020, -1857);
    EXPECT_EQ(t.CameraX, QStringLiteral("X: 1500"));
    EXPECT_EQ(t.LazerY, QStringLiteral("Y: -2157"));
    EXPECT_EQ(PositionTexts(INT32_MAX, 0, 1, 0).LazerX, QStringLiteral("X: 2147483648"));
}

} // namespace
} // namespace qor
