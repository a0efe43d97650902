/*
 * Renders labelled camera frames of boards and stores them as picture and label pairs.
 * writeHoleDataset() drives the work: for each index renderHoleDatasetFrame() draws the random
 * settings, renders and distorts the picture and computes the hole positions, then
 * formatHoleLabels() turns these into text. Labels are calculated from the board geometry, not
 * measured in the picture, so a step that moves pixels must be repeated on the label coordinates.
 * bottomUpBgr() is a separate conversion that the writing path does not use.
 */
#include "emulator/HoleDataset.h"

#include "emulator/SyntheticBoard.h"
#include "emulator/VirtualCamera.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace qoremu {

namespace {

// Box blur of the given radius along rows and columns, in place.
void boxBlur(QImage& image, int radius) {
    if (radius <= 0)
        return;
    const int w = image.width(), h = image.height();
    std::vector<int> line;
    // Copies the row or column into `line` before writing, so averages use unblurred neighbours
    // although the result lands in the same pixels. The step is 3 bytes along a row and
    // bytesPerLine along a column.
    auto pass = [&](uint8_t* first, int n, ptrdiff_t step) {
        line.assign(size_t(n) * 3, 0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                line[size_t(i) * 3 + k] = first[i * step + k];
        for (int i = 0; i < n; ++i) {
            // The window shrinks at the borders and the sum is divided by its real size: with
            // radius 2, pixel 0 averages pixels 0 to 2 and divides by 3. Edges therefore do not
            // darken.
            const int lo = std::max(0, i - radius), hi = std::min(n - 1, i + radius);
            for (int k = 0; k < 3; ++k) {
                int sum = 0;
                for (int j = lo; j <= hi; ++j)
                    sum += line[size_t(j) * 3 + k];
                first[i * step + k] = uint8_t(sum / (hi - lo + 1));
            }
        }
    };
    for (int y = 0; y < h; ++y)
        pass(image.scanLine(y), w, 3);
    for (int x = 0; x < w; ++x)
        pass(image.scanLine(0) + x * 3, h, image.bytesPerLine());
}

} // namespace

HoleDatasetFrame renderHoleDatasetFrame(const HoleDatasetOptions& o, int index) {
    // Seeding from seed and index alone lets a frame be rendered without its predecessors. The
    // order of the draws below matters: inserting or moving one changes the values that follow it.
    std::mt19937_64 gen(o.seed * 0x2545F4914F6CDD1Dull + uint64_t(index) * 0x9E3779B97F4A7C15ull + 7);
    auto uniform = [&gen](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(gen);
    };
    auto integer = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };

    HoleDatasetFrame f;
    VirtualCameraOptions c;
    // With 8 frames per board, indices 0 to 7 share one board seed and index 8 starts the next.
    // The max keeps a zero setting from dividing by zero.
    c.board = o.board
                  ? o.board
                  : makeSyntheticBoard(o.seed * 1000003ull + uint64_t(index / std::max(1, o.framesPerBoard)));
    f.rotationDeg = uniform(-180, 180);
    c.boardRotationDeg = f.rotationDeg;
    c.stepsPerPixelX = c.stepsPerPixelY = uniform(0.12, 0.14);
    f.focusPasses = integer(0, 4);
    c.blurPasses = f.focusPasses;
    f.noise = uniform(0.5, 8.0);
    c.noiseSigma = f.noise;
    c.noiseSeed = uint32_t(gen());
    c.ambient = uniform(0.0, 0.1);
    f.light = integer(20, 100);
    const VirtualCamera camera(c);
    const VirtualBoard& board = camera.board();

