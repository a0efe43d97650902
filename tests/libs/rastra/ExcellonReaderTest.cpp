// Excellon reader: tables of small drill files at 1000 DPI (one pixel per mil).
#include "RastraTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using rastratest::excellon;
using rastratest::Rendered;

namespace {

// Renders small drill programs held as strings and probes the picture for ink at known places.
// Most tests are tables of cases that runCases renders one by one, comparing the result code and
// hole count before it hands the picture to the case's own check. At 1000 DPI a length in mils is
// also its length in pixels, so expected widths can be read straight from the tool diameters. The
// inkAtInch probe takes inches, while runThrough takes its point in millimetres and gives a run of
// ink in pixels.
struct Case {
    const char* name;
    std::string text;
    int code;
    int holes;
    std::function<void(const Rendered&)> check;
};

void runCases(const std::vector<Case>& cases, rastra::ExcellonOptions opt = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered r = excellon(c.text, 1000, opt);
        // A wrong code ends the whole table, since ASSERT returns from runCases; the cases after
        // it are not run.
        ASSERT_EQ(r.code, c.code) << c.name << ": " << r.diag.message << " (line " << r.diag.line << ")";
        if (c.code == 0) {
            EXPECT_EQ(r.counts.holes(), c.holes) << c.name;
        }
        // This stands outside the success branch, so a check given to a failing case would run on
        // its result too; the error tables pass nullptr.
        if (c.check)
            c.check(r);
    }
}

// Ends with tool 1 selected, so a case can append hits at once. With the default 2:4 digits X1000
// is 0.1 inch, and the tool is 20 pixels wide.
const std::string kInchHead = "M48\nINCH,TZ\nT1C0.02\n%\nT1\n";

} // namespace

TEST(ExcellonFormat, UnitsZerosAndDigits) {
    runCases({
        {"inch, trailing zeros kept, default 2:4", kInchHead + "X5000Y2500\nM30\n", 0, 1,
         [](const Rendered& r) {
             // The digits count from the right: X5000 is read as 00.5000.
             EXPECT_TRUE(r.inkAtInch(0.5, 0.25));
             EXPECT_NEAR(r.runThrough(12.7, 6.35, true), 20, 1);
         }},
        {"inch, leading zeros kept",
         "M48\n;FILE_FORMAT=2:4\nINCH,LZ\nT1C0.02\n%\nT1\nX005Y0025\nX03185Y028071\nM30\n", 0, 2,
         [](const Rendered& r) {
             // With leading zeros kept the digits count from the left: X005 is 00.5, and X03185 in
             // the second hit is 03.185.
             EXPECT_TRUE(r.inkAtInch(0.5, 0.25));
             EXPECT_TRUE(r.inkAtInch(3.185, 2.8071));
         }},
        {"metric, trailing zeros kept, default 3:3", "M48\nMETRIC,TZ\nT1C0.5\n%\nT1\nX12700Y6350\nM30\n", 0,
         1,
         [](const Rendered& r) {
             EXPECT_TRUE(r.inkAtInch(0.5, 0.25));
             // 0.5 mm is about 19.7 pixels, hence the tolerance of one.
             EXPECT_NEAR(r.runThrough(12.7, 6.35, true), 0.5 / 25.4 * 1000, 1);
         }},
        {"metric with digit pattern and leading zeros",
         "M48\nMETRIC,LZ,000.000\nT1C0.5\n%\nT1\nX0127Y00635\nM30\n", 0, 1,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtMm(12.7, 6.35)); }},
        {"decimal coordinates", "M48\nMETRIC\nT1C0.5\n%\nT1\nX12.7Y6.35\nX-1.Y.5\nM30\n", 0, 2,
         [](const Rendered& r) {
             EXPECT_TRUE(r.inkAtMm(12.7, 6.35));
             // X-1. has no digits after its point and Y.5 none before it; both must parse.
             EXPECT_TRUE(r.inkAtMm(-1, 0.5));
         }},
        {"FMAT, VER, DETECT and ATC accepted",
         "M48\nFMAT,2\nVER,1\nDETECT,ON\nATC,ON\nINCH,TZ\nT1C0.02\n%\nG90\nG05\nT1\nX0Y0\nM30\n", 0, 1,
         nullptr},
        {"units switched in the body (M71/M72)", kInchHead + "X1000Y0\nM71\nX2540Y0\nM72\nX3000Y0\nM30\n", 0,
         3,
         [](const Rendered& r) {
             EXPECT_TRUE(r.inkAtInch(0.1, 0));
             // The second hit, 2.540 mm after M71, falls on the first at 0.1 inch, so this probe
             // can't tell them apart. The hole count of 3 shows it was read, and the next probe
             // that M72 restored inches.
             EXPECT_TRUE(r.inkAtInch(0.1, 0));
             EXPECT_TRUE(r.inkAtInch(0.3, 0));
         }},
        {"comments", "M48\n; a comment\nINCH,TZ\nT1C0.02 (drill 1)\n%\nT1\nX0Y0 ;hit\nM30\n", 0, 1, nullptr},
        {"lower-case commands", "m48\ninch,tz\nt1c0.02\n%\nt1\nx1000y0\nm30\n", 0, 1,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.1, 0)); }},
        {"no header: tools defined in the body", "T1C0.02\nX0Y0\nT2C0.04\nX1000Y0\nM30\n", 0, 2,
         [](const Rendered& r) {
             EXPECT_NEAR(r.runThrough(0, 0, true), 20, 1);
             EXPECT_NEAR(r.runThrough(2.54, 0, true), 40, 1);
         }},
    });
}

