// Gerber reader and renderer: tables of small files, each checked on the pixels it must and must not ink.
// Resolution 1000 DPI unless said otherwise, so one pixel is one mil and inch coordinates read easily.
#include "RastraTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using rastratest::gerber;
using rastratest::Rendered;

namespace {

// FSLAX24Y24 means leading zeros omitted, absolute coordinates, two integer and four decimal
// digits. One unit is therefore 0.0001 inch: X5000 is 0.5 inch, and ten units make one pixel at
// 1000 DPI.
const std::string kInch = "%FSLAX24Y24*%\n%MOIN*%\n";
// Cosine of 45 degrees, so that (r * c45, r * c45) is the point at radius r on the diagonal. It
// lives at namespace scope, which lets the captureless check lambdas use it.
const double c45 = std::cos(std::numbers::pi / 4);

// One row of a test table. The code is the expected result, where 0 means a picture was made. A
// null check suits rows that must fail, since those have no pixels to look at.
struct Case {
    const char* name;
    std::string text;
    int code;
    std::function<void(const Rendered&)> check;
};

// Renders each row and compares its result code first, then its pixels. The ASSERT returns from
// this function, so a wrong code ends the rest of the table, while a failed EXPECT inside a check
// lets the later rows run.
void runCases(const std::vector<Case>& cases, double dpi = 1000) {
    for (const auto& c : cases) {
        // The checks are lambdas that do not know their row, so the trace is what puts the case
        // name beside a failure raised inside them.
        SCOPED_TRACE(c.name);
        const Rendered r = gerber(c.text, dpi);
        ASSERT_EQ(r.code, c.code) << c.name << ": " << r.diag.message << " (line " << r.diag.line << ")";
        // An empty std::function tests false; calling it would throw std::bad_function_call.
        if (c.check)
            c.check(r);
    }
}

// Builds a complete file with a single flash. The first argument is the template with its
// parameters, such as "C,0.05", and the second is the coordinate words without an operation, since
// D03 is appended here. The aperture is D10 because lower D numbers are operations.
std::string flashAt(const std::string& ap, const std::string& xy) {
    return kInch + "%ADD10" + ap + "*%\nD10*\n" + xy + "D03*\nM02*\n";
}

} // namespace

