/*
 * Renders a copper and a drill file to temporary bitmaps, lays them over each other on their file
 * origins and builds a coloured board with measured holes. loadBoardFilePair runs straight through
 * these stages, and a failed one ends it with a null board and a reason. Each Layer keeps its
 * picture together with its origin pixel, which is what ties the two pixel frames together.
 * findHoles works in the drill picture's own pixels, so its results have to be shifted into the
 * board's frame afterwards.
 */
#include "emulator/BoardFilePair.h"

#include "rastra/rastra.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

namespace qoremu {

namespace {

const QRgb kSubstrate = qRgb(22, 74, 38);
const QRgb kCopper = qRgb(196, 128, 64);
const QRgb kHole = qRgb(14, 14, 16);

// The phrases complete a sentence that begins with the kind of file and its path, so each starts
// with a verb.
std::string rastraFailure(int code) {
    switch (code) {
    case RASTRA_CANNOT_OPEN:
        return "cannot be read";
    case RASTRA_GERBER_ERROR:
        return "is not a readable Gerber file";
    case RASTRA_EXCELLON_ERROR:
        return "is not a readable Excellon file";
    case RASTRA_NO_IMAGE:
        return "draws nothing";
    case RASTRA_MEMORY_LIMIT:
        return "gives too large a picture at this resolution";
    default:
        return "cannot be rendered (rasteriser result " + std::to_string(code) + ")";
    }
}

// A rendered layer: black-on-white picture and the pixel of its file origin.
struct Layer {
    QImage grey;
    int originX = 0, originY = 0;
    // Needs the 8-bit grey format, where one byte is one pixel, and a position inside the picture;
    // neither is checked here.
    bool inked(int x, int y) const { return grey.constScanLine(y)[x] < 128; }
};

// Every 4-connected patch of drilled pixels, as a hole in the drill map's pixel coordinates.
std::vector<BoardHole> findHoles(const Layer& drill) {
    const int w = drill.grey.width(), h = drill.grey.height();
    std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
    // An explicit stack replaces recursion, so a large patch does not deepen the call stack.
    std::vector<std::pair<int, int>> stack;
    std::vector<BoardHole> holes;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[size_t(y0) * size_t(w) + size_t(x0)] || !drill.inked(x0, y0)) {
                continue;
            }
            double sx = 0, sy = 0, n = 0;
            stack.assign(1, {x0, y0});
            // Pixels are marked when pushed, not when popped; otherwise one reached from two
            // neighbours would be counted twice.
            seen[size_t(y0) * size_t(w) + size_t(x0)] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                // The half moves the sum to pixel centres: a lone pixel at 4, 7 has its centroid
                // at 4.5, 7.5.
                sx += x + 0.5;
                sy += y + 0.5;
                n += 1;
                // Diagonal neighbours are left out, so patches that meet only at a corner count as
                // two holes.
                const std::pair<int, int> next[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& [nx, ny] : next) {
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                        continue;
                    }
                    uint8_t& s = seen[size_t(ny) * size_t(w) + size_t(nx)];
                    if (!s && drill.inked(nx, ny)) {
                        s = 1;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
            // The pixel count is the area, solved for the diameter: 314 pixels give 2 * sqrt(314 /
            // pi), about 20. The starting pixel is always counted, so n is at least 1.
            holes.push_back({sx / n, sy / n, 2.0 * std::sqrt(n / std::numbers::pi)});
        }
    }
    return holes;
}

} // namespace