    // Look at a hole, off the centre by up to half a frame and more, or anywhere on the board.
    QPointF target(uniform(0, board.width()), uniform(0, board.height()));
    // Eight of the ten possible draws aim near a hole; otherwise, or on a board without holes, the
    // random point above stays.
    if (!board.holes().empty() && integer(0, 9) < 8) {
        const BoardHole& h = board.holes()[size_t(integer(0, int(board.holes().size()) - 1))];
        // The ratio of the scales is board pixels per frame pixel, so the offset reaches 0.6 of
        // the frame size. At 1280 wide that is 768 pixels against a half width of 640, so the
        // chosen hole can fall outside.
        const double spread = 0.6 * c.stepsPerPixelX / c.boardStepsPerPixel;
        target = QPointF(h.x + uniform(-1, 1) * spread * o.width, h.y + uniform(-1, 1) * spread * o.height);
    }
    // The carriage that puts `target` at the frame centre.
    const QPointF bed = camera.boardToBed(target);
    const double carriageX = bed.x() + c.offsetX, carriageY = bed.y() + c.offsetY;
    f.image = camera.render(o.width, o.height, carriageX, carriageY, f.light, 0, index);
    f.blurRadius = integer(0, 3) == 0 ? integer(1, 3) : 0;
    boxBlur(f.image, f.blurRadius);
    f.mirrorX = integer(0, 3) == 0;
    f.mirrorY = integer(0, 3) == 0;
    f.image = f.image.mirrored(f.mirrorX, f.mirrorY);

    // Frame pixels per board pixel, the inverse of the ratio above. One factor serves for the
    // diameter because both camera axes share a scale.
    const double scale = c.boardStepsPerPixel / c.stepsPerPixelX;
    for (const BoardHole& h : board.holes()) {
        QPointF p = camera.bedToImage(camera.boardToBed({h.x, h.y}), carriageX, carriageY, o.width, o.height);
        // Repeats the picture's mirroring on the label. Pixel centres lie at .5, so the flip is
        // width minus x: 0.5 becomes 1279.5 at width 1280.
        if (f.mirrorX)
            p.setX(o.width - p.x());
        if (f.mirrorY)
            p.setY(o.height - p.y());
        // Only the centre decides; a hole cut by the edge keeps its full diameter.
        if (p.x() >= 0 && p.x() < o.width && p.y() >= 0 && p.y() < o.height)
            f.holes.push_back({p.x(), p.y(), h.diameter * scale});
    }
    return f;
}

BottomUpFrame bottomUpBgr(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    BottomUpFrame f;
    f.width = rgb.width();
    f.height = rgb.height();
    // Rounds the row up to a multiple of 4: width 5 needs 15 bytes and gets 16. The padding stays
    // zero.
    f.stride = (f.width * 3 + 3) / 4 * 4;
    f.pixels.assign(size_t(f.stride) * size_t(f.height), 0);
    for (int y = 0; y < f.height; ++y) {
        const uint8_t* src = rgb.constScanLine(y);
        uint8_t* dst = f.pixels.data() + size_t(f.height - 1 - y) * size_t(f.stride);
        for (int x = 0; x < f.width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return f;
}

std::string formatHoleLabels(const std::vector<HoleLabel>& holes, int width, int height) {
    std::string out;
    char line[160];
    for (const HoleLabel& h : holes) {
        // The box is square in pixels, but its sides are normalised separately: diameter 100 gives
        // 115, written as 0.089844 of 1280 and 0.159722 of 720. It is not clipped at the frame
        // edge.
        const double box = h.diameter * 1.15;
        // Integers and "%.6f" of values in 0..2 print the same in every locale's digits; the decimal
        // separator is fixed below.
        std::snprintf(line, sizeof line, "0 %.6f %.6f %.6f %.6f\r\n", h.x / width, h.y / height, box / width,
                      box / height);
        std::string s = line;
        std::replace(s.begin(), s.end(), ',', '.');
        out += s;
    }
    return out;
}

bool writeHoleDataset(const HoleDatasetOptions& o, const std::string& folder, int frames,
                      std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QDir().mkpath(QString::fromStdString(folder)))
        return fail("cannot create the folder " + folder);
    // Stops at the first failure and leaves the files already written in place.
    for (int i = 0; i < frames; ++i) {
        const HoleDatasetFrame f = renderHoleDatasetFrame(o, i);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d", i);
        const QString base = QDir(QString::fromStdString(folder)).filePath(QString::fromLatin1(name));
        if (!f.image.save(base + ".jpg", "JPG", o.jpegQuality))
            return fail("cannot write " + (base + ".jpg").toStdString());
        QFile labels(base + ".txt");
        const std::string text = formatHoleLabels(f.holes, o.width, o.height);
        // The flush brings out errors of buffered data that write() alone may not report. A frame
        // without holes still gets an empty label file.
        if (!labels.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            labels.write(text.data(), qint64(text.size())) != qint64(text.size()) || !labels.flush())
            return fail("cannot write " + (base + ".txt").toStdString());
    }
    return true;
}

} // namespace qoremu
