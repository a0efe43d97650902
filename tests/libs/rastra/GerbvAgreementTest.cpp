// Agreement with gerbv (the Debian package) on every Gerber of the shared fixtures, at a modest resolution
// (the full 1000 and 2400 DPI comparison is bench/rastra_vs_gerbv.sh).
//
// gerbv runs the command of the issue, `gerbv -x png -D <dpi> -B 0 -b #FFFFFF -f #000000`, with -O/-W set to
// our picture's window, so that it draws on exactly our pixel grid and nothing has to be aligned (gerbv's
// own bounding box misses arc bulges, moire cross hairs and rotated macros and would crop them). The
// comparison after aligning gerbv's plain picture on the bounding box is in bench/rastra_vs_gerbv.sh.
// gerbv's PNG export is not exact geometry (it snaps flash centres and line ends to the pixel grid, rounds
// line widths to whole pixels and rectangle flashes to even pixel counts, and flattens curves with a
// one-pixel tolerance), so the raw count of differing pixels is mostly edge pixels. The check is therefore
// on the differing pixels that have no ink of the other picture within one pixel: a missing, extra or
// misplaced feature, not a displaced edge. Where gerbv departs from the format documentation the file is
// listed below with the reason, and its own expectation is tested in GerberReaderTest.
#include "ImageCompare.h"
#include "RastraTestUtil.h"
#include "TestPaths.h"

// After the rasteriser's headers: Qt's keyword macros would clash with their member names.
#include "MonoPng.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
    {"arduino-uno.gko", "gerbv draws zero-size apertures one pixel wide; they have no image"},
    {"arduino-uno.plc", "gerbv draws zero-size apertures one pixel wide; they have no image"},
    {"core.MIL", "gerbv draws zero-size apertures one pixel wide; they have no image"},
};

std::string findGerbv() {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        const fs::path cand = fs::path(p.substr(start, end - start)) / "gerbv";
        if (!cand.empty() && fs::exists(cand))
            return cand.string();
        start = end + 1;
    }
    return {};
}

std::vector<std::string> gerberFixtures() {
    std::vector<std::string> files;
    const fs::path root = qortest::fixture("gerber");
    for (const char* folder :
         {"arc-strokes", "macro-primitives", "macros", "pads", "regions", "step-repeats", "strokes"}) {
        std::vector<std::string> here;
        for (const auto& e : fs::directory_iterator(root / folder))
            if (e.path().extension() == ".gbr")
                here.push_back(e.path().string());
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    std::vector<fs::path> boards;
    for (const auto& e : fs::directory_iterator(root / "boards"))
        boards.push_back(e.path());
    std::sort(boards.begin(), boards.end());
    for (const auto& b : boards) {
        // manifest.json: every layer object names its file and its format.
        const std::string m = rastratest::readAll((b / "manifest.json").string());
        std::size_t pos = 0;
        std::vector<std::string> here;
        while ((pos = m.find('{', pos + 1)) != std::string::npos) {
            const std::size_t end = m.find('}', pos);
            const std::string obj = m.substr(pos, end - pos);
            auto value = [&](const std::string& key) {
                const std::size_t k = obj.find("\"" + key + "\"");
                if (k == std::string::npos)
                    return std::string();
                const std::size_t q1 = obj.find('"', obj.find(':', k) + 1);
                const std::size_t q2 = obj.find('"', q1 + 1);
                return obj.substr(q1 + 1, q2 - q1 - 1);
            };
            if (value("format") == "gerber" && !value("name").empty())
                here.push_back((b / value("name")).string());
        }
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}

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

std::string quote(const std::string& s) {
    return "'" + s + "'";
}

// Shortest decimal text of an inch value (gerbv refuses long -O arguments).
std::string inches(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5f", v);
    std::string s = buf;
    while (s.size() > 1 && s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

bool runGerbv(const std::string& gerbv, const std::string& extra, const std::string& png,
              const std::string& input) {
    fs::remove(png);
    const std::string args = " -x png -D " + std::to_string(static_cast<int>(kDpi)) + " -B 0 " + extra +
                             "-b '#FFFFFF' -f '#000000' -o " + quote(png) + " " + quote(input) +
                             " >/dev/null 2>&1";
    if (std::system((quote(gerbv) + args).c_str()) == 0 && fs::exists(png))
        return true;
    // Some builds want a display even for an export.
    return std::system(("xvfb-run -a " + quote(gerbv) + args).c_str()) == 0 && fs::exists(png);
}

} // namespace

TEST(GerbvAgreement, EveryFixtureGerber) {
    const std::string gerbv = findGerbv();
    if (gerbv.empty())
        GTEST_SKIP() << "gerbv is not installed";
    const fs::path tmp = fs::path(::testing::TempDir()) / "rastra_gerbv";
    fs::create_directories(tmp);
    const auto files = gerberFixtures();
    ASSERT_GT(files.size(), 80u);
    std::printf("%-36s %10s %10s\n", "file (600 DPI)", "differ %", "beyond %");
    int checked = 0;
    for (const std::string& f : files) {
        const std::string name = fs::path(f).filename().string();
        SCOPED_TRACE(name);
        const auto ours = rastratest::gerber(rastratest::readAll(f), kDpi);
        ASSERT_EQ(ours.code, 0) << ours.diag.message;
        const Mono a = toMono(ours.raster);

        Mono onGrid;
        const double x0 = -ours.raster.offsetX / kDpi;
        const double y0 = (ours.raster.offsetY - ours.raster.height) / kDpi;
        const std::string window = "-O " + inches(x0) + "x" + inches(y0) + " -W " +
                                   inches((ours.raster.width + 0.5) / kDpi) + "x" +
                                   inches((ours.raster.height + 0.5) / kDpi) + " ";
        ASSERT_TRUE(runGerbv(gerbv, window, (tmp / "grid.png").string(), f));
        ASSERT_TRUE(loadPng((tmp / "grid.png").string(), onGrid));
        ASSERT_EQ(onGrid.w, a.w);
        ASSERT_EQ(onGrid.h, a.h);

        const auto grid = rastratest::compareShifted(a, onGrid, 0, 0);
        std::printf("%-36s %10.4f %10.4f\n", name.c_str(), 100 * grid.ratio(), 100 * grid.ratioBeyond());
        const auto departure = kGerbvDepartures.find(name);
        if (departure != kGerbvDepartures.end()) {
            std::printf("    gerbv departs from the format: %s\n", departure->second);
            continue;
        }
        EXPECT_LE(grid.ratioBeyond(), kMaxBeyondOnePixel)
            << grid.beyondOnePixel << " pixels differ by more than one pixel out of " << grid.unionBlack;
        ++checked;
    }
    EXPECT_GE(checked, 70);
    fs::remove_all(tmp);
}