std::shared_ptr<const VirtualBoard> loadBoardFilePair(const std::string& copperPath,
                                                      const std::string& drillPath, double dpi,
                                                      std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(dpi >= RASTRA_MIN_DPI && dpi <= RASTRA_MAX_DPI)) {
        return fail("the board resolution must lie between " + std::to_string(int(RASTRA_MIN_DPI)) + " and " +
                    std::to_string(int(RASTRA_MAX_DPI)) + " dpi");
    }
    // The folder and its bitmaps are deleted when dir goes out of scope, so it has to live until
    // both pictures have been read back.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return fail("no scratch folder for rendering the board files");
    }
    const QByteArray copperOut = QFile::encodeName(dir.filePath(QStringLiteral("copper.bmp")));
    const QByteArray drillOut = QFile::encodeName(dir.filePath(QStringLiteral("drill.bmp")));
    Layer copper, drill;
    int32_t ox = 0, oy = 0, holeCount = 0;
    int code = processGerberEx(dpi, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0, copperOut.constData(), copperPath.c_str(),
                               &ox, &oy, nullptr);
    if (code != RASTRA_OK) {
        return fail("the copper file " + copperPath + " " + rastraFailure(code));
    }
    // Saved now because the drill rendering below reuses ox and oy.
    copper.originX = ox;
    copper.originY = oy;
    code = processExcellonEx(dpi, 0, 0.0, 0, 0.0, 1.0, 1.0, 0, 1, 0.0, drillOut.constData(),
                             drillPath.c_str(), &holeCount, &ox, &oy, nullptr);
    if (code != RASTRA_OK) {
        return fail("the drill file " + drillPath + " " + rastraFailure(code));
    }
    drill.originX = ox;
    drill.originY = oy;
    // A picture that fails to load is null and stays null through the conversion, so one check
    // after both covers reading and converting.
    copper.grey = QImage(QString::fromLocal8Bit(copperOut)).convertToFormat(QImage::Format_Grayscale8);
    drill.grey = QImage(QString::fromLocal8Bit(drillOut)).convertToFormat(QImage::Format_Grayscale8);
    if (copper.grey.isNull() || drill.grey.isNull()) {
        return fail("the rendered board files cannot be read back");
    }

    // Both pictures in the frame of the file origin, and their union.
    const int64_t left = std::min<int64_t>(-copper.originX, -drill.originX);
    const int64_t top = std::min<int64_t>(-copper.originY, -drill.originY);
    const int64_t right =
        std::max<int64_t>(copper.grey.width() - copper.originX, drill.grey.width() - drill.originX);
    const int64_t bottom =
        std::max<int64_t>(copper.grey.height() - copper.originY, drill.grey.height() - drill.originY);
    // Kept in 64 bits until the limits have been tested; the product is formed only once both
    // sides have passed, and only then are the sizes narrowed to int.
    const int64_t w = right - left, h = bottom - top;
    if (w > VirtualBoard::kMaxSide || h > VirtualBoard::kMaxSide || w * h > VirtualBoard::kMaxPixels) {
        return fail("the board files give too large a picture at " + std::to_string(dpi) + " dpi (" +
                    std::to_string(w) + " x " + std::to_string(h) + " pixels)");
    }
    QImage picture(int(w), int(h), QImage::Format_RGB32);
    picture.fill(kSubstrate);
    auto stamp = [&picture, left, top](const Layer& layer, QRgb colour) {
        // With the copper origin at column 40 and the drill origin at column 10, left is -40, so
        // dx is 0 for the copper and 30 for the drill, and both origins land on column 40. The
        // board is the union of both pictures, so the offsets are never negative and no clipping
        // is needed.
        const int dx = int(-layer.originX - left), dy = int(-layer.originY - top);
        for (int y = 0; y < layer.grey.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y + dy)) + dx;
            for (int x = 0; x < layer.grey.width(); ++x) {
                if (layer.inked(x, y)) {
                    out[x] = colour;
                }
            }
        }
    };
    // The order matters: the drill is stamped last so that holes cut through the copper.
    stamp(copper, kCopper);
    stamp(drill, kHole);
    std::vector<BoardHole> holes = findHoles(drill);
    for (BoardHole& hole : holes) {
        // The same shift as in stamp keeps each centre on its painted patch; the diameter does not
        // depend on the frame.
        hole.x += double(-drill.originX - left);
        hole.y += double(-drill.originY - top);
    }
    return VirtualBoard::withHoles(std::move(picture), std::move(holes), {});
}

} // namespace qoremu
