// The exported C functions of Rastra_x32, called as QOR calls them: result codes,
// argument checks, the bitmap they write, the offsets, the Excellon options, and drill maps stacked on
// their copper layers the way CenterAndAlignLayer does it.
#include "ImageCompare.h"
#include "TestPaths.h"
#include "rastra/rastra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using rastratest::Mono;

namespace {

class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("rastra_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name, const std::string& content) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string out(const std::string& name = "out.bmp") { return (dir_ / name).string(); }

    int gerber(const std::string& in, const std::string& outPath, double dpi, int32_t& ox, int32_t& oy) {
        ox = oy = -12345;
        return processGerber(dpi, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0, outPath.c_str(), in.c_str(), &ox, &oy);
    }
    int drill(const std::string& in, const std::string& outPath, double dpi, int32_t& holes, int32_t& ox,
              int32_t& oy, double border = 0, int invert = 0, int uniform = 0, double diameter = 0.5,
              int inMm = 1, int metric = 0) {
        holes = ox = oy = -12345;
        return processExcellon(dpi, metric, border, invert, 0.0, 1.0, 1.0, uniform, inMm, diameter,
                               outPath.c_str(), in.c_str(), &holes, &ox, &oy);
    }

    fs::path dir_;
};

const std::string kPad = "%FSLAX24Y24*%%MOIN*%%ADD10C,0.02*%D10*X10000Y10000D03*M02*";
const std::string kHit = "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX10000Y10000\nM30\n";

} // namespace

TEST_F(Exports, GerberWritesAn8BitGreyBottomUpBitmap) {
    int32_t ox = 0, oy = 0;
    const std::string o = out();
    ASSERT_EQ(gerber(file("a.gbr", kPad), o, 1000, ox, oy), RASTRA_OK);
    std::ifstream in(o, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(d.size(), 1078u);
    EXPECT_EQ(d[0], 'B');
    EXPECT_EQ(d[1], 'M');
    EXPECT_EQ(rastratest::le32(&d[2]), d.size());
    EXPECT_EQ(rastratest::le32(&d[10]), 1078u);
    EXPECT_EQ(rastratest::le32(&d[14]), 40u);
    EXPECT_EQ(static_cast<int32_t>(rastratest::le32(&d[18])), 20);
    EXPECT_EQ(static_cast<int32_t>(rastratest::le32(&d[22])), 20); // positive: bottom-up
    EXPECT_EQ(d[28], 8);
    EXPECT_EQ(rastratest::le32(&d[30]), 0u);
    EXPECT_EQ(rastratest::le32(&d[38]), 39370u); // 1000 DPI in pixels per metre
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(d[54 + 4 * i], i);
        EXPECT_EQ(d[54 + 4 * i + 1], i);
        EXPECT_EQ(d[54 + 4 * i + 2], i);
    }
    Mono m;
    std::vector<std::uint8_t> grey;
    ASSERT_TRUE(rastratest::readBmp8(o, m, &grey));
    for (std::uint8_t g : grey)
        EXPECT_TRUE(g == 0 || g == 255);
    EXPECT_EQ(grey[10 * 20 + 10], 0); // centre black
    EXPECT_EQ(grey[0], 255);          // corner outside the round pad white
    // The pad at (1, 1) inch: its centre is the corner of pixels at 1000 from the origin.
    EXPECT_EQ(ox, -990);
    EXPECT_EQ(oy, 1010);
}

TEST_F(Exports, OffsetsAreTheSameForGerberAndExcellon) {
    int32_t gx = 0, gy = 0, dx = 0, dy = 0, holes = 0;
    const std::string og = out("g.bmp"), od = out("d.bmp");
    ASSERT_EQ(gerber(file("a.gbr", kPad), og, 1200, gx, gy), RASTRA_OK);
    ASSERT_EQ(drill(file("a.drl", kHit), od, 1200, holes, dx, dy), RASTRA_OK);
    EXPECT_EQ(holes, 1);
    EXPECT_EQ(gx, dx);
    EXPECT_EQ(gy, dy);
    Mono a, b;
    ASSERT_TRUE(rastratest::readBmp8(og, a));
    ASSERT_TRUE(rastratest::readBmp8(od, b));
    EXPECT_EQ(a.w, b.w);
    EXPECT_EQ(a.h, b.h);
    EXPECT_EQ(a.px, b.px);
}