// The coordinate has a decimal point, so digit format and zero handling play no part and the
// result depends on the units alone.
TEST(ExcellonFormat, DefaultUnitsFollowTheMetricFlag) {
    const std::string noUnits = "M48\nT1C0.5\n%\nT1\nX10.0Y0\nM30\n";
    rastra::ExcellonOptions opt;
    Rendered inch = excellon(noUnits, 100, opt);
    ASSERT_EQ(inch.code, 0);
    EXPECT_TRUE(inch.inkAtInch(10.0, 0)); // 0.5 inch tool, 10 inches out
    opt.defaultMetric = true;
    Rendered mm = excellon(noUnits, 100, opt);
    ASSERT_EQ(mm.code, 0);
    EXPECT_TRUE(mm.inkAtMm(10.0, 0));
    // The tool diameter must follow the units as well as the position: 0.5 inch is 50 pixels
    // across at 100 DPI, 0.5 mm about 2.
    EXPECT_LT(mm.ink(), inch.ink());
}

// The hole count follows operations and not hits: a slot or an unbroken routed path counts as one,
// while repeats count each copy. In the end-of-program case the width of 20 shows that the hit
// after M30 was dropped, as it would have stretched the picture.
TEST(ExcellonHoles, HitsSlotsRoutesAndRepeats) {
    runCases({
        {"modal coordinates", kInchHead + "X1000Y1000\nX2000\nY2000\nM30\n", 0, 3,
         [](const Rendered& r) {
             // An axis left out keeps its last value: X2000 alone stays at Y 0.1, then Y2000 alone
             // stays at X 0.2.
             EXPECT_TRUE(r.inkAtInch(0.2, 0.1));
             EXPECT_TRUE(r.inkAtInch(0.2, 0.2));
         }},
        {"tool table with feeds and speeds",
         "M48\nINCH,TZ\nT01F00S00C0.0280\nT02F00S00C0.0354\n%\nT01\nX0Y0\nT02\nX1000Y0\nM30\n", 0, 2,
         [](const Rendered& r) {
             EXPECT_NEAR(r.runThrough(0, 0, true), 28, 1);
             EXPECT_NEAR(r.runThrough(2.54, 0, true), 35.4, 1);
         }},
        {"G85 slot", kInchHead + "X0Y0G85X1000Y0\nM30\n", 0, 1,
         [](const Rendered& r) {
             // The centres are 100 mil apart and the round tool adds 10 at each end, giving 120
             // along the slot and 20 across it.
             EXPECT_NEAR(r.runThrough(1.27, 0, true), 120, 1);
             EXPECT_NEAR(r.runThrough(1.27, 0, false), 20, 1);
         }},
        {"routed path with M15/M16",
         kInchHead + "G00X0Y0\nM15\nG01X1000Y0\nX1000Y1000\nM16\nG01X0Y1000\nG05\nM30\n", 0, 1,
         [](const Rendered& r) {
             EXPECT_TRUE(r.inkAtInch(0.05, 0));
             EXPECT_TRUE(r.inkAtInch(0.1, 0.05));
             EXPECT_FALSE(r.inkAtInch(0.05, 0.1)); // tool lifted
         }},
        {"routed path without M15", kInchHead + "G00X0Y0\nG01X2500Y2500\nG01X5000Y0\nM30\n", 0, 1,
         [](const Rendered& r) {
             // The midpoints of both legs carry ink, so G01 cuts here without a preceding M15.
             EXPECT_TRUE(r.inkAtInch(0.125, 0.125));
             EXPECT_TRUE(r.inkAtInch(0.375, 0.125));
         }},
        {"routed arcs, radius and centre forms",
         "M48\nINCH,TZ\nT1C0.01\n%\nT1\nG00X1000Y0\nG03X0Y1000A1000\nG00X3000Y0\nG02X2000Y1000I-"
         "1000J0\nM30\n",
         0, 2,
         [](const Rendered& r) {
             // The offset of a point at 45 degrees on a circle of radius 0.1 inch, about 0.071.
             // Probing halfway along the arcs tells the right sweep from the wrong one, which
             // would share the same end points.
             const double c = 0.1 * std::cos(std::numbers::pi / 4);
             EXPECT_TRUE(r.inkAtInch(c, c)); // minor arc around (0, 0)
             EXPECT_FALSE(r.inkAtInch(-c, -c));
             // The arc starts at (0.3, 0), and I-1000 puts its centre at (0.2, 0). Clockwise to
             // (0.2, 0.1) is 270 degrees, with its middle at the lower left.
             EXPECT_TRUE(r.inkAtInch(0.2 - c, -c)); // clockwise the long way around (0.2, 0)
             EXPECT_FALSE(r.inkAtInch(0.2 + c, c));
         }},
        {"repeat code", kInchHead + "X0Y0\nR3X1000Y0\nM30\n", 0, 4,
         [](const Rendered& r) {
             // R3 adds three copies to the hit before it, each a further 0.1 inch on, so four
             // holes end at 0.3.
             for (int i = 0; i < 4; ++i)
                 EXPECT_TRUE(r.inkAtInch(0.1 * i, 0)) << i;
         }},
        {"pattern repeat", kInchHead + "M25\nX0Y0\nX1000Y0\nM01\nM02X0Y2000\nM08\nM30\n", 0, 4,
         [](const Rendered& r) {
             // M02 repeats the two hits recorded between M25 and M01, moved up by 0.2 inch.
             EXPECT_TRUE(r.inkAtInch(0, 0.2));
             EXPECT_TRUE(r.inkAtInch(0.1, 0.2));
         }},
        {"zero set (G93)", kInchHead + "G93X1000Y1000\nX0Y0\nM30\n", 0, 1,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.1, 0.1)); }},
        {"incremental (G91)", kInchHead + "X1000Y1000\nG91\nX1000Y0\nG90\nM30\n", 0, 2,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.2, 0.1)); }},
        {"incremental (ICI,ON)", "M48\nINCH,TZ\nICI,ON\nT1C0.02\n%\nT1\nX1000Y1000\nX1000Y0\nM30\n", 0, 2,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.2, 0.1)); }},
        {"end of program", kInchHead + "X0Y0\nM30\nX5000Y0\n", 0, 1,
         [](const Rendered& r) { EXPECT_EQ(r.raster.width, 20); }},
    });
}

