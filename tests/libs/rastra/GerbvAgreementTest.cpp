// Agreement with gerbv (the Debian package) on every Gerber of the shared fixtures, at a modest resolution
// (the full 1000 and 2400 DPI comparison is bench/rastra_vs_gerbv.sh). How the two pictures are compared,
// and why the measure counts only the differing pixels with no ink of the other picture within one pixel,
// is told in GerbvCompare.h. Where gerbv departs from the format documentation the file is listed below
// with the reason, and its own expectation is tested in GerberReaderTest.
#include "ImageCompare.h"
#include "RastraTestUtil.h"
#include "TestPaths.h"

// After the rasteriser's headers: Qt's keyword macros would clash with their member names.
#include "GerbvCompare.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using rastratest::Mono;

namespace {

constexpr double kDpi = 600;
constexpr double kMaxBeyondOnePixel = 0.001; // 0.1 % of the union of black pixels

// Files where gerbv departs from the format documentation (the SVG renders beside the single-feature
// fixtures agree with the documentation and with Rastra).
const std::map<std::string, const char*> kGerbvDepartures = {
    {"zero-length.gbr", "gerbv draws nothing for a zero-length single-quadrant arc; the aperture is drawn"},
    {"single-quadrant-I-to-II.gbr", "gerbv misplaces G74 single-quadrant arcs"},
    {"single-quadrant-II-to-III.gbr", "gerbv misplaces G74 single-quadrant arcs"},
    {"single-quadrant-III-to-IV.gbr", "gerbv misplaces G74 single-quadrant arcs"},
    {"single-quadrant-IV-to-I.gbr", "gerbv misplaces G74 single-quadrant arcs"},
    {"clear-with-multiple-exposures.gbr", "gerbv draws an empty picture for this clear macro flash"},
    {"clear-with-moire.gbr", "gerbv leaves the moire cross hair dark in a clear flash"},
    {"multi-polarity-over-self.gbr", "gerbv repeats object by object; the step and repeat copies are drawn "
                                     "one complete block after the other"},
};

Mono toMono(const rastra::Raster& r) {
    Mono m;
    m.w = r.width;
    m.h = r.height;
    m.px.resize(std::size_t(m.w) * m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            m.px[std::size_t(y) * m.w + x] = r.ink(x, y) ? 1 : 0;
    return m;
}

} // namespace

TEST(GerbvAgreement, EveryFixtureGerber) {
    const std::string gerbv = rastratest::findGerbv();
    if (gerbv.empty())
        GTEST_SKIP() << "gerbv is not installed";
    // A folder of this run's own: runs of other build trees on the machine share the temporary folder.
    const fs::path tmp = fs::path(::testing::TempDir()) / ("rastra_gerbv_" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    const auto files = rastratest::gerberFixtures(qortest::fixture("gerber"));
    ASSERT_GT(files.size(), 80u);
    rastratest::printAgreementHeader("file (600 DPI, % of the union of ink)", false);
    int checked = 0;
    for (const std::string& f : files) {
        const std::string name = fs::path(f).filename().string();
        SCOPED_TRACE(name);
        const auto ours = rastratest::gerber(rastratest::readAll(f), kDpi);
        ASSERT_EQ(ours.code, 0) << ours.diag.message;
        const auto cmp = rastratest::compareWithGerbv(gerbv, toMono(ours.raster), ours.raster.offsetX,
                                                      ours.raster.offsetY, kDpi, f, tmp.string());
        rastratest::printAgreementRow(name, cmp);
        ASSERT_EQ(cmp.error, "");
        const auto departure = kGerbvDepartures.find(name);
        if (departure != kGerbvDepartures.end()) {
            std::printf("    gerbv departs from the format: %s\n", departure->second);
            continue;
        }
        EXPECT_LE(cmp.grid.ratioBeyond(), kMaxBeyondOnePixel)
            << cmp.grid.beyondOnePixel << " pixels differ by more than one pixel out of "
            << cmp.grid.unionBlack << " (" << cmp.grid.differing << " differ in all)";
        ++checked;
    }
    EXPECT_GE(checked, 86);
    fs::remove_all(tmp);
}
