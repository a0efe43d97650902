#pragma once
// Small helpers for the rasteriser tests: render a text at a resolution, look at pixels by file
// coordinates, measure runs of ink.
#include "Api.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rastratest {

struct Rendered {
    int code = -1;
    rastra::Raster raster;
    rastra::ExcellonCounts counts;
    rastra::Diagnostics diag;
    double dpi = 1000;

    // Pixel that holds the file point (x, y) in millimetres; false when outside the picture.
    bool pixelOf(double xmm, double ymm, int& col, int& row) const {
        const double s = dpi / 25.4;
        col = static_cast<int>(std::floor(xmm * s)) + raster.offsetX;
        row = static_cast<int>(std::floor(-ymm * s)) + raster.offsetY;
        return col >= 0 && row >= 0 && col < raster.width && row < raster.height;
    }
    bool inkAtMm(double xmm, double ymm) const {
        int c = 0, r = 0;
        return pixelOf(xmm, ymm, c, r) && raster.ink(c, r);
    }
    bool inkAtInch(double x, double y) const { return inkAtMm(x * 25.4, y * 25.4); }
    long long ink() const { return static_cast<long long>(raster.countInk()); }
    // Length of the run of ink through the pixel of (x, y) along the row (or the column).
    int runThrough(double xmm, double ymm, bool horizontal) const {
        int c = 0, r = 0;
        if (!pixelOf(xmm, ymm, c, r) || !raster.ink(c, r))
            return 0;
        int n = 1;
        if (horizontal) {
            for (int x = c - 1; x >= 0 && raster.ink(x, r); --x)
                ++n;
            for (int x = c + 1; x < raster.width && raster.ink(x, r); ++x)
                ++n;
        } else {
            for (int y = r - 1; y >= 0 && raster.ink(c, y); --y)
                ++n;
            for (int y = r + 1; y < raster.height && raster.ink(c, y); ++y)
                ++n;
        }
        return n;
    }
};

inline Rendered gerber(const std::string& text, double dpi = 1000, rastra::Limits limits = {}) {
    Rendered out;
    out.dpi = dpi;
    rastra::GerberJob job;
    job.dpi = dpi;
    job.limits = limits;
    out.code = rastra::renderGerber(text, job, out.raster, &out.diag);
    return out;
}

inline Rendered excellon(const std::string& text, double dpi = 1000, rastra::ExcellonOptions opt = {},
                         int border = 0) {
    Rendered out;
    out.dpi = dpi;
    rastra::ExcellonJob job;
    job.dpi = dpi;
    job.options = opt;
    job.borderPixels = border;
    out.code = rastra::renderExcellon(text, job, out.raster, out.counts, &out.diag);
    return out;
}

// One row of a table of inputs with the result code and the warning bits their render gives.
struct CodeAndWarnings {
    const char* name;
    std::string text;
    int code;
    int warnings;
};

template <class Render>
void expectCodesAndWarnings(const std::vector<CodeAndWarnings>& cases, Render render) {
    for (const CodeAndWarnings& c : cases) {
        const Rendered r = render(c.text);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.diag.warnings, c.warnings) << c.name;
    }
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Expected pixel count of a length in millimetres at a resolution (a width is kept to within one pixel).
inline double px(double mm, double dpi) {
    return mm * dpi / 25.4;
}

} // namespace rastratest