TEST_F(Exports, ResultCodes) {
    int32_t ox = 0, oy = 0, holes = 0;
    const std::string good = file("a.gbr", kPad), goodDrill = file("a.drl", kHit);
    // 2: cannot open
    EXPECT_EQ(gerber((dir_ / "missing.gbr").string(), out(), 1000, ox, oy), 2);
    EXPECT_EQ(drill((dir_ / "missing.drl").string(), out(), 1000, holes, ox, oy), 2);
    EXPECT_EQ(gerber(dir_.string(), out(), 1000, ox, oy), 2); // a folder
    // 3 and 9: cannot understand
    EXPECT_EQ(gerber(file("bad.gbr", "this is not a gerber file\n"), out(), 1000, ox, oy), 3);
    EXPECT_EQ(drill(file("bad.drl", "this is not a drill file\n"), out(), 1000, holes, ox, oy), 9);
    EXPECT_EQ(drill(good, out(), 1000, holes, ox, oy), 9); // a Gerber given as drill file
    // 5: nothing to draw
    EXPECT_EQ(gerber(file("empty.gbr", "%FSLAX24Y24*%%MOIN*%M02*"), out(), 1000, ox, oy), 5);
    EXPECT_EQ(drill(file("empty.drl", "M48\nINCH\n%\nM30\n"), out(), 1000, holes, ox, oy), 5);
    // 6: a stray coordinate would make a huge picture; nothing is allocated for it
    EXPECT_EQ(gerber(file("stray.gbr", "%FSLAX46Y46*%%MOIN*%%ADD10C,0.01*%D10*X0Y0D03*X9999000000Y0D03*M02*"),
                     out(), 2400, ox, oy),
              6);
    EXPECT_EQ(drill(file("stray.drl", "M48\nINCH\nT1C0.01\n%\nT1\nX0Y0\nX99999.Y0\nM30\n"), out(), 2400,
                    holes, ox, oy),
              6);
    // 7: output cannot be written
    EXPECT_EQ(gerber(good, (dir_ / "no" / "such" / "dir.bmp").string(), 1000, ox, oy), 7);
    EXPECT_EQ(drill(goodDrill, (dir_ / "no" / "dir.bmp").string(), 1000, holes, ox, oy), 7);
    EXPECT_EQ(gerber(good, dir_.string(), 1000, ox, oy), 7); // a folder
    // Results are left at 0 on failure.
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    EXPECT_EQ(holes, 0);
    // 0
    EXPECT_EQ(gerber(good, out(), 1000, ox, oy), 0);
    EXPECT_EQ(drill(goodDrill, out(), 1000, holes, ox, oy), 0);
}

TEST_F(Exports, BadArgumentsGive4) {
    const std::string in = file("a.gbr", kPad), inDrill = file("a.drl", kHit), o = out();
    int32_t ox = 0, oy = 0, holes = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double dpi : {0.0, -100.0, nan, inf, 0.5, 200000.0})
        EXPECT_EQ(processGerber(dpi, 0, 0, 0, 0, 0, 0, 0, 1, 1, o.c_str(), in.c_str(), &ox, &oy), 4) << dpi;
    for (int k = 0; k < 7; ++k) {
        int32_t w[7] = {0, 0, 0, 0, 0, 0, 0};
        w[k] = 1;
        EXPECT_EQ(processGerber(1000, w[0], w[1], w[2], w[3], w[4], w[5], w[6], 1, 1, o.c_str(), in.c_str(),
                                &ox, &oy),
                  4)
            << k;
    }
    for (double s : {0.0, -1.0, nan, 1e6})
        EXPECT_EQ(processGerber(1000, 0, 0, 0, 0, 0, 0, 0, s, 1, o.c_str(), in.c_str(), &ox, &oy), 4) << s;
    EXPECT_EQ(processGerber(1000, 0, 0, 0, 0, 0, 0, 0, 1, 1, nullptr, in.c_str(), &ox, &oy), 4);
    EXPECT_EQ(processGerber(1000, 0, 0, 0, 0, 0, 0, 0, 1, 1, o.c_str(), nullptr, &ox, &oy), 4);
    EXPECT_EQ(processGerber(1000, 0, 0, 0, 0, 0, 0, 0, 1, 1, o.c_str(), "", &ox, &oy), 4);
    EXPECT_EQ(processGerber(1000, 0, 0, 0, 0, 0, 0, 0, 1, 1, o.c_str(), in.c_str(), nullptr, &oy), 4);
    EXPECT_EQ(processGerber(1000, 0, 0, 0, 0, 0, 0, 0, 1, 1, o.c_str(), in.c_str(), &ox, nullptr), 4);

    auto ex = [&](double dpi, double border, double allowance, int uniform, double diameter, int inMm,
                  int32_t* h) {
        return processExcellon(dpi, 0, border, 0, allowance, 1, 1, uniform, inMm, diameter, o.c_str(),
                               inDrill.c_str(), h, &ox, &oy);
    };
    EXPECT_EQ(ex(0, 0, 0, 0, 0.5, 1, &holes), 4);
    EXPECT_EQ(ex(1000, -1, 0, 0, 0.5, 1, &holes), 4);
    EXPECT_EQ(ex(1000, nan, 0, 0, 0.5, 1, &holes), 4);
    EXPECT_EQ(ex(1000, 1e9, 0, 0, 0.5, 1, &holes), 4);
    EXPECT_EQ(ex(1000, 0, nan, 0, 0.5, 1, &holes), 4);
    EXPECT_EQ(ex(1000, 0, 0, 1, 0.0, 1, &holes), 4); // uniform diameter must be positive
    EXPECT_EQ(ex(1000, 0, 0, 1, -2.0, 1, &holes), 4);
    EXPECT_EQ(ex(1000, 0, 0, 1, 100.0, 0, &holes), 4); // 100 inches is more than 1000 mm
    EXPECT_EQ(ex(1000, 0, 0, 0, 0.0, 1, &holes), 0);   // ignored while the uniform flag is off
    EXPECT_EQ(ex(1000, 0, 0, 0, 0.5, 1, nullptr), 4);
}

