// Labelled frames for the hole detector against what the frames show: every label sits on a dark
// disc of the labelled size (found from the pixels, not from the geometry that made the label), in
// rotated and mirrored views, at every light level; the label files say the same in the dataset's
// format, and a seed gives the same frames again.
#include "emulator/HoleDataset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace qoremu;

namespace {

// Brightness at a pixel: the sum of the three channels, averaged over the 5 x 5 pixels around it (the
// frame's noise is strong in dim light).
double level(const QImage& image, int x, int y) {
    int sum = 0, n = 0;
    for (int v = std::max(0, y - 2); v <= std::min(image.height() - 1, y + 2); ++v)
        for (int u = std::max(0, x - 2); u <= std::min(image.width() - 1, x + 2); ++u) {
            const uchar* p = image.constScanLine(v) + 3 * u;
            sum += p[0] + p[1] + p[2];
            ++n;
        }
    return double(sum) / n;
}

// Mean level of the frame pixels whose centres lie between radii r0 and r1 of (cx, cy).
double ringMean(const QImage& image, double cx, double cy, double r0, double r1, int* count = nullptr) {
    double sum = 0;
    int n = 0;
    for (int y = std::max(0, int(cy - r1)); y <= std::min(image.height() - 1, int(cy + r1)); ++y)
        for (int x = std::max(0, int(cx - r1)); x <= std::min(image.width() - 1, int(cx + r1)); ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d >= r0 && d < r1) {
                sum += level(image, x, y);
                ++n;
            }
        }
    if (count)
        *count = n;
    return n ? sum / n : 0;
}

struct Disc {
    double x = 0, y = 0, diameter = 0;
};

// The dark disc around a label: pixels within 1.25 r darker than 1.45 times the hole's inside (the
// darkest substrate is about twice as bright as the brightest hole); centroid and the diameter of a
// disc of the same area.
Disc darkDisc(const QImage& image, const HoleLabel& h) {
    const double r = h.diameter / 2;
    const double inside = ringMean(image, h.x, h.y, 0, 0.6 * r);
    const double cut = 1.45 * inside + 2;
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = int(h.y - 1.25 * r); y <= int(h.y + 1.25 * r); ++y)
        for (int x = int(h.x - 1.25 * r); x <= int(h.x + 1.25 * r); ++x)
            if (std::hypot(x + 0.5 - h.x, y + 0.5 - h.y) < 1.25 * r && level(image, x, y) < cut) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
    return {n ? sx / n : -1, n ? sy / n : -1, 2 * std::sqrt(n / M_PI)};
}

std::vector<std::string> readLines(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray all = f.readAll();
    std::vector<std::string> lines;
    for (const QByteArray& l : all.split('\n'))
        if (!l.isEmpty()) {
            EXPECT_TRUE(l.endsWith('\r')) << "lines end with CR LF";
            lines.push_back(l.chopped(1).toStdString());
        }
    return lines;
}

} // namespace