// Most rows here reach the same spot, (0.5, 0.25) inch, by different notations, so a wrong scale
// or mode moves the dot off the tested pixel. With trailing zeros omitted, for instance, X005 is
// filled on the right to 005000 and reads as 00.5000.
TEST(GerberFormat, CoordinatesUnitsAndModes) {
    runCases({
        {"leading zeros omitted", flashAt("C,0.01", "X5000Y2500"), 0,
         [](const Rendered& r) {
             // The dot has a radius of 0.005 inch, so a point 0.01 to the right of its centre must
             // stay blank. That also catches a dot drawn too large.
             EXPECT_TRUE(r.inkAtInch(0.5, 0.25));
             EXPECT_FALSE(r.inkAtInch(0.51, 0.25));
         }},
        {"trailing zeros omitted", "%FSTAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*X005Y0025D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.5, 0.25)); }},
        {"decimal point in coordinates", flashAt("C,0.01", "X0.5Y0.25"), 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.5, 0.25)); }},
        {"millimetres", "%FSLAX33Y33*%%MOMM*%%ADD10C,0.254*%D10*X12700Y6350D03*M02*", 0,
         [](const Rendered& r) {
             // 12700 with three decimals is 12.7 mm, or 0.5 inch, and 6350 is 0.25 inch.
             EXPECT_TRUE(r.inkAtInch(0.5, 0.25));
             // runThrough takes millimetres, unlike inkAtInch, and its last argument selects a
             // horizontal run (true) or a vertical one (false). The 0.254 mm aperture is 0.01
             // inch, hence 10 pixels.
             EXPECT_NEAR(r.runThrough(12.7, 6.35, true), 10, 1);
         }},
        {"G71 millimetres (deprecated)", "%FSLAX33Y33*%G71*%ADD10C,0.254*%D10*X12700Y6350D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.5, 0.25)); }},
        {"G70 inch (deprecated)", "%FSLAX24Y24*%G70*%ADD10C,0.01*%D10*X5000Y2500D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.5, 0.25)); }},
        {"incremental by FS", "%FSLIX24Y24*%%MOIN*%%ADD10C,0.01*%D10*X1000Y1000D03*X1000Y1000D03*M02*", 0,
         [](const Rendered& r) {
             // The same words twice must give two different points, because each pair is added to
             // the current point: 0.1, then 0.1 + 0.1.
             EXPECT_TRUE(r.inkAtInch(0.1, 0.1));
             EXPECT_TRUE(r.inkAtInch(0.2, 0.2));
         }},
        {"G91 incremental then G90",
         kInch + "%ADD10C,0.01*%D10*G91*X1000Y1000D03*X1000Y0D03*G90*X0Y0D03*M02*", 0,
         [](const Rendered& r) {
             // G91 makes the second flash relative, from (0.1, 0.1) to (0.2, 0.1). After G90 the
             // words X0Y0 mean the origin again and not a step of zero, which would have repeated
             // the second dot.
             EXPECT_TRUE(r.inkAtInch(0.1, 0.1));
             EXPECT_TRUE(r.inkAtInch(0.2, 0.1));
             EXPECT_TRUE(r.inkAtInch(0, 0));
         }},
        {"modal coordinates", kInch + "%ADD10C,0.01*%D10*X5000Y2500D03*X6000D03*Y3000D03*M02*", 0,
         [](const Rendered& r) {
             // An axis that is left out keeps its last value: X6000 alone retains Y2500, and then
             // Y3000 alone retains X6000.
             EXPECT_TRUE(r.inkAtInch(0.6, 0.25));
             EXPECT_TRUE(r.inkAtInch(0.6, 0.3));
         }},
        {"D03 alone flashes at the current point", kInch + "%ADD10C,0.01*%D10*X5000Y2500D02*D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.5, 0.25)); }},
        {"coordinates without operation repeat the last one (deprecated)",
         kInch + "%ADD10C,0.01*%D10*X1000Y1000D03*X2000Y1000*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.2, 0.1)); }},
        {"G54 aperture prefix and G55 (deprecated)",
         kInch + "%ADD10C,0.01*%%ADD11C,0.05*%G54D11*G55D03*X1000Y0D02*G54D10*D03*M02*", 0,
         [](const Rendered& r) {
             // The first D03 has no coordinates and nothing precedes it, so this also relies on
             // the current point starting at (0, 0). The widths of 50 and 10 pixels show which
             // aperture was selected at each flash.
             EXPECT_NEAR(r.runThrough(0, 0, true), 50, 1);
             EXPECT_NEAR(r.runThrough(25.4 * 0.1, 0, true), 10, 1);
         }},
        {"spaces and line breaks inside blocks",
         "%FSLAX24Y24*%\r\n%MOIN*%\r\n%ADD10C,\r\n0.01*%\r\nD10*\r\nX5000\r\nY2500D03*\r\nM02*\r\n", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.5, 0.25)); }},
        {"M00 ends the file like M02", kInch + "%ADD10C,0.01*%D10*X0Y0D03*M00*X5000Y0D03*M02*", 0,
         [](const Rendered& r) { EXPECT_EQ(r.raster.width, 10); }},
        {"attributes and comments have no effect",
         "G04 a comment*\n%TF.GenerationSoftware,test,1*%\n%TF.FileFunction,Copper,L1,Top*%\n" + kInch +
             "%TA.AperFunction,SMDPad,CuDef*%%ADD10C,0.01*%%TD*%G04 #@! "
             "TO.N,GND*%TO.C,R1*%D10*X0Y0D03*%TD*%M02*",
         0, [](const Rendered& r) { EXPECT_EQ(r.raster.width, 10); }},
        {"comment holding a percent sign",
         "G04 made with 100% care*\n" + kInch + "%ADD10C,0.01*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) { EXPECT_EQ(r.raster.width, 10); }},
        {"IN and LN names", "%INBOARD*%%LNTOP*%" + kInch + "%ADD10C,0.01*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) { EXPECT_EQ(r.raster.width, 10); }},
    });
}

// Sizes are measured as runs of ink through the centre, with one pixel of tolerance for rounding
// at the edges. Areas catch what two runs cannot, such as wrong corners.
TEST(GerberApertures, StandardTemplatesKeepTheirSize) {
    runCases({
        {"circle", flashAt("C,0.05", "X0Y0"), 0,
         [](const Rendered& r) {
             EXPECT_NEAR(r.runThrough(0, 0, true), 50, 1);
             EXPECT_NEAR(r.runThrough(0, 0, false), 50, 1);
             // The radius is 25 pixels, so the area is about 1963.
             EXPECT_NEAR(r.ink(), std::numbers::pi * 25 * 25, 60);
         }},
        {"circle with round hole", flashAt("C,0.05X0.02", "X0Y0"), 0,
         [](const Rendered& r) {
             // The hole has a radius of 10 pixels inside a disc of 25. The point at 15 pixels lies
             // on the ring that is left.
             EXPECT_FALSE(r.inkAtInch(0, 0));
             EXPECT_TRUE(r.inkAtInch(0.015, 0));
             EXPECT_NEAR(r.ink(), std::numbers::pi * (625 - 100), 80);
         }},
        {"circle with rectangular hole", flashAt("C,0.05X0.02X0.01", "X0Y0"), 0,
         [](const Rendered& r) {
             // The hole reaches 0.01 to each side but only 0.005 up and down, so 0.009 on the X
             // axis is blank while 0.007 on the Y axis is ink. Swapped hole sides would fail both
             // checks.
             EXPECT_FALSE(r.inkAtInch(0.009, 0));
             EXPECT_TRUE(r.inkAtInch(0, 0.007));
         }},
        {"rectangle", flashAt("R,0.06X0.03", "X0Y0"), 0,
         [](const Rendered& r) {
             EXPECT_NEAR(r.runThrough(0, 0, true), 60, 1);
             EXPECT_NEAR(r.runThrough(0, 0, false), 30, 1);
             // The tolerance of 91 is one extra row and column: 61 * 31 - 60 * 30.
             EXPECT_NEAR(r.ink(), 1800, 91);
         }},
        {"rectangle with hole", flashAt("R,0.06X0.03X0.01", "X0Y0"), 0,
         [](const Rendered& r) {
             EXPECT_FALSE(r.inkAtInch(0, 0));
             EXPECT_TRUE(r.inkAtInch(0.02, 0));
         }},
        {"obround horizontal", flashAt("O,0.06X0.03", "X0Y0"), 0,
         [](const Rendered& r) {
             EXPECT_NEAR(r.runThrough(0, 0, true), 60, 1);
             EXPECT_NEAR(r.runThrough(0, 0, false), 30, 1);
             // The right end is a semicircle of radius 0.015 centred at x = 0.015. The tested
             // point is 0.014 away from that centre on both axes, about 0.0198 in all, so it is
             // outside. The next point has the same height but sits over the straight part.
             EXPECT_FALSE(r.inkAtInch(0.029, 0.014)); // rounded end, not a corner
             EXPECT_TRUE(r.inkAtInch(0.014, 0.014));
         }},
        {"obround vertical", flashAt("O,0.03X0.06", "X0Y0"), 0,
         [](const Rendered& r) {
             EXPECT_NEAR(r.runThrough(0, 0, false), 60, 1);
             EXPECT_NEAR(r.runThrough(0, 0, true), 30, 1);
         }},
        {"polygon, first vertex on +X", flashAt("P,0.05X6", "X0Y0"), 0,
         [](const Rendered& r) {
             // The size of a polygon is the diameter through its vertices. With a vertex on +X the
             // horizontal run is the full 50 pixels, while the vertical one goes from flat to
             // flat, 50 * cos(30 degrees) or about 43. The next case turns it by 30 degrees, which
             // brings a vertex onto the Y axis and the vertical run to 50.
             EXPECT_NEAR(r.runThrough(0, 0, true), 50, 1);
             EXPECT_NEAR(r.runThrough(0, 0, false), 50 * std::cos(std::numbers::pi / 6), 1);
         }},
        {"polygon rotated", flashAt("P,0.05X6X30", "X0Y0"), 0,
         [](const Rendered& r) { EXPECT_NEAR(r.runThrough(0, 0, false), 50, 1); }},
        {"polygon with hole", flashAt("P,0.05X8X0X0.02", "X0Y0"), 0,
         [](const Rendered& r) { EXPECT_FALSE(r.inkAtInch(0, 0)); }},
        {"zero-size line counts for the extent",
         kInch + "%ADD10C,0*%%ADD11C,0.01*%D10*X0Y0D02*X1000Y0D01*D11*X0Y0D03*M02*", 0,
         [](const Rendered& r) {
             // The dot reaches 5 pixels left of the origin and the zero-size line ends 100 pixels
             // to its right, giving 105. Without the line the picture would be 10 pixels wide.
             EXPECT_NEAR(r.raster.width, 105, 1);
             // The offset is the distance from the left edge of the raster to the origin, positive
             // when the picture extends to negative X.
             EXPECT_EQ(r.raster.offsetX, 5);
         }},
    });
}

TEST(GerberStrokes, LinesAndArcs) {
    // Millimetres per inch, for the arguments of runThrough. Being a local variable, it has to be
    // captured by the checks that use it.
    const double in = 25.4;
    runCases({
        {"round line", kInch + "%ADD10C,0.02*%D10*X0Y0D02*X2000Y0D01*M02*", 0,
         [&](const Rendered& r) {
             // The line is 200 pixels long and each round cap adds half the aperture, 10 pixels.
             EXPECT_NEAR(r.runThrough(0.1 * in, 0, true), 220, 1);
             EXPECT_NEAR(r.runThrough(0.1 * in, 0, false), 20, 1);
             // The point is 0.009 past the end on both axes, about 0.0127 from the end point and
             // so beyond the cap radius of 0.01.
             EXPECT_FALSE(r.inkAtInch(0.209, 0.009)); // round cap
         }},
        {"rectangle line", kInch + "%ADD10R,0.02X0.01*%D10*X0Y0D02*X2000Y0D01*M02*", 0,
         [&](const Rendered& r) {
             // The aperture keeps its orientation as it moves, so its 0.02 side lengthens the line
             // to 200 + 20 and its 0.01 side sets the thickness.
             EXPECT_NEAR(r.runThrough(0.1 * in, 0, true), 220, 1);
             EXPECT_NEAR(r.runThrough(0.1 * in, 0, false), 10, 1);
             EXPECT_TRUE(r.inkAtInch(0.2095, 0.0045)); // square corner
         }},
        {"rectangle line diagonal is the hull of both rectangles",
         kInch + "%ADD10R,0.02X0.02*%D10*X0Y0D02*X1000Y1000D01*M02*", 0,
         [&](const Rendered& r) {
             // The swept shape is bounded by the outer corners of both end squares, (-0.01, -0.01)
             // and (0.11, 0.11).
             EXPECT_TRUE(r.inkAtInch(-0.0095, -0.0095));
             EXPECT_TRUE(r.inkAtInch(0.1095, 0.1095));
             // This corner belongs to the bounding box of the stroke but not to the hull, so
             // filling the box would be caught here.
             EXPECT_FALSE(r.inkAtInch(0.1095, -0.0095));
             EXPECT_TRUE(r.inkAtInch(0.05, 0.05));
         }},
        {"zero-length round line is a dot", kInch + "%ADD10C,0.05*%D10*X0Y0D02*D01*M02*", 0,
         [](const Rendered& r) { EXPECT_NEAR(r.runThrough(0, 0, true), 50, 1); }},
        {"zero-length rectangle line is a rectangle", kInch + "%ADD10R,0.05X0.02*%D10*X0Y0D02*D01*M02*", 0,
         [](const Rendered& r) {
             // A D01 without coordinates ends where it starts. The stroke has no direction then,
             // and must still leave the shape of the aperture.
             EXPECT_NEAR(r.runThrough(0, 0, true), 50, 1);
             EXPECT_NEAR(r.runThrough(0, 0, false), 20, 1);
         }},
        {"obround line", kInch + "%ADD10O,0.04X0.02*%D10*X0Y0D02*X0Y1000D01*M02*", 0,
         [&](const Rendered& r) {
             // Drawn along Y, the stroke is as wide as the obround's X size, 40 pixels, and as
             // long as the 100 pixel path plus its Y size of 20.
             EXPECT_NEAR(r.runThrough(0, 0.05 * in, true), 40, 1);
             EXPECT_NEAR(r.runThrough(0, 0.05 * in, false), 120, 1);
         }},
        {"counter-clockwise quarter arc (G75)",
         kInch + "%ADD10C,0.01*%D10*G75*X1000Y0D02*G03X0Y1000I-1000J0D01*M02*", 0,
         [&](const Rendered& r) {
             const double c = 0.1 * std::cos(std::numbers::pi / 4);
             EXPECT_TRUE(r.inkAtInch(c, c));
             EXPECT_FALSE(r.inkAtInch(-c, -c));
             EXPECT_FALSE(r.inkAtInch(0, 0));
             // A horizontal row crosses the 10 pixel band at 45 degrees, which lengthens the run
             // to 10 * sqrt(2), about 14.
             EXPECT_NEAR(r.runThrough(c * in, c * in, true), 10 * std::sqrt(2.0), 2);
         }},
        {"clockwise arc takes the long way (G75)",
         kInch + "%ADD10C,0.01*%D10*G75*X1000Y0D02*G02X0Y1000I-1000J0D01*M02*", 0,
         [](const Rendered& r) {
             // The end points and centre match the previous case and only the direction differs.
             // The arc now covers 270 degrees through (0, -0.1) and (-0.1, 0), and leaves the
             // first quadrant blank.
             const double c = 0.1 * std::cos(std::numbers::pi / 4);
             EXPECT_FALSE(r.inkAtInch(c, c));
             EXPECT_TRUE(r.inkAtInch(-c, -c));
             EXPECT_TRUE(r.inkAtInch(-0.1, 0));
         }},
        {"full circle when start equals end (G75)",
         kInch + "%ADD10C,0.01*%D10*G75*X1000Y0D02*G03X1000Y0I-1000J0D01*M02*", 0,
         [](const Rendered& r) {
             // With equal start and end, G75 means a whole turn, so all four axis points are
             // inked. A later case checks that G74 makes a dot of the same situation.
             EXPECT_TRUE(r.inkAtInch(0.1, 0));
             EXPECT_TRUE(r.inkAtInch(-0.1, 0));
             EXPECT_TRUE(r.inkAtInch(0, 0.1));
             EXPECT_TRUE(r.inkAtInch(0, -0.1));
             EXPECT_FALSE(r.inkAtInch(0, 0));
             // Ring area is the circumference on the centre line, 2 * pi * 100, times the 10 pixel
             // width: about 6283.
             EXPECT_NEAR(r.ink(), 2 * std::numbers::pi * 100 * 10, 150);
         }},
        {"single quadrant picks the centre of the short arc (G74)",
         kInch + "%ADD10C,0.01*%D10*G74*X1000Y0D02*G03X0Y1000I1000J0D01*M02*", 0,
         [](const Rendered& r) {
             // In G74 the offsets carry no sign. Taken literally, I1000 would put the centre at
             // (0.2, 0), which is not equally far from both ends; subtracting it gives the origin
             // and an arc of 90 degrees.
             const double c = 0.1 * std::cos(std::numbers::pi / 4);
             EXPECT_TRUE(r.inkAtInch(c, c));
             EXPECT_FALSE(r.inkAtInch(-c, -c));
         }},
        {"single quadrant clockwise (G74)",
         kInch + "%ADD10C,0.01*%D10*G74*X0Y1000D02*G02X1000Y0I0J1000D01*M02*", 0,
         [](const Rendered& r) {
             // Here J has to be subtracted: from (0, 0.1) the centre is the origin, and clockwise
             // to (0.1, 0) passes through the first quadrant.
             const double c = 0.1 * std::cos(std::numbers::pi / 4);
             EXPECT_TRUE(r.inkAtInch(c, c));
         }},
        {"zero-length arc in single quadrant mode is a dot",
         kInch + "%ADD10C,0.05*%D10*G74*G02*X0Y0I5000D01*M02*", 0,
         [](const Rendered& r) { EXPECT_NEAR(r.runThrough(0, 0, true), 50, 1); }},
        {"arc wider than its radius covers the centre",
         kInch + "%ADD10C,0.05*%D10*G75*X100Y0D02*G03X-100Y0I-100J0D01*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0, 0)); }},
        {"interpolation mode given with the coordinates",
         kInch + "%ADD10C,0.01*%D10*G75*X1000Y0D02*G03X0Y1000I-1000J0D01*G01X0Y2000D01*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0, 0.15)); }},
        {"rectangle aperture on an arc",
         kInch + "%ADD10R,0.01X0.01*%D10*G75*X1000Y0D02*G03X-1000Y0I-1000J0D01*M02*", 0,
         [](const Rendered& r) {
             // Counter-clockwise from (0.1, 0) to (-0.1, 0) is the upper half circle, so the
             // bottom point stays blank.
             EXPECT_TRUE(r.inkAtInch(0, 0.1));
             EXPECT_FALSE(r.inkAtInch(0, -0.1));
         }},
    });
}

// Region edges here mostly fall on pixel borders, which allows exact ink counts. The cases with
// arcs compare against the ideal area within a tolerance.
TEST(GerberRegions, ContoursHolesAndPolarity) {
    // A closed contour with a side of 0.1 inch, or 100 pixels. It leans on modal coordinates:
    // Y1000D01 keeps X1000, and the last Y0D01 returns to the start.
    const std::string square = "G36*X0Y0D02*X1000Y0D01*Y1000D01*X0D01*Y0D01*G37*";
    runCases({
        {"square region", kInch + square + "M02*", 0,
         [](const Rendered& r) {
             // The count is exact because a region has no line width. Stroking the outline as well
             // would add ink and enlarge the raster.
             EXPECT_EQ(r.ink(), 100 * 100);
             EXPECT_EQ(r.raster.width, 100);
             EXPECT_EQ(r.raster.height, 100);
         }},
        {"contour closed implicitly", kInch + "G36*X0Y0D02*X1000Y0D01*Y1000D01*X0D01*G37*M02*", 0,
         [](const Rendered& r) { EXPECT_EQ(r.ink(), 100 * 100); }},
        {"circular region from a full arc", kInch + "G75*G36*X1000Y0D02*G03X1000Y0I-1000J0D01*G37*M02*", 0,
         [](const Rendered& r) { EXPECT_NEAR(r.ink(), std::numbers::pi * 100 * 100, 120); }},
        {"hole by cut-in",
         kInch + "G36*X0Y0D02*X1000Y0D01*Y1000D01*X0D01*Y500D01*X250D01*Y750D01*X750D01*Y250D01*X250D01*"
                 "Y500D01*X0D01*Y0D01*G37*M02*",
         0,
         [](const Rendered& r) {
             // The contour walks in along y = 0.05, round the inner square from 0.025 to 0.075,
             // and back along the same line. The cut has no width and must not cost a pixel, so
             // exactly 50 * 50 are missing from the full square.
             EXPECT_FALSE(r.inkAtInch(0.05, 0.05));
             EXPECT_TRUE(r.inkAtInch(0.01, 0.01));
             EXPECT_EQ(r.ink(), 10000 - 2500);
         }},
        {"hole by clear polarity",
         kInch + square + "%LPC*%G36*X250Y250D02*X750Y250D01*Y750D01*X250D01*Y250D01*G37*%LPD*%M02*", 0,
         [](const Rendered& r) { EXPECT_EQ(r.ink(), 10000 - 2500); }},
        {"every contour of a region is filled",
         kInch + "G36*X0Y0D02*X1000Y0D01*Y1000D01*X0D01*Y0D01*X500Y500D02*X1500Y500D01*Y1500D01*X500D01*"
                 "Y500D01*G37*M02*",
         0,
         [](const Rendered& r) {
             // The second D02 starts another contour in the same region. The shared 50 * 50 pixels
             // count once and stay inked; one even-odd fill over both contours would blank them.
             EXPECT_TRUE(r.inkAtInch(0.075, 0.075)); // the overlap stays dark
             EXPECT_EQ(r.ink(), 10000 + 10000 - 2500);
         }},
        {"region with an arc edge",
         kInch + "G75*G36*X0Y0D02*X1000Y0D01*G03X0Y1000I-1000J0D01*G01X0Y0D01*G37*M02*", 0,
         [](const Rendered& r) { EXPECT_NEAR(r.ink(), std::numbers::pi * 100 * 100 / 4, 60); }},
        {"apertures draw nothing inside a region",
         kInch + "%ADD10C,0.5*%D10*G36*X0Y0D02*X1000Y0D01*Y1000D01*X0D01*Y0D01*D03*G37*M02*", 0,
         [](const Rendered& r) { EXPECT_EQ(r.ink(), 100 * 100); }},
    });
}

// Objects apply in file order, and a clear object erases what lies beneath it without blocking
// what comes later.
TEST(GerberPolarity, ClearRemovesAndDarkAddsInOrder) {
    runCases({
        {"clear over dark, dark over clear",
         kInch + "%ADD10C,0.1*%%ADD11C,0.05*%%ADD12C,0.02*%D10*X0Y0D03*%LPC*%D11*D03*%LPD*%D12*D03*M02*", 0,
         [](const Rendered& r) {
             // The discs have radii of 0.05 dark, 0.025 clear and 0.01 dark. The three points fall
             // in the innermost disc, in the cleared ring at 0.015, and in the outer ring at 0.04.
             EXPECT_TRUE(r.inkAtInch(0, 0));
             EXPECT_FALSE(r.inkAtInch(0.015, 0));
             EXPECT_TRUE(r.inkAtInch(0.04, 0));
         }},
        {"clear only touches what is already drawn",
         kInch + "%ADD10C,0.05*%%LPC*%D10*X0Y0D03*%LPD*%X1000Y0D03*M02*", 0,
         [](const Rendered& r) {
             EXPECT_EQ(r.raster.width, 50); // the clear flash does not widen the picture
             EXPECT_TRUE(r.inkAtInch(0.1, 0));
         }},
        {"negative image (IPNEG, deprecated)",
         "%IPNEG*%" + kInch + "%ADD10C,0.05*%%ADD11C,0.01*%D10*X0Y0D03*X1000Y0D03*D11*X500Y0D03*M02*", 0,
         [](const Rendered& r) {
             // The negative swaps ink and background within the picture's extent, which the outer
             // flashes stretch to 0.025 above and below the axis. The flashes come out blank, and
             // the empty spot at (0.05, 0.02) is inked.
             EXPECT_FALSE(r.inkAtInch(0, 0));
             EXPECT_TRUE(r.inkAtInch(0.05, 0.02));
             EXPECT_FALSE(r.inkAtInch(0.05, 0));
         }},
    });
}

// Positions are mostly taken away from the origin, since primitives rotate about the macro origin
// and not about their own centre. An offset shape shows the difference: a circle at (0.1, 0)
// turned by 90 degrees must land at (0, 0.1).
TEST(GerberMacros, EveryPrimitive) {
    // Wraps a macro body in a file that flashes it once at the origin. The body has to bring the
    // asterisk after each of its primitives, because only the closing percent sign is added here.
    auto macro = [](const std::string& body, const std::string& params = "") {
        return kInch + "%AMM*" + body + "%\n%ADD10M" + (params.empty() ? "" : "," + params) +
               "*%D10*X0Y0D03*M02*";
    };
    runCases({
        {"circle, centre offset", macro("1,1,0.05,0.1,0*"), 0,
         [](const Rendered& r) {
             EXPECT_TRUE(r.inkAtInch(0.1, 0));
             EXPECT_FALSE(r.inkAtInch(0, 0));
             // The circle spans 0.075 to 0.125, so the raster starts 75 pixels right of the origin
             // and the offset is negative.
             EXPECT_EQ(r.raster.offsetX, -75);
         }},
        {"circle with rotation about the origin", macro("1,1,0.05,0.1,0,90*"), 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0, 0.1)); }},
        {"vector line 20", macro("20,1,0.02,0,0,0.2,0,0*"), 0,
         [](const Rendered& r) {
             // Measured through the middle of the line, at 2.54 mm or 0.1 inch. Round ends would
             // give 220 instead of 200.
             EXPECT_NEAR(r.runThrough(2.54, 0, true), 200, 1); // butt ends
             EXPECT_NEAR(r.runThrough(2.54, 0, false), 20, 1);
         }},
        {"vector line 2 (deprecated) rotated", macro("2,1,0.02,0,0,0.2,0,90*"), 0,
         [](const Rendered& r) {
             EXPECT_TRUE(r.inkAtInch(0, 0.1));
             EXPECT_NEAR(r.runThrough(0, 2.54, false), 200, 1);
         }},
        {"centre line 21 rotated", macro("21,1,0.2,0.02,0.1,0,90*"), 0,
         [](const Rendered& r) {
             // The rectangle is centred on (0.1, 0) before the turn. Rotation about the macro
             // origin moves the centre to (0, 0.1) and stands the long side upright.
             EXPECT_TRUE(r.inkAtInch(0, 0.1));
             EXPECT_NEAR(r.runThrough(0, 2.54, false), 200, 1);
         }},
        {"lower-left line 22 (deprecated)", macro("22,1,0.2,0.02,0,0,0*"), 0,
         [](const Rendered& r) {
             // The given point is the lower left corner, so the bar covers y from 0 to 0.02. A
             // centred bar would ink the point at -0.01 too.
             EXPECT_TRUE(r.inkAtInch(0.1, 0.01));
             EXPECT_FALSE(r.inkAtInch(0.1, -0.01));
         }},
        {"outline", macro("4,1,3,0,0,0.1,0,0,0.1,0,0,0*"), 0,
         [](const Rendered& r) {
             // The count of 3 leaves out the start point, so four points follow, the last closing
             // the contour. They form a right triangle with legs of 100 pixels and an area of
             // 5000. The point (0.07, 0.07) lies past the slanted edge x + y = 0.1.
             EXPECT_TRUE(r.inkAtInch(0.02, 0.02));
             EXPECT_FALSE(r.inkAtInch(0.07, 0.07));
             EXPECT_NEAR(r.ink(), 5000, 110);
         }},
        {"outline rotated", macro("4,1,3,0,0,0.1,0,0,0.1,0,0,180*"), 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(-0.02, -0.02)); }},
        {"polygon", macro("5,1,4,0,0,0.1,0*"), 0,
         [](const Rendered& r) {
             EXPECT_NEAR(r.runThrough(0, 0, true), 99, 1); // a diamond, sampled half a pixel off its axis
             // Inside the diamond |x| + |y| stays within 0.05; here the sum is 0.08. A square
             // standing on its side with the same width would cover this point.
             EXPECT_FALSE(r.inkAtInch(0.04, 0.04));
         }},
        {"moire", macro("6,0,0,0.2,0.02,0.02,3,0.005,0.3,0*"), 0,
         [](const Rendered& r) {
             // With a ring width and gap of 0.02, the first ring covers radii 0.08 to 0.1 and the
             // second 0.04 to 0.06. Rings and gaps are probed on the diagonal, where the cross
             // hair cannot hide them. The cross hair itself reaches 0.15.
             EXPECT_TRUE(r.inkAtInch(0.095, 0.002));            // on the cross hair
             EXPECT_TRUE(r.inkAtInch(0.09 * c45, 0.09 * c45));  // first ring
             EXPECT_FALSE(r.inkAtInch(0.07 * c45, 0.07 * c45)); // first gap
             EXPECT_TRUE(r.inkAtInch(0.05 * c45, 0.05 * c45));  // second ring
             EXPECT_TRUE(r.inkAtInch(0.145, 0));                // cross hair is longer than the rings
         }},
        {"thermal", macro("7,0,0,0.2,0.1,0.02,0*"), 0,
         [](const Rendered& r) {
             // The ring runs from radius 0.05 to 0.1 and is cut along both axes by gaps 0.02 wide.
             // Radius 0.075 is its middle: blank on an axis, ink on the diagonal.
             EXPECT_FALSE(r.inkAtInch(0, 0));
             EXPECT_FALSE(r.inkAtInch(0.075, 0)); // gap on the axis
             EXPECT_TRUE(r.inkAtInch(0.075 * c45, 0.075 * c45));
         }},
        {"thermal rotated", macro("7,0,0,0.2,0.1,0.02,45*"), 0,
         [](const Rendered& r) {
             // Turning by 45 degrees moves the gaps to the diagonals, so both results swap.
             EXPECT_TRUE(r.inkAtInch(0.075, 0));
             EXPECT_FALSE(r.inkAtInch(0.075 * c45, 0.075 * c45));
         }},
        {"exposure off makes a hole in the macro only",
         kInch + "%AMDONUT*1,1,0.1,0,0*1,0,0.05,0,0*%%ADD10R,0.2X0.01*%%ADD11DONUT*%D10*X0Y0D03*D11*D03*M02*",
         0,
         [](const Rendered& r) {
             // An exposure-off primitive erases within its own macro before the flash is applied.
             // The rectangle drawn earlier, 0.005 to each side of the axis, has to survive under
             // the hole of radius 0.025.
             EXPECT_TRUE(r.inkAtInch(0, 0));     // the rectangle below shows through the hole
             EXPECT_FALSE(r.inkAtInch(0, 0.02)); // the hole itself
             EXPECT_TRUE(r.inkAtInch(0, 0.04));  // the ring
         }},
        {"variables and arithmetic",
         kInch + "%AMV*$3=$1x2*$4=($2-0.01)/2*1,1,$3,-$4+$4x2,0*%%ADD10V,0.025X0.21*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) {
             // With $1 = 0.025 and $2 = 0.21, $3 becomes 0.05 and $4 becomes (0.21 - 0.01) / 2 =
             // 0.1. The centre is -0.1 + 0.1 * 2 = 0.1, which also needs the unary minus and the
             // precedence of x.
             EXPECT_NEAR(r.runThrough(2.54, 0, true), 50, 1);
             EXPECT_TRUE(r.inkAtInch(0.1, 0));
         }},
        {"comment primitive and OC8 macro",
         kInch + "%AMOC8*0 octagon*5,1,8,0,0,1.08239X$1,22.5*%%ADD10OC8,0.1*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) {
             // The factor 1.08239 is 1 / cos(22.5 degrees). It turns the wanted width across flats
             // into the vertex diameter, and the rotation of 22.5 brings flats onto both axes, so
             // each run is 100 pixels.
             EXPECT_NEAR(r.runThrough(0, 0, true), 100, 1);
             EXPECT_NEAR(r.runThrough(0, 0, false), 100, 1);
         }},
        {"macro in millimetres", "%FSLAX33Y33*%%MOMM*%%AMDOT*1,1,$1,0,0*%%ADD10DOT,2.54*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) { EXPECT_NEAR(r.runThrough(0, 0, true), 100, 1); }},
    });
}

