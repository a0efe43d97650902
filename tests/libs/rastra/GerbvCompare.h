#pragma once
// The comparison of a Rastra picture with gerbv's (the Debian package) of the same Gerber file, shared by
// the agreement test and the benchmark's comparison helper.
//
// gerbv runs the import's command, `gerbv -x png -D <dpi> -B 0 -b #FFFFFF -f #000000`, with -O/-W set to
// our picture's window, so that it draws on exactly our pixel grid and nothing has to be aligned (gerbv's
// own bounding box misses arc bulges, moire cross hairs and rotated macros and would crop them). On request
// gerbv's plain picture is compared too, aligned with ours on the bounding box of the black pixels.
//
// gerbv's PNG export is not exact geometry (it snaps flash centres and line ends to the pixel grid, rounds
// line widths to whole pixels and rectangle flashes to even pixel counts, and flattens curves with a
// one-pixel tolerance), so the raw count of differing pixels is mostly edge pixels. The measure of
// agreement is therefore the differing pixels that have no ink of the other picture within one pixel (a
// missing, extra or misplaced feature, not a displaced edge), against the union of ink; the raw
// difference is reported beside it.
#include "ImageCompare.h"
#include "MonoPng.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace rastratest {

// Path of the gerbv program on PATH; empty when it is not installed.
inline std::string findGerbv() {
    const char* path = std::getenv("PATH");
    const std::string p = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        const std::filesystem::path cand = std::filesystem::path(p.substr(start, end - start)) / "gerbv";
        if (end > start && std::filesystem::exists(cand))
            return cand.string();
        start = end + 1;
    }
    return {};
}

// Every Gerber of the shared fixtures (`root` is their gerber folder) in a fixed order: the single-feature
// folders, then the Gerber layers of each board as its manifest.json lists them.
inline std::vector<std::string> gerberFixtures(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* folder :
         {"arc-strokes", "macro-primitives", "macros", "pads", "regions", "step-repeats", "strokes"}) {
        std::vector<std::string> here;
        for (const auto& e : fs::directory_iterator(fs::path(root) / folder))
            if (e.path().extension() == ".gbr")
                here.push_back(e.path().string());
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    std::vector<fs::path> boards;
    for (const auto& e : fs::directory_iterator(fs::path(root) / "boards"))
        boards.push_back(e.path());
    std::sort(boards.begin(), boards.end());
    for (const auto& b : boards) {
        QFile manifest(QString::fromStdString((b / "manifest.json").string()));
        if (!manifest.open(QIODevice::ReadOnly))
            continue;
        std::vector<std::string> here;
        for (const auto& layer : QJsonDocument::fromJson(manifest.readAll()).object()["layers"].toArray()) {
            const QJsonObject l = layer.toObject();
            if (l["format"].toString() == "gerber" && !l["name"].toString().isEmpty())
                here.push_back((b / l["name"].toString().toStdString()).string());
        }
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}

// Shortest decimal text of an inch value (gerbv refuses long -O and -W arguments).
inline std::string gerbvInches(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5f", v);
    std::string s = buf;
    while (s.size() > 1 && s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// Runs gerbv's PNG export of `input` at `dpi` into `png` with `extra` arguments; true when a picture came.
inline bool runGerbv(const std::string& gerbv, double dpi, const std::string& extra, const std::string& png,
                     const std::string& input) {
    auto quote = [](const std::string& s) { return "'" + s + "'"; };
    std::filesystem::remove(png);
    const std::string args = " -x png -D " + std::to_string(static_cast<int>(dpi)) + " -B 0 " + extra +
                             "-b '#FFFFFF' -f '#000000' -o " + quote(png) + " " + quote(input) +
                             " >/dev/null 2>&1";
    if (std::system((quote(gerbv) + args).c_str()) == 0 && std::filesystem::exists(png))
        return true;
    // Some builds want a display even for an export.
    return std::system(("xvfb-run -a " + quote(gerbv) + args).c_str()) == 0 && std::filesystem::exists(png);
}

struct GerbvComparison {
    std::string error; // empty when the pictures were compared
    Agreement grid;    // gerbv on our pixel grid, pixel for pixel
    Mono gerbvOnGrid;  // gerbv's picture of that comparison
    bool withBox = false;
    Agreement box; // gerbv's own picture, aligned on the bounding box of the black pixels
};

// Compares our picture of `input` (its origin at the top-left corner of pixel (offsetX, offsetY)) with
// gerbv's at the same resolution; `workDir` receives gerbv's pictures.
inline GerbvComparison compareWithGerbv(const std::string& gerbv, const Mono& ours, int offsetX, int offsetY,
                                        double dpi, const std::string& input, const std::string& workDir,
                                        bool withBox = false) {
    GerbvComparison c;
    const std::string grid = (std::filesystem::path(workDir) / "gerbv-grid.png").string();
    const std::string window =
        "-O " + gerbvInches(-offsetX / dpi) + "x" + gerbvInches((offsetY - ours.h) / dpi) + " -W " +
        gerbvInches((ours.w + 0.5) / dpi) + "x" + gerbvInches((ours.h + 0.5) / dpi) + " ";
    if (!runGerbv(gerbv, dpi, window, grid, input) || !loadPng(grid, c.gerbvOnGrid)) {
        c.error = "gerbv drew no picture on our grid";
        return c;
    }
    if (c.gerbvOnGrid.w != ours.w || c.gerbvOnGrid.h != ours.h) {
        c.error = "gerbv's picture is " + std::to_string(c.gerbvOnGrid.w) + "x" +
                  std::to_string(c.gerbvOnGrid.h) + ", ours " + std::to_string(ours.w) + "x" +
                  std::to_string(ours.h);
        return c;
    }
    c.grid = compareShifted(ours, c.gerbvOnGrid, 0, 0);
    if (withBox) {
        const std::string own = (std::filesystem::path(workDir) / "gerbv.png").string();
        Mono theirs;
        if (!runGerbv(gerbv, dpi, "", own, input) || !loadPng(own, theirs)) {
            c.error = "gerbv drew no picture";
            return c;
        }
        c.box = compareAligned(ours, theirs);
        c.withBox = true;
    }
    return c;
}

// The agreement table: per cent of the union of black pixels, the raw difference beside the measure.
inline void printAgreementHeader(const std::string& title, bool withBox) {
    std::printf("%-38s %10s %10s", title.c_str(), "differ", "beyond1px");
    if (withBox)
        std::printf(" %10s", "bbox");
    std::printf("\n");
}

inline void printAgreementRow(const std::string& name, const GerbvComparison& c) {
    if (!c.error.empty()) {
        std::printf("%-38s %s\n", name.c_str(), c.error.c_str());
        return;
    }
    std::printf("%-38s %10.4f %10.4f", name.c_str(), 100 * c.grid.ratio(), 100 * c.grid.ratioBeyond());
    if (c.withBox)
        std::printf(" %10.4f", 100 * c.box.ratio());
    std::printf("\n");
}

} // namespace rastratest