TEST_F(Exports, ExcellonOptions) {
    const std::string in = file("a.drl", "M48\nINCH,TZ\nT1C0.02\nT2C0.04\n%\nT1\nX0Y0\nT2\nX1000Y0\nM30\n");
    int32_t holes = 0, ox = 0, oy = 0;
    Mono plain, m;
    std::vector<std::uint8_t> grey;
    ASSERT_EQ(drill(in, out("plain.bmp"), 1000, holes, ox, oy), 0);
    ASSERT_TRUE(rastratest::readBmp8(out("plain.bmp"), plain));
    EXPECT_EQ(holes, 2);
    EXPECT_EQ(plain.w, 130); // from -10 to 120 mil
    const int32_t plainX = ox, plainY = oy;

    // Border margin: the picture grows on every side and the offsets follow.
    ASSERT_EQ(drill(in, out("border.bmp"), 1000, holes, ox, oy, 10.4), 0);
    ASSERT_TRUE(rastratest::readBmp8(out("border.bmp"), m, &grey));
    EXPECT_EQ(m.w, plain.w + 20);
    EXPECT_EQ(m.h, plain.h + 20);
    EXPECT_EQ(ox, plainX + 10);
    EXPECT_EQ(oy, plainY + 10);
    EXPECT_EQ(grey[0], 255);

    // Negative: holes white on black, the border black.
    ASSERT_EQ(drill(in, out("neg.bmp"), 1000, holes, ox, oy, 10, 1), 0);
    ASSERT_TRUE(rastratest::readBmp8(out("neg.bmp"), m, &grey));
    EXPECT_EQ(grey[0], 0);
    EXPECT_EQ(grey[std::size_t(ox) + std::size_t(oy) * m.w], 255); // the pixel at the first hole's centre

    // Uniform diameter in millimetres and in inches.
    ASSERT_EQ(drill(in, out("u.bmp"), 1000, holes, ox, oy, 0, 0, 1, 0.254, 1), 0);
    ASSERT_TRUE(rastratest::readBmp8(out("u.bmp"), m));
    EXPECT_EQ(m.w, 110); // two 10-mil holes 100 mil apart
    ASSERT_EQ(drill(in, out("ui.bmp"), 1000, holes, ox, oy, 0, 0, 1, 0.03, 0), 0);
    ASSERT_TRUE(rastratest::readBmp8(out("ui.bmp"), m));
    EXPECT_EQ(m.w, 130);

    // The metric flag names the units of a file that gives none.
    const std::string bare = file("b.drl", "M48\nT1C1.0\n%\nT1\nX0Y0\nM30\n");
    ASSERT_EQ(drill(bare, out("in.bmp"), 254, holes, ox, oy, 0, 0, 0, 0.5, 1, 0), 0);
    ASSERT_TRUE(rastratest::readBmp8(out("in.bmp"), m));
    EXPECT_EQ(m.w, 254);
    ASSERT_EQ(drill(bare, out("mm.bmp"), 254, holes, ox, oy, 0, 0, 0, 0.5, 1, 1), 0);
    ASSERT_TRUE(rastratest::readBmp8(out("mm.bmp"), m));
    EXPECT_EQ(m.w, 10);
}

TEST_F(Exports, ScaleArguments) {
    int32_t ox = 0, oy = 0;
    const std::string in = file("a.gbr", kPad), o = out();
    ASSERT_EQ(processGerber(1000, 0, 0, 0, 0, 0, 0, 0, 2.0, 1.0, o.c_str(), in.c_str(), &ox, &oy), 0);
    Mono m;
    ASSERT_TRUE(rastratest::readBmp8(o, m));
    EXPECT_EQ(m.w, 40);
    EXPECT_EQ(m.h, 20);
    EXPECT_EQ(ox, -1980);
}