TEST(HoleDataset, EveryLabelSitsOnADarkDiscOfItsSizeInEveryViewAndLight) {
    HoleDatasetOptions o;
    o.seed = 5;
    int checked = 0, mirrored = 0, dim = 0, cut = 0;
    // Signed errors summed per view (plain, mirrored): a convention slip (half a pixel, a mirror off by
    // one) shows as a mean; the surroundings' pull on one disc does not.
    double sum[2][2] = {}, count[2] = {};
    for (int i = 0; i < 40; ++i) {
        const HoleDatasetFrame f = renderHoleDatasetFrame(o, i);
        ASSERT_EQ(f.image.size(), QSize(o.width, o.height));
        ASSERT_GE(f.light, 20);
        ASSERT_LE(f.light, 100);
        mirrored += f.mirrorX || f.mirrorY;
        for (const HoleLabel& h : f.holes) {
            ASSERT_TRUE(h.x >= 0 && h.x < o.width && h.y >= 0 && h.y < o.height);
            // 0.3 to 3.2 mm at 4.2 to 5.0 micrometres a pixel (the camera scale varies a little).
            EXPECT_GT(h.diameter, 0.3 * 1000 / 5.0);
            EXPECT_LT(h.diameter, 3.2 * 1000 / 4.2);
            const double m = 0.65 * h.diameter;
            if (h.x < m || h.y < m || h.x > o.width - m || h.y > o.height - m) {
                ++cut; // cut by the frame edge: its visible part is not a disc
                continue;
            }
            const Disc d = darkDisc(f.image, h);
            const std::string what = "frame " + std::to_string(i) + " hole at " + std::to_string(h.x) + ", " +
                                     std::to_string(h.y) + " d " + std::to_string(h.diameter);
            EXPECT_NEAR(d.x, h.x, 3.0) << what;
            EXPECT_NEAR(d.y, h.y, 3.0) << what;
            const int view = f.mirrorX || f.mirrorY;
            sum[view][0] += d.x - h.x;
            sum[view][1] += d.y - h.y;
            ++count[view];
            EXPECT_NEAR(d.diameter, h.diameter, 0.05 * h.diameter + 10) << what;
            ++checked;
            dim += f.light < 50;
        }
    }
    EXPECT_GE(checked, 25);
    for (int view = 0; view < 2; ++view) {
        ASSERT_GT(count[view], 5) << view;
        EXPECT_NEAR(sum[view][0] / count[view], 0, 0.3) << "view " << view;
        EXPECT_NEAR(sum[view][1] / count[view], 0, 0.3) << "view " << view;
    }
    EXPECT_GT(mirrored, 0);
    EXPECT_GT(dim, 0);
    EXPECT_GT(cut, 0);
}

TEST(HoleDataset, LabelFilesHoldTheFramesHolesInTheDatasetFormatAndTheSeedRepeats) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HoleDatasetOptions o;
    o.seed = 77;
    const std::string folder = dir.filePath("set").toStdString();
    std::string error;
    ASSERT_TRUE(writeHoleDataset(o, folder, 6, &error)) << error;
    int labels = 0;
    for (int i = 0; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06d", i);
        const QString base = QString::fromStdString(folder) + name;
        ASSERT_TRUE(QFile::exists(base + ".jpg"));
        const QImage jpeg(base + ".jpg");
        EXPECT_EQ(jpeg.size(), QSize(o.width, o.height));
        const HoleDatasetFrame f = renderHoleDatasetFrame(o, i);
        const std::vector<std::string> lines = readLines(base + ".txt");
        ASSERT_EQ(lines.size(), f.holes.size()) << "frame " << i;
        for (size_t k = 0; k < lines.size(); ++k) {
            int cls = -1;
            double cx = 0, cy = 0, w = 0, h = 0;
            ASSERT_EQ(std::sscanf(lines[k].c_str(), "%d %lf %lf %lf %lf", &cls, &cx, &cy, &w, &h), 5)
                << lines[k];
            EXPECT_EQ(cls, 0);
            EXPECT_NEAR(cx * o.width, f.holes[k].x, 1e-3);
            EXPECT_NEAR(cy * o.height, f.holes[k].y, 1e-3);
            EXPECT_NEAR(w * o.width, 1.15 * f.holes[k].diameter, 1e-3);
            EXPECT_NEAR(h * o.height, 1.15 * f.holes[k].diameter, 1e-3);
            ++labels;
        }
        // The same seed and index give the same picture; another seed another one.
        EXPECT_EQ(f.image, renderHoleDatasetFrame(o, i).image);
        HoleDatasetOptions other = o;
        other.seed = 78;
        EXPECT_NE(f.image, renderHoleDatasetFrame(other, i).image);
    }
    EXPECT_GT(labels, 0);
    EXPECT_FALSE(writeHoleDataset(o, "/proc/no-such-folder/set", 1, &error));
    EXPECT_FALSE(error.empty());
}