// Transforms act on the aperture around its flash point, mirroring before rotating. For LMX with
// LR90 the point (0.02, 0.02) goes to (-0.02, 0.02) and then to (-0.02, -0.02); the other order
// would bring it back to where it started.
TEST(GerberBlocksAndRepeats, BlockAperturesStepRepeatAndTransforms) {
    runCases({
        {"block aperture flashed twice",
         kInch + "%ADD10C,0.02*%%ABD20*%D10*X0Y0D03*X1000Y0D03*%AB*%D20*X0Y0D03*X0Y1000D03*M02*", 0,
         [](const Rendered& r) {
             // The block holds dots at x = 0 and 0.1, and flashing it at y = 0 and 0.1 yields
             // four.
             EXPECT_TRUE(r.inkAtInch(0, 0));
             EXPECT_TRUE(r.inkAtInch(0.1, 0));
             EXPECT_TRUE(r.inkAtInch(0, 0.1));
             EXPECT_TRUE(r.inkAtInch(0.1, 0.1));
         }},
        {"block flashed with clear polarity swaps its polarities",
         kInch + "%ADD10C,0.1*%%ADD11C,0.02*%%ABD20*%D10*X0Y0D03*%LPC*%D11*D03*%LPD*%%AB*%"
                 "%ADD12R,0.3X0.3*%D12*X0Y0D03*%LPC*%D20*D03*M02*",
         0,
         [](const Rendered& r) {
             // The clear flash inverts each polarity in the block, applied over a square reaching
             // 0.15 from the centre. The disc of radius 0.05 erases, its dot of radius 0.01 inks
             // again, and the square beyond the disc is untouched.
             EXPECT_FALSE(r.inkAtInch(0.03, 0)); // block's dark disc cleared
             EXPECT_TRUE(r.inkAtInch(0, 0));     // block's clear dot becomes dark
             EXPECT_TRUE(r.inkAtInch(0.12, 0));
         }},
        {"nested block apertures",
         kInch +
             "%ADD10C,0.02*%%ABD20*%%ABD21*%D10*X0Y0D03*%AB*%D21*X0Y0D03*X1000Y0D03*%AB*%D20*X0Y2000D03*M02*",
         0,
         [](const Rendered& r) {
             // D21 is defined and used inside D20, so its dot appears twice per flash of D20. The
             // flash is away from the origin to show that defining a block draws nothing by
             // itself.
             EXPECT_TRUE(r.inkAtInch(0, 0.2));
             EXPECT_TRUE(r.inkAtInch(0.1, 0.2));
             EXPECT_FALSE(r.inkAtInch(0, 0));
         }},
        {"block rotated by LR", kInch + "%ADD10C,0.02*%%ABD20*%D10*X1000Y0D03*%AB*%%LR90*%D20*X0Y0D03*M02*",
         0,
         [](const Rendered& r) {
             // The content of the block turns about the flash point, so its dot moves from (0.1,
             // 0) to (0, 0.1).
             EXPECT_TRUE(r.inkAtInch(0, 0.1));
             EXPECT_FALSE(r.inkAtInch(0.1, 0));
         }},
        {"step and repeat 3 x 2", kInch + "%ADD10C,0.02*%%SRX3Y2I0.5J0.3*%D10*X0Y0D03*%SR*%M02*", 0,
         [](const Rendered& r) {
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 2; ++j)
                     EXPECT_TRUE(r.inkAtInch(0.5 * i, 0.3 * j)) << i << "," << j;
             // Six separate dots with a radius of 10 pixels, about 1885 pixels together, which
             // rules out extra copies.
             EXPECT_NEAR(r.ink(), 6 * std::numbers::pi * 100, 40);
         }},
        {"step and repeat closed by end of file", kInch + "%ADD10C,0.02*%%SRX2Y1I0.5J0*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.5, 0)); }},
        {"step and repeat copies one after the other",
         kInch + "%ADD10C,0.1*%%ADD11C,0.05*%%SRX2Y1I0.06J0*%D10*X0Y0D03*%LPC*%D11*D03*%LPD*%%SR*%M02*", 0,
         [](const Rendered& r) {
             // The copies sit 0.06 apart. The point at 0.02 is in the first hole (radius 0.025)
             // but 0.04 from the second centre, so the second disc (radius 0.05) fills it. Drawing
             // all discs first and all holes afterwards would leave it blank.
             EXPECT_FALSE(r.inkAtInch(0.06, 0)); // hole of the second copy
             EXPECT_TRUE(r.inkAtInch(0.02, 0));  // hole of the first copy filled by the second disc
         }},
        {"LR rotates a rectangle flash", kInch + "%ADD10R,0.1X0.02*%%LR90*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) {
             EXPECT_NEAR(r.runThrough(0, 0, false), 100, 1);
             EXPECT_NEAR(r.runThrough(0, 0, true), 20, 1);
         }},
        {"LM X mirrors an outline flash",
         kInch + "%AMT*4,1,3,0,0,0.1,0,0,0.1,0,0,0*%%ADD10T*%%LMX*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) {
             // Mirroring in X negates x and moves the triangle from the first quadrant to the
             // second.
             EXPECT_TRUE(r.inkAtInch(-0.02, 0.02));
             EXPECT_FALSE(r.inkAtInch(0.02, 0.02));
         }},
        {"LM Y mirrors", kInch + "%AMT*4,1,3,0,0,0.1,0,0,0.1,0,0,0*%%ADD10T*%%LMY*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.02, -0.02)); }},
        {"LM then LR", kInch + "%AMT*4,1,3,0,0,0.1,0,0,0.1,0,0,0*%%ADD10T*%%LMX*%%LR90*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(-0.02, -0.02)); }},
        {"LS scales flashes and lines", kInch + "%ADD10C,0.02*%%LS2*%D10*X0Y0D03*X2000Y0D02*X3000Y0D01*M02*",
         0,
         [](const Rendered& r) {
             // The scale applies to the aperture and not to the coordinates: 0.02 becomes 40
             // pixels wide, while the line still runs from 0.2 to 0.3 and is measured at 0.25.
             EXPECT_NEAR(r.runThrough(0, 0, true), 40, 1);
             EXPECT_NEAR(r.runThrough(25.4 * 0.25, 0, false), 40, 1);
         }},
        {"LR on a rectangle line", kInch + "%ADD10R,0.04X0.01*%%LR90*%D10*X0Y0D02*X2000Y0D01*M02*", 0,
         [](const Rendered& r) { EXPECT_NEAR(r.runThrough(2.54, 0, false), 40, 1); }},
        {"regions ignore LM, LR and LS",
         kInch + "%LR45*%%LS3*%G36*X0Y0D02*X1000Y0D01*Y1000D01*X0D01*Y0D01*G37*M02*", 0,
         [](const Rendered& r) { EXPECT_EQ(r.ink(), 10000); }},
    });
}