// Drill maps of the fixture boards, placed on their copper layers with the offsets as CenterAndAlignLayer
// does (layer X = base X - (offset - base offset)): every plated hole sits on its pad, with copper all
// round its edge. Mounting holes are unplated and have no copper, hence the shares below 1; the same map
// placed 0.7 mm off loses most of its holes.
TEST_F(Exports, DrillMapsLandOnTheirPads) {
    struct Board {
        const char* copper;
        const char* drill;
        double minOnCopper;
    };
    const std::vector<Board> boards = {
        {"gerber/boards/arduino-uno/arduino-uno.cmp", "gerber/boards/arduino-uno/arduino-uno.drd", 0.97},
        {"gerber/boards/clockblock/clockblock-F_Cu.gbr", "gerber/boards/clockblock/clockblock.drl", 0.97},
        {"gerber/boards/core/core.GTL", "gerber/boards/core/core.TXT", 0.97},
        // Two unplated holes of the USB shell, and two shell holes in obround pads narrower than the ring
        // test.
        {"gerber/boards/usbvil/pic18f14k50.gtl", "gerber/boards/usbvil/pic18f14k50.txt", 0.85},
    };
    for (const Board& b : boards) {
        SCOPED_TRACE(b.copper);
        int32_t cx = 0, cy = 0, dx = 0, dy = 0, holes = 0;
        ASSERT_EQ(gerber(qortest::fixture(b.copper), out("c.bmp"), 600, cx, cy), 0);
        ASSERT_EQ(drill(qortest::fixture(b.drill), out("d.bmp"), 600, holes, dx, dy), 0);
        Mono copper, holesMap;
        ASSERT_TRUE(rastratest::readBmp8(out("c.bmp"), copper));
        ASSERT_TRUE(rastratest::readBmp8(out("d.bmp"), holesMap));
        // CenterAndAlignLayer with the copper as base at (0, 0): X = 0 - (dx - cx).
        const int px = -(dx - cx), py = -(dy - cy);
        // Every separate hole: its centre (mean of its pixels) on copper?
        std::vector<std::uint8_t> seen(holesMap.px.size(), 0);
        int components = 0, onCopper = 0, shiftedOnCopper = 0;
        for (int y0 = 0; y0 < holesMap.h; ++y0)
            for (int x0 = 0; x0 < holesMap.w; ++x0) {
                const std::size_t i0 = std::size_t(y0) * holesMap.w + x0;
                if (!holesMap.px[i0] || seen[i0])
                    continue;
                long long sx = 0, sy = 0, n = 0;
                std::vector<std::pair<int, int>> stack{{x0, y0}};
                seen[i0] = 1;
                while (!stack.empty()) {
                    const auto [x, y] = stack.back();
                    stack.pop_back();
                    sx += x;
                    sy += y;
                    ++n;
                    for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}}) {
                        if (!holesMap.at(nx, ny) || seen[std::size_t(ny) * holesMap.w + nx])
                            continue;
                        seen[std::size_t(ny) * holesMap.w + nx] = 1;
                        stack.emplace_back(nx, ny);
                    }
                }
                const int mx = static_cast<int>(sx / n), my = static_cast<int>(sy / n);
                // The hole's radius from its area; copper all round its edge means it sits on its pad.
                const double r = std::sqrt(double(n) / 3.14159265358979) + 1.0;
                auto ringOnCopper = [&](int ox, int oy) {
                    for (int k = 0; k < 8; ++k) {
                        const double a = k * 3.14159265358979 / 4;
                        const int x = mx + px + ox + static_cast<int>(std::lround(r * std::cos(a)));
                        const int y = my + py + oy + static_cast<int>(std::lround(r * std::sin(a)));
                        if (!copper.at(x, y))
                            return 0;
                    }
                    return copper.at(mx + px + ox, my + py + oy) ? 1 : 0;
                };
                ++components;
                onCopper += ringOnCopper(0, 0);
                shiftedOnCopper += ringOnCopper(12, 12); // 0.7 mm off
            }
        EXPECT_GE(holes, components);
        ASSERT_GT(components, 10);
        EXPECT_GE(double(onCopper) / components, b.minOnCopper) << onCopper << " of " << components;
        EXPECT_LT(shiftedOnCopper, onCopper * 3 / 4)
            << shiftedOnCopper << " of " << components << " when misplaced";
    }
}