TEST(ExcellonOptions, UniformDiameterAndAllowance) {
    const std::string text = "M48\nINCH,TZ\nT1C0.02\nT2C0.04\n%\nT1\nX0Y0\nT2\nX1000Y0\nT3\nX2000Y0\nM30\n";
    rastra::ExcellonOptions uniform;
    uniform.uniform = true;
    uniform.uniformDiameterMm = 0.762; // 30 mil
    const Rendered u = excellon(text, 1000, uniform);
    ASSERT_EQ(u.code, 0) << u.diag.message; // T3 has no diameter, which the uniform size makes harmless
    EXPECT_EQ(u.counts.holes(), 3);
    for (double x : {0.0, 2.54, 5.08})
        EXPECT_NEAR(u.runThrough(x, 0, true), 30, 1) << x;

    // Without the uniform size the same file fails as a whole, although T1 and T2 are well
    // defined, and the message must name the tool at fault.
    const Rendered bad = excellon(text, 1000);
    EXPECT_EQ(bad.code, 9);
    EXPECT_NE(bad.diag.message.find("T3"), std::string::npos);

    rastra::ExcellonOptions grow;
    grow.diameterAllowanceMm = 0.254; // +10 mil
    const Rendered g = excellon("M48\nINCH,TZ\nT1C0.02\n%\nT1\nX0Y0\nM30\n", 1000, grow);
    ASSERT_EQ(g.code, 0);
    // The allowance is added to the diameter once, not to each side: 20 + 10 gives 30, where
    // growing the radius would give 40.
    EXPECT_NEAR(g.runThrough(0, 0, true), 30, 1);
}