// These deprecated parameters stand at the top of the file and change the whole image, positions
// included, in contrast to LM, LR and LS. AS with AY and BX, for example, sends (0.1, 0.05) to
// (0.05, 0.1).
TEST(GerberDeprecated, ImageParameters) {
    runCases({
        {"MI mirrors A", "%MIA1B0*%" + kInch + "%ADD10C,0.01*%D10*X1000Y500D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(-0.1, 0.05)); }},
        {"OF offsets", "%OFA0.1B0.2*%" + kInch + "%ADD10C,0.01*%D10*X0Y0D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.1, 0.2)); }},
        {"SF scales", "%SFA2B2*%" + kInch + "%ADD10C,0.01*%D10*X1000Y0D03*M02*", 0,
         [](const Rendered& r) {
             // Both the position and the aperture double: 0.1 to 0.2 inch, and 10 to 20 pixels.
             EXPECT_TRUE(r.inkAtInch(0.2, 0));
             EXPECT_NEAR(r.runThrough(5.08, 0, true), 20, 1);
         }},
        {"AS swaps axes", "%ASAYBX*%" + kInch + "%ADD10C,0.01*%D10*X1000Y500D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.05, 0.1)); }},
        {"IR rotates", "%IR90*%" + kInch + "%ADD10C,0.01*%D10*X1000Y0D03*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0, 0.1)); }},
        {"G10 draws like G01", kInch + "%ADD10C,0.01*%D10*X0Y0D02*G10X1000Y0D01*M02*", 0,
         [](const Rendered& r) { EXPECT_TRUE(r.inkAtInch(0.05, 0)); }},
    });
}

// Code 3 marks input that cannot be read as valid Gerber, 5 a valid file that leaves no ink, and 6
// a picture or amount of work over a limit.
TEST(GerberErrors, ResultCodes) {
    std::string big = kInch + "%ADD10C,0.01*%D10*";
    // Steps of 10 units are one pixel each, so the 200 flashes overlap in a short row. It guards
    // against limits that refuse ordinary files with many objects.
    for (int i = 0; i < 200; ++i) {
        big += 'X';
        big += std::to_string(i * 10);
        big += "Y0D03*";
    }
    // The binary row gives its length, 13 characters plus 4 bytes, because a string built from the
    // bare literal would stop at the embedded zero. The stray coordinate is nearly a million
    // inches, close to a billion pixels in width.
    runCases({
        {"not a Gerber file", "Hello, this is a text file.\n", 3, nullptr},
        {"empty file", "", 3, nullptr},
        {"binary data", std::string("%FSLAX24Y24*%\x01\x02\x00\x05", 17), 3, nullptr},
        {"undefined aperture", kInch + "D11*X0Y0D03*M02*", 3, nullptr},
        {"operation before any aperture", kInch + "X0Y0D03*M02*", 3, nullptr},
        {"undefined macro", kInch + "%ADD10NOPE*%D10*X0Y0D03*M02*", 3, nullptr},
        {"bad format", "%FSLAX2*%%MOIN*%M02*", 3, nullptr},
        {"bad unit", "%FSLAX24Y24*%%MOFT*%M02*", 3, nullptr},
        {"unterminated extended command", kInch + "%ADD10C,0.01*", 3, nullptr},
        {"polygon with two vertices", kInch + "%ADD10P,0.1X2*%M02*", 3, nullptr},
        {"negative aperture size", kInch + "%ADD10C,-0.1*%M02*", 3, nullptr},
        {"macro syntax error", kInch + "%AMX*1,1,(0.1,0,0*%%ADD10X*%D10*X0Y0D03*M02*", 3, nullptr},
        {"macro division by zero", kInch + "%AMX*1,1,0.1/0,0,0*%%ADD10X*%D10*X0Y0D03*M02*", 3, nullptr},
        {"unknown macro primitive", kInch + "%AMX*9,1,0.1*%%ADD10X*%D10*X0Y0D03*M02*", 3, nullptr},
        {"garbage word", kInch + "%ADD10C,0.01*%D10*X0Y0Q7D03*M02*", 3, nullptr},
        {"nothing drawn", kInch + "%ADD10C,0.01*%M02*", 5, nullptr},
        {"only clear objects", kInch + "%ADD10C,0.01*%%LPC*%D10*X0Y0D03*M02*", 5, nullptr},
        {"stray coordinate far away", "%FSLAX66Y66*%%MOIN*%%ADD10C,0.01*%D10*X0Y0D03*X999999999999Y0D03*M02*",
         6, nullptr},
        {"step and repeat with too many copies", kInch + "%SRX100000Y100000I0.1J0.1*%M02*", 6, nullptr},
        {"many flashes are fine", big + "M02*", 0, nullptr},
    });
}

TEST(GerberErrors, MemoryLimitIsCheckedBeforeDrawing) {
    rastra::Limits small;
    // The 0.5 inch flash needs about 500 * 500 = 250000 pixels, far over this limit.
    small.maxPixels = 10000;
    const auto r = gerber(kInch + "%ADD10C,0.5*%D10*X0Y0D03*M02*", 1000, small);
    EXPECT_EQ(r.code, 6);
    // The refusal has to come before the raster gets its storage, not after.
    EXPECT_TRUE(r.raster.bits.empty());
}

TEST(GerberErrors, ErrorsCarryTheirLine) {
    const auto r = gerber(kInch + "%ADD10C,0.01*%\nD10*\nX0Y0D03*\nD11*\nX1000Y0D03*\nM02*\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.diag.line, 7);
    EXPECT_NE(r.diag.message.find("D11"), std::string::npos);
}

TEST(GerberMacroExpressions, Arithmetic) {
    struct E {
        const char* text;
        double value;
        bool ok;
    };
    // The index is the variable number, so entry 0 is a filler and $1, $2 and $3 are 1.5, 2 and
    // -3. A variable past the end, such as $9, counts as 0 and is not an error.
    const std::vector<double> vars{0, 1.5, 2, -3};
    for (const E& e : std::vector<E>{{"1+2x3", 7, true},
                                     {"(1+2)x3", 9, true},
                                     {"$1X$2", 3, true},
                                     {"-$3", 3, true},
                                     {"--2", 2, true},
                                     {"10/4-.5", 2, true},
                                     {"$9", 0, true},
                                     {"2x(3", 0, false},
                                     {"2+", 0, false},
                                     {"1/0", 0, false},
                                     {"abc", 0, false}}) {
        double v = 0;
        const bool ok = rastra::evalMacroExpression(e.text, vars, v);
        EXPECT_EQ(ok, e.ok) << e.text;
        // The value means something only after success; the failing rows carry a dummy 0 that is
        // not compared.
        if (ok) {
            EXPECT_DOUBLE_EQ(v, e.value) << e.text;
        }
    }
}

TEST(GerberOffsets, OriginIsTheTopLeftCornerOfPixelOffset) {
    // A 0.1 x 0.1 inch square from (0.2, 0.3) to (0.3, 0.4) at 100 DPI: columns 20..29, global rows -40..-31.
    const auto r = gerber(kInch + "G36*X2000Y3000D02*X3000Y3000D01*Y4000D01*X2000D01*Y3000D01*G37*M02*", 100);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.raster.width, 10);
    EXPECT_EQ(r.raster.height, 10);
    // Adding the offset to a global position gives the raster position: column 20 - 20 = 0, and
    // row -40 + 40 = 0. Rows grow downwards while Y grows upwards, which is why the global rows
    // are negative.
    EXPECT_EQ(r.raster.offsetX, -20);
    EXPECT_EQ(r.raster.offsetY, 40);
    EXPECT_EQ(r.ink(), 100);
}

TEST(GerberStrokes, LinesThinnerThanAPixelStayWhole) {
    // 0.5-pixel lines at 100 DPI lying between rows (and columns) of pixel centres: drawn one pixel wide,
    // unbroken, one pixel per column (row) of their length.
    const auto r = gerber(kInch + "%ADD10C,0.005*%D10*X0Y0D02*X10000Y0D01*X0Y200D02*X0Y10000D01*M02*", 100);
    ASSERT_EQ(r.code, 0);
    // The first line covers 1 inch, or 100 pixels. The second starts at 0.02 to stay clear of it,
    // and covers 98.
    EXPECT_NEAR(r.ink(), 100 + 98, 3);
    // The line reaches only a quarter pixel from the axis while the nearest pixel centres are half
    // a pixel away, so sampling centres alone would ink nothing. These two checks fix the side
    // chosen: the row above the X axis and the column left of the Y axis.
    EXPECT_TRUE(r.inkAtInch(0.5, 0.001));
    EXPECT_TRUE(r.inkAtInch(-0.001, 0.5));
    EXPECT_EQ(r.runThrough(25.4 * 0.5, 0.0254, false), 1);
}

TEST(GerberErrors, DrawingWorkIsBounded) {
    // Thousands of large flashes of a many-ring moire: refused before drawing when the work limit is low.
    std::string text = kInch + "%AMM*6,0,0,1,0.002,0.002,200,0.001,1,0*%%ADD10M*%D10*";
    // All flashes share one spot, so the picture stays about 100 pixels square and the pixel limit
    // plays no part. What piles up is the drawing of the many thin rings, again for each flash.
    for (int i = 0; i < 20; ++i)
        text += "X0Y0D03*";
    text += "M02*";
    rastra::Limits small;
    small.maxWork = 1000000;
    EXPECT_EQ(gerber(text, 100, small).code, 6);
    // The same text passes under the default limits, which shows that the lowered maxWork caused
    // the refusal.
    EXPECT_EQ(gerber(text, 100).code, 0);
}

// Zero-size apertures (%ADD10C,0*%) draw hairlines, as viewers show them: outlines, mounting-hole circles and
// dimension lines drawn with them stay visible one pixel wide, and their flashes ink one pixel.
TEST(GerberStrokes, ZeroSizeAperturesDrawOnePixelLinesAndDots) {
    const double in = 25.4;
    // Ink in the pixel of (x, y) inches or one of its eight neighbours.
    auto inkNear = [in](const Rendered& r, double x, double y) {
        int c = 0, w = 0;
        r.pixelOf(x * in, y * in, c, w);
        // A hairline may settle on either side of its ideal path, hence the one pixel of slack.
        // Neighbours beyond the raster are skipped, since points at the end of a line lie at its
        // edge.
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (c + i >= 0 && w + j >= 0 && c + i < r.raster.width && w + j < r.raster.height &&
                    r.raster.ink(c + i, w + j))
                    return true;
        return false;
    };
    runCases({
        {"line of a zero-size circle", kInch + "%ADD10C,0.0000*%D10*X0Y0D02*X1000Y0D01*M02*", 0,
         [&](const Rendered& r) {
             EXPECT_EQ(r.raster.height, 1);
             // Both end pixels count, so a length of 100 pixels inks 101.
             EXPECT_NEAR(r.ink(), 101, 1);
             EXPECT_EQ(r.runThrough(0.05 * in, 0.01, false), 1);
         }},
        {"diagonal line of a zero-size circle stays unbroken",
         kInch + "%ADD10C,0*%D10*X0Y0D02*X1000Y700D01*M02*", 0,
         [&](const Rendered& r) {
             // One sample per pixel column, with the last at the end point (0.1, 0.07).
             for (int k = 0; k <= 100; ++k)
                 EXPECT_TRUE(inkNear(r, 0.001 * k, 0.0007 * k)) << k;
             // A path that moves one pixel at a time, sideways or upwards, needs 100 + 70 + 1 =
             // 171 pixels. Two full pixels per column would be about 202, so the bound keeps the
             // line thin.
             EXPECT_LT(r.ink(), 180);
         }},
        {"line of a zero-size rectangle", kInch + "%ADD10R,0X0*%D10*X0Y0D02*X0Y1000D01*M02*", 0,
         [&](const Rendered& r) {
             EXPECT_EQ(r.raster.width, 1);
             EXPECT_NEAR(r.ink(), 101, 1);
         }},
        {"full circle of a zero-size circle (a mounting hole)",
         kInch + "%ADD10C,0*%D10*G75*X1000Y0D02*G03X1000Y0I-1000J0D01*M02*", 0,
         [&](const Rendered& r) {
             // 64 points over a full turn, about 10 pixels apart on a circumference of 628.
             for (int k = 0; k < 64; ++k) {
                 const double a = k * std::numbers::pi / 32;
                 EXPECT_TRUE(inkNear(r, 0.1 * std::cos(a), 0.1 * std::sin(a))) << k;
             }
             EXPECT_FALSE(r.inkAtInch(0, 0));
             EXPECT_NEAR(r.ink(), 2 * std::numbers::pi * 100, 60);
             EXPECT_NEAR(r.raster.width, 201, 1);
         }},
        {"flash of a zero-size circle", flashAt("C,0", "X1234Y5678"), 0,
         [](const Rendered& r) {
             // The point lies at 123.4 and 567.8 pixels, well inside one pixel. The next cases
             // move to exactly (100, 100), where four pixels meet, and still expect a single one:
             // neither none nor all four.
             EXPECT_EQ(r.ink(), 1);
             EXPECT_EQ(r.raster.width, 1);
             EXPECT_EQ(r.raster.height, 1);
             EXPECT_TRUE(r.inkAtInch(0.1234, 0.5678));
         }},
        {"flash of a zero-size circle on a pixel corner", flashAt("C,0", "X1000Y1000"), 0,
         [](const Rendered& r) { EXPECT_EQ(r.ink(), 1); }},
        {"flash of a zero-size rectangle", flashAt("R,0X0", "X1000Y1000"), 0,
         [](const Rendered& r) { EXPECT_EQ(r.ink(), 1); }},
        {"flash narrower than a pixel on a pixel corner", flashAt("C,0.0005", "X1000Y1000"), 0,
         [](const Rendered& r) { EXPECT_EQ(r.ink(), 1); }},
        {"zero-length line of a zero-size circle", kInch + "%ADD10C,0*%D10*X1000Y1000D02*D01*M02*", 0,
         [](const Rendered& r) { EXPECT_EQ(r.ink(), 1); }},
        {"zero-size flashes count for the extent", kInch + "%ADD10C,0*%D10*X0Y0D03*X3000Y2000D03*M02*", 0,
         [](const Rendered& r) {
             // The two dots are 300 columns and 200 rows apart, and counting both ends gives 301
             // by 201.
             EXPECT_EQ(r.ink(), 2);
             EXPECT_EQ(r.raster.width, 301);
             EXPECT_EQ(r.raster.height, 201);
         }},
        {"clear zero-size line cuts a pad",
         kInch + "%ADD10R,0.1X0.1*%%ADD11C,0*%D10*X0Y0D03*%LPC*%D11*X-1000Y0D02*X1000Y0D01*M02*", 0,
         [&](const Rendered& r) {
             // The line reaches past the pad on both sides, so it removes one complete row of 100
             // pixels.
             EXPECT_EQ(r.ink(), 100 * 100 - 100);
             // Half the pad is 50 rows. The run is 49 if the cut took the row above the axis and
             // 50 if it took the one below, and the tolerance accepts both.
             EXPECT_NEAR(r.runThrough(0, 0.02 * in, false), 49, 1); // from the cut to the pad's edge
         }},
    });
}

// The end code: M02 or M00 ends the file (what follows is not read); without one the file is drawn as far
// as it goes and flagged. A file that fails or draws nothing carries no warning, whatever its end.
TEST(GerberEnd, MissingEndCodeIsFlaggedBesideAPictureOnly) {
    // A file that is complete except for its end code; the rows add different endings to it.
    const std::string pad = kInch + "%ADD10C,0.01*%D10*X0Y0D03*";
    // Each row gives the text, the expected code and the expected warnings. Junk after M02 must
    // not raise an error, and an unfinished X10 at the end is dropped with the flag set, while the
    // pad before it is still drawn.
    rastratest::expectCodesAndWarnings(
        {
            {"M02", pad + "M02*", 0, 0},
            {"M00", pad + "M00*", 0, 0},
            {"M02 then junk", pad + "M02*junk after the end", 0, 0},
            {"no end", pad, 0, rastra::kWarnNoEndCode},
            {"cut inside a block", pad + "X10", 0, rastra::kWarnNoEndCode},
            {"nothing drawn, no end", kInch + "%ADD10C,0.01*%", 5, 0},
            {"error, no end", kInch + "D11*X0Y0D03*", 3, 0},
        },
        [](const std::string& text) { return gerber(text); });
}