// An outline drawn only with a zero-size aperture (as many CAD programs write board outlines and
// mounting-hole circles) beside the copper layer of the same board: both render, the outline as unbroken
// one-pixel lines around the whole board, and stacked with their offsets the copper lies inside it, its
// pads and track clear of the outline's lines.
TEST_F(Exports, ZeroSizeOutlineStacksOnItsCopperLayer) {
    const double dpi = 1000, s = dpi / 25.4;
    const std::string dir = std::string(RASTRA_OWN_FIXTURES) + "/zero-size-outline/";
    int32_t ox = 0, oy = 0, cx = 0, cy = 0;
    ASSERT_EQ(gerber(dir + "outline.gko", out("o.bmp"), dpi, ox, oy), RASTRA_OK);
    ASSERT_EQ(gerber(dir + "copper.gtl", out("c.bmp"), dpi, cx, cy), RASTRA_OK);
    Mono outline, copper;
    ASSERT_TRUE(rastratest::readBmp8(out("o.bmp"), outline));
    ASSERT_TRUE(rastratest::readBmp8(out("c.bmp"), copper));

    // The picture spans the whole 40 x 25 mm board, origin at its lower left corner.
    EXPECT_NEAR(outline.w, 40 * s, 2);
    EXPECT_NEAR(outline.h, 25 * s, 2);
    EXPECT_NEAR(ox, 0, 1);
    EXPECT_NEAR(oy, 25 * s, 1);
    // Pixel of the file point (x, y) in millimetres, in a picture with origin offsets (px, py).
    auto col = [&](double x, int32_t px) { return static_cast<int>(std::floor(x * s)) + px; };
    auto row = [&](double y, int32_t py) { return static_cast<int>(std::floor(-y * s)) + py; };
    auto inkNear = [](const Mono& m, int x, int y) {
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (m.at(x + i, y + j))
                    return true;
        return false;
    };
    // Unbroken edges: one pixel of ink in every column (row) along each side, none beside it.
    for (double x = 1; x < 39; x += 25.4 / dpi) {
        const int c = col(x, ox);
        for (const double y : {0.0, 25.0}) {
            SCOPED_TRACE("edge y = " + std::to_string(y) + " at x = " + std::to_string(x));
            int n = 0;
            for (int r = row(y, oy) - 3; r <= row(y, oy) + 3; ++r)
                n += outline.at(c, r);
            EXPECT_EQ(n, 1);
        }
    }
    for (double y = 1; y < 24; y += 25.4 / dpi) {
        const int r = row(y, oy);
        for (const double x : {0.0, 40.0}) {
            int n = 0;
            for (int c = col(x, ox) - 3; c <= col(x, ox) + 3; ++c)
                n += outline.at(c, r);
            EXPECT_EQ(n, 1) << "edge x = " << x << " at y = " << y;
        }
    }
    // The mounting-hole circles (radius 1.5 mm): ink all round, none at the centre.
    for (const auto& [hx, hy] : {std::pair{3.5, 3.5}, std::pair{36.5, 21.5}})
        for (int k = 0; k < 16; ++k) {
            const double a = k * 3.14159265358979 / 8;
            EXPECT_TRUE(inkNear(outline, col(hx + 1.5 * std::cos(a), ox), row(hy + 1.5 * std::sin(a), oy)))
                << "hole at " << hx << ", " << hy << ", angle step " << k;
            EXPECT_FALSE(outline.at(col(hx, ox), row(hy, oy)));
        }

    // Stacked as CenterAndAlignLayer does, with the outline as base: the copper picture lies inside the
    // outline's, its pads where the file puts them, and no copper touches the outline's lines.
    const int px = -(cx - ox), py = -(cy - oy);
    EXPECT_GT(px, 0);
    EXPECT_GT(py, 0);
    EXPECT_LT(px + copper.w, outline.w);
    EXPECT_LT(py + copper.h, outline.h);
    EXPECT_TRUE(copper.at(col(10, ox) - px, row(10, oy) - py));
    EXPECT_TRUE(copper.at(col(30, ox) - px, row(15, oy) - py));
    for (int y = 0; y < copper.h; ++y)
        for (int x = 0; x < copper.w; ++x)
            if (copper.at(x, y)) {
                ASSERT_FALSE(outline.at(x + px, y + py)) << "copper on the outline at " << x << ", " << y;
            }
}