TEST(ExcellonOptions, BorderMarginShiftsTheOffsets) {
    const std::string text = kInchHead + "X1000Y1000\nM30\n";
    const Rendered plain = excellon(text, 1000);
    const Rendered border = excellon(text, 1000, {}, 25);
    ASSERT_EQ(plain.code, 0);
    ASSERT_EQ(border.code, 0);
    // The margin of 25 pixels goes on both sides, so a width of 20 becomes 70, while the offsets
    // move by one margin only.
    EXPECT_EQ(border.raster.width, plain.raster.width + 50);
    EXPECT_EQ(border.raster.height, plain.raster.height + 50);
    EXPECT_EQ(border.raster.offsetX, plain.raster.offsetX + 25);
    EXPECT_EQ(border.raster.offsetY, plain.raster.offsetY + 25);
    EXPECT_EQ(border.ink(), plain.ink());
}

// Code 9 means the text can't be understood, 5 that it is valid but draws nothing, and 6 that the
// picture would be too large: 99999999 inches at 1000 DPI is about 100 thousand million pixels
// wide. The hole column is not compared for these.
TEST(ExcellonErrors, ResultCodes) {
    runCases({
        {"not an Excellon file", "Hello world\nthis is text\n", 9, 0, nullptr},
        {"a Gerber file", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nM02*\n", 9, 0, nullptr},
        {"empty file", "", 9, 0, nullptr},
        {"binary data", std::string("M48\n\x01\x02\x03", 7), 9, 0, nullptr},
        {"tool without diameter", "M48\nINCH,TZ\n%\nT1\nX0Y0\nM30\n", 9, 0, nullptr},
        {"no tool selected", "M48\nINCH,TZ\nT1C0.02\n%\nX0Y0\nM30\n", 9, 0, nullptr},
        {"bad coordinate", kInchHead + "X12.3.4Y0\nM30\n", 9, 0, nullptr},
        {"header without holes", "M48\nINCH,TZ\nT1C0.02\n%\nM30\n", 5, 0, nullptr},
        {"stray coordinate far away", "M48\nINCH\nT1C0.02\n%\nT1\nX0Y0\nX99999999.0Y0\nM30\n", 6, 0, nullptr},
    });
}

// The end code: M30 or M00 ends the program; without one the file is drawn as far as it goes and
// flagged. A file that draws nothing carries no warning.
TEST(ExcellonEnd, MissingEndCodeIsFlaggedBesideAPictureOnly) {
    // The last two columns are the result code and the warnings. The fourth file lacks an end code
    // too, but gives 5 and so must report no warning.
    rastratest::expectCodesAndWarnings(
        {
            {"M30", kInchHead + "X10000Y10000\nM30\n", 0, 0},
            {"M00", kInchHead + "X10000Y10000\nM00\n", 0, 0},
            {"no end", kInchHead + "X10000Y10000\n", 0, rastra::kWarnNoEndCode},
            {"nothing drawn, no end", "M48\nINCH\n%\n", 5, 0},
        },
        [](const std::string& text) { return excellon(text); });
}