// A file without its end code is drawn as far as it goes (result 0, as processGerber and
// processExcellon always gave) and the Ex functions say so with RASTRA_WARN_NO_END_CODE.
TEST_F(Exports, MissingEndCodeIsAWarningBesideSuccess) {
    struct Case {
        const char* name;
        bool gerber;
        std::string text;
        int32_t warnings;
    } cases[] = {
        {"gerber M02", true, kPad, 0},
        {"gerber M00", true, "%FSLAX24Y24*%%MOIN*%%ADD10C,0.02*%D10*X10000Y10000D03*M00*", 0},
        {"gerber without end", true, "%FSLAX24Y24*%%MOIN*%%ADD10C,0.02*%D10*X10000Y10000D03*\n",
         RASTRA_WARN_NO_END_CODE},
        {"gerber cut in a block", true, "%FSLAX24Y24*%%MOIN*%%ADD10C,0.02*%D10*X10000Y10000D03*X2000",
         RASTRA_WARN_NO_END_CODE},
        {"gerber M02 before junk", true, kPad + "\nanything after the end", 0},
        {"excellon M30", false, kHit, 0},
        {"excellon M00", false, "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX10000Y10000\nM00\n", 0},
        {"excellon without end", false, "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX10000Y10000\n",
         RASTRA_WARN_NO_END_CODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = file("in", c.text), o = out();
        int32_t ox = -1, oy = -1, holes = -1, warnings = -1;
        const int32_t code = c.gerber ? processGerberEx(1000, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0, o.c_str(),
                                                        in.c_str(), &ox, &oy, &warnings)
                                      : processExcellonEx(1000, 0, 0, 0, 0.0, 1.0, 1.0, 0, 1, 0.5, o.c_str(),
                                                          in.c_str(), &holes, &ox, &oy, &warnings);
        ASSERT_EQ(code, RASTRA_OK);
        EXPECT_EQ(warnings, c.warnings);
        // The plain functions give the same result and the same picture; a null warnings pointer is fine.
        Mono withWarnings, plain;
        ASSERT_TRUE(rastratest::readBmp8(o, withWarnings));
        int32_t px = -1, py = -1;
        ASSERT_EQ(c.gerber ? gerber(in, o, 1000, px, py) : drill(in, o, 1000, holes, px, py), RASTRA_OK);
        ASSERT_TRUE(rastratest::readBmp8(o, plain));
        EXPECT_EQ(withWarnings.px, plain.px);
        EXPECT_EQ(px, ox);
        EXPECT_EQ(py, oy);
        EXPECT_EQ(c.gerber ? processGerberEx(1000, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0, o.c_str(), in.c_str(), &ox,
                                             &oy, nullptr)
                           : processExcellonEx(1000, 0, 0, 0, 0.0, 1.0, 1.0, 0, 1, 0.5, o.c_str(), in.c_str(),
                                               &holes, &ox, &oy, nullptr),
                  RASTRA_OK);
    }
    // A failure leaves the warnings at 0, as it leaves the offsets.
    int32_t ox = -1, oy = -1, holes = -1, warnings = -1;
    const std::string bad = file("bad.gbr", "this is not a gerber file\n"), o = out();
    EXPECT_EQ(
        processGerberEx(1000, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0, o.c_str(), bad.c_str(), &ox, &oy, &warnings),
        RASTRA_GERBER_ERROR);
    EXPECT_EQ(warnings, 0);
    warnings = -1;
    EXPECT_EQ(processExcellonEx(0.5, 0, 0, 0, 0.0, 1.0, 1.0, 0, 1, 0.5, o.c_str(), bad.c_str(), &holes, &ox,
                                &oy, &warnings),
              RASTRA_BAD_ARGUMENTS);
    EXPECT_EQ(warnings, 0);
}

// A real copper layer cut in half at a line break: half of the board is drawn, with the warning; the
// whole file draws everything without it.
TEST_F(Exports, RealBoardCutInHalfDrawsItsFirstHalf) {
    std::ifstream f(qortest::fixture("gerber/boards/arduino-uno/arduino-uno.cmp"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 1000u);
    const std::string half = whole.substr(0, whole.rfind('\n', whole.size() / 2) + 1);
    auto black = [](const Mono& m) { return std::count(m.px.begin(), m.px.end(), 1); };
    Mono pictures[2];
    int32_t warnings[2] = {-1, -1};
    const std::string inputs[2] = {file("whole.cmp", whole), file("half.cmp", half)};
    for (int i = 0; i < 2; ++i) {
        int32_t ox = 0, oy = 0;
        const std::string o = out();
        ASSERT_EQ(processGerberEx(300, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0, o.c_str(), inputs[i].c_str(), &ox, &oy,
                                  &warnings[i]),
                  RASTRA_OK);
        ASSERT_TRUE(rastratest::readBmp8(o, pictures[i]));
    }
    EXPECT_EQ(warnings[0], 0);
    EXPECT_EQ(warnings[1], RASTRA_WARN_NO_END_CODE);
    EXPECT_GT(black(pictures[1]), black(pictures[0]) / 5);
    EXPECT_LT(black(pictures[1]), black(pictures[0]) * 9 / 10);
}

namespace {

// A caller's buffer for the ToBuffer exports: rows padded past the width, the sizes it was asked for,
// and an optional refusal.
struct TBuffer {
    std::vector<unsigned char> bytes;
    int64_t stride = 0;
    int calls = 0, width = 0, height = 0;
    bool refuse = false;
    bool mono = false;   // one bit a pixel: (width + 7) / 8 bytes a row
    bool direct = false; // with mono: rows of whole 64-bit words, which the library draws in
    int64_t shortBy = 0; // rows this much shorter than the picture needs

    int64_t RowBytes() const { return mono ? (width + 7) / 8 : width; }
    static unsigned char* Give(void* context, int32_t w, int32_t h, int64_t* rowBytes) {
        auto* b = static_cast<TBuffer*>(context);
        ++b->calls;
        b->width = w;
        b->height = h;
        if (b->refuse)
            return nullptr;
        b->stride = b->direct ? (w + 63) / 64 * 8 : b->RowBytes() + 13 - b->shortBy; // need not be packed
        b->bytes.assign(static_cast<std::size_t>(b->stride) * static_cast<std::size_t>(h), 77);
        *rowBytes = b->stride;
        return b->bytes.data();
    }
    // The rows top first, without the padding; the padding must be left as it was.
    std::vector<std::uint8_t> Pixels() const {
        std::vector<std::uint8_t> px;
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = bytes.data() + static_cast<std::size_t>(y) * stride;
            px.insert(px.end(), row, row + width);
            EXPECT_EQ(row[width], 77) << "padding of row " << y;
        }
        return px;
    }
    // The one-bit rows unpacked to 0 and 255; the bits past the width must be 0 and the padding left
    // as it was.
    std::vector<std::uint8_t> MonoPixels() const {
        std::vector<std::uint8_t> px;
        const int64_t n = RowBytes();
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = bytes.data() + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x)
                px.push_back(((row[x / 8] << (x % 8)) & 0x80) ? 255 : 0);
            EXPECT_EQ(row[n - 1] & (0xFF >> (width % 8 ? width % 8 : 8)), 0)
                << "bits past the width, row " << y << " of width " << width;
            if (!direct) {
                EXPECT_EQ(row[n], 77) << "padding of row " << y;
            }
        }
        return px;
    }
};

} // namespace

// The pictures handed over in memory are the bitmaps' pixels, top row first (the file's rows are
// bottom-up), with the same offsets, hole count and polarity; a refused buffer gives 6 and draws nothing.
TEST_F(Exports, PicturesInMemoryAreTheBitmapsPixelsTopRowFirst) {
    const std::string board = "%FSLAX24Y24*%%MOIN*%%ADD10C,0.02*%%ADD11R,0.05X0.01*%D10*X10000Y10000D03*"
                              "D11*X10300Y10100D03*M02*";
    const std::string gbr = file("a.gbr", board), drl = file("a.drl", kHit);
    int32_t ox = 0, oy = 0, bx = 0, by = 0, warnings = -1, holes = 0, bholes = 0;
    ASSERT_EQ(gerber(gbr, out("g.bmp"), 1000, ox, oy), RASTRA_OK);
    std::vector<std::uint8_t> fileGrey;
    Mono m;
    ASSERT_TRUE(rastratest::readBmp8(out("g.bmp"), m, &fileGrey));
    TBuffer g;
    ASSERT_EQ(processGerberToBuffer(1000, 1.0, 1.0, gbr.c_str(), &TBuffer::Give, &g, &bx, &by, &warnings),
              RASTRA_OK);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.width, m.w);
    EXPECT_EQ(g.height, m.h);
    EXPECT_EQ(g.Pixels(), fileGrey);
    EXPECT_EQ(bx, ox);
    EXPECT_EQ(by, oy);
    EXPECT_EQ(warnings, 0);

    for (int invert : {0, 1}) {
        ASSERT_EQ(drill(drl, out("d.bmp"), 1200, holes, ox, oy, 3, invert), RASTRA_OK);
        ASSERT_TRUE(rastratest::readBmp8(out("d.bmp"), m, &fileGrey));
        TBuffer d;
        ASSERT_EQ(processExcellonToBuffer(1200, 0, 3, invert, 0.0, 1.0, 1.0, 0, 1, 0.5, drl.c_str(),
                                          &TBuffer::Give, &d, &bholes, &bx, &by, nullptr),
                  RASTRA_OK);
        EXPECT_EQ(d.Pixels(), fileGrey) << "invert " << invert;
        EXPECT_EQ(bholes, holes);
        EXPECT_EQ(bx, ox);
        EXPECT_EQ(by, oy);
    }

    TBuffer refused;
    refused.refuse = true;
    bx = by = -5;
    EXPECT_EQ(processGerberToBuffer(1000, 1.0, 1.0, gbr.c_str(), &TBuffer::Give, &refused, &bx, &by, nullptr),
              RASTRA_MEMORY_LIMIT);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(refused.width, g.width);
    EXPECT_EQ(bx, 0); // results are written on success only
    // No buffer function, a file that draws nothing, a file that is not there: no buffer asked for.
    TBuffer none;
    EXPECT_EQ(processGerberToBuffer(1000, 1.0, 1.0, gbr.c_str(), nullptr, &none, &bx, &by, nullptr),
              RASTRA_BAD_ARGUMENTS);
    EXPECT_EQ(processGerberToBuffer(1000, 1.0, 1.0, file("e.gbr", "%FSLAX24Y24*%%MOIN*%M02*").c_str(),
                                    &TBuffer::Give, &none, &bx, &by, nullptr),
              RASTRA_NO_IMAGE);
    EXPECT_EQ(processGerberToBuffer(1000, 1.0, 1.0, out("missing.gbr").c_str(), &TBuffer::Give, &none, &bx,
                                    &by, nullptr),
              RASTRA_CANNOT_OPEN);
    EXPECT_EQ(none.calls, 0);
}

// The one-bit pictures are the 8-bit ones bit for bit, leftmost pixel in the high bit, 1 for 255: at
// widths of every phase of a byte and of a 64-bit word, for a negative image (whose canvas starts inked
// past the width too) and for drill maps either way round, packed into the caller's rows or drawn in
// them directly. A row shorter than the packed width is refused like a refused buffer.
TEST_F(Exports, OneBitPicturesInMemoryAreTheEightBitOnesPacked) {
    const struct {
        const char* what;
        std::string text;
    } boards[] = {
        {"pad", kPad},
        {"negative", "%FSLAX24Y24*%%MOIN*%%IPNEG*%%ADD10C,0.02*%D10*X10000Y10000D03*X10450Y10000D03*M02*"},
    };
    for (const auto& b : boards) {
        const std::string gbr = file("m.gbr", b.text);
        // 1000 DPI: the pad is 20 px wide; other resolutions give widths of every phase.
        for (double dpi :
             {50.0, 400.0, 1000.0, 1050.0, 1100.0, 1150.0, 1200.0, 1250.0, 1300.0, 1350.0, 3200.0, 3250.0}) {
            TBuffer grey;
            int32_t gx = 0, gy = 0, gw = -1;
            ASSERT_EQ(processGerberToBuffer(dpi, 1.0, 1.0, gbr.c_str(), &TBuffer::Give, &grey, &gx, &gy, &gw),
                      RASTRA_OK);
            for (bool direct : {false, true}) {
                TBuffer mono;
                mono.mono = true;
                mono.direct = direct;
                int32_t mx = 0, my = 0, mw = -1;
                ASSERT_EQ(processGerberToMonoBuffer(dpi, 1.0, 1.0, gbr.c_str(), &TBuffer::Give, &mono, &mx,
                                                    &my, &mw),
                          RASTRA_OK);
                EXPECT_EQ(mono.calls, 1);
                EXPECT_EQ(mono.width, grey.width);
                EXPECT_EQ(mono.height, grey.height);
                EXPECT_EQ(mono.MonoPixels(), grey.Pixels())
                    << b.what << " at " << dpi << " DPI, drawn in directly: " << direct;
                EXPECT_EQ(std::make_tuple(mx, my, mw), std::make_tuple(gx, gy, gw));
            }
        }
    }
    const std::string drl = file("m.drl", kHit);
    for (int invert : {0, 1, 2}) { // 2: inverted, drawn in directly
        TBuffer grey, mono;
        mono.mono = true;
        mono.direct = invert == 2;
        int32_t gh = 0, gx = 0, gy = 0, mh = 0, mx = 0, my = 0;
        ASSERT_EQ(processExcellonToBuffer(1200, 0, 3, invert > 0, 0.0, 1.0, 1.0, 0, 1, 0.5, drl.c_str(),
                                          &TBuffer::Give, &grey, &gh, &gx, &gy, nullptr),
                  RASTRA_OK);
        ASSERT_EQ(processExcellonToMonoBuffer(1200, 0, 3, invert > 0, 0.0, 1.0, 1.0, 0, 1, 0.5, drl.c_str(),
                                              &TBuffer::Give, &mono, &mh, &mx, &my, nullptr),
                  RASTRA_OK);
        EXPECT_EQ(mono.MonoPixels(), grey.Pixels()) << "invert " << invert;
        EXPECT_EQ(std::make_tuple(mh, mx, my), std::make_tuple(gh, gx, gy));
    }
    TBuffer tight;
    tight.mono = true;
    tight.shortBy = 14; // one byte short of the packed row
    int32_t x = 0, y = 0;
    EXPECT_EQ(processGerberToMonoBuffer(1000, 1.0, 1.0, file("t.gbr", kPad).c_str(), &TBuffer::Give, &tight,
                                        &x, &y, nullptr),
              RASTRA_MEMORY_LIMIT);
    EXPECT_EQ(processGerberToMonoBuffer(1000, 1.0, 1.0, file("t.gbr", kPad).c_str(), nullptr, &tight, &x, &y,
                                        nullptr),
              RASTRA_BAD_ARGUMENTS);
}
