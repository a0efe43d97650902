/*
 * Grows and reads a black-and-white bitmap held as one run of cells per row. Exposing a dot goes
 * through reserveRow(), which widens the row, updates the bounding box and charges the new cells
 * against a fixed limit, so the cell write that follows needs no bounds check. toImage() paints
 * the rows onto a white picture of the bounding box, and savePng() stores that picture.
 */
#include "emulator/VirtualFilm.h"

#include <QImage>
#include <QString>
#include <algorithm>

namespace qoremu {

namespace {
// Machine coordinates are 32-bit; film coordinates stay well inside that times a small scale.
constexpr int64_t kCoordLimit = int64_t(1) << 40;
} // namespace

bool VirtualFilm::reserveRow(int64_t y, int64_t x0, int64_t x1) {
    if (x0 > x1) {
        std::swap(x0, x1);
    }
    if (x0 < -kCoordLimit || x1 > kCoordLimit || y < -kCoordLimit || y > kCoordLimit) {
        FClipped = true;
        return false;
    }
    auto it = FRows.find(y);
    int64_t nx0 = x0, nx1 = x1, old = 0;
    if (it != FRows.end()) {
        const Row& r = it->second;
        const int64_t rx1 = r.x0 + int64_t(r.cells.size()) - 1;
        if (x0 >= r.x0 && x1 <= rx1) {
            return true;
        }
        nx0 = std::min(nx0, r.x0);
        nx1 = std::max(nx1, rx1);
        old = int64_t(r.cells.size());
    }
    // One run covers old and new cells, gap included: a row holding 10 to 14 asked for 20 to 22
    // becomes 10 to 22, so w is 13, old is 5 and FCells grows by 8.
    const int64_t w = nx1 - nx0 + 1;
    if (FCells - old + w > kMaxPixels) {
        FClipped = true;
        return false;
    }
    Row grown;
    grown.x0 = nx0;
    grown.cells.assign(size_t(w), 0);
    if (it != FRows.end()) {
        std::copy(it->second.cells.begin(), it->second.cells.end(),
                  grown.cells.begin() + (it->second.x0 - nx0));
    }
    if (FRows.empty()) {
        FMinX = nx0;
        FMaxX = nx1;
        FMinY = FMaxY = y;
    } else {
        FMinX = std::min(FMinX, nx0);
        FMaxX = std::max(FMaxX, nx1);
        FMinY = std::min(FMinY, y);
        FMaxY = std::max(FMaxY, y);
    }
    FCells += w - old;
    FRows[y] = std::move(grown);
    return true;
}

void VirtualFilm::expose(int64_t x, int64_t y) {
    if (!reserveRow(y, x, x)) {
        return;
    }
    // reserveRow() succeeded, so the row exists and x lies inside it; this lookup cannot insert an
    // empty row.
    Row& r = FRows[y];
    r.cells[size_t(x - r.x0)] = 1;
}

bool VirtualFilm::exposed(int64_t x, int64_t y) const {
    auto it = FRows.find(y);
    if (it == FRows.end()) {
        return false;
    }
    const Row& r = it->second;
    if (x < r.x0 || x >= r.x0 + int64_t(r.cells.size())) {
        return false;
    }
    return r.cells[size_t(x - r.x0)] != 0;
}

int64_t VirtualFilm::exposedCount() const {
    int64_t n = 0;
    for (const auto& [y, r] : FRows) {
        n += std::count(r.cells.begin(), r.cells.end(), uint8_t(1));
    }
    return n;
}

void VirtualFilm::clear() {
    FRows.clear();
    FMinX = FMinY = FMaxX = FMaxY = 0;
    FCells = 0;
    FClipped = false;
}

QImage VirtualFilm::toImage() const {
    const int64_t w = width(), h = height();
    // The side limits come first so that w * h cannot overflow. The box counts here, not the
    // stored cells: two dots 99999 apart in both directions need 100000 x 100000 pixels and give a
    // null image.
    if (w <= 0 || h <= 0 || w > 1000000 || h > 1000000 || w * h > kMaxPixels) {
        return QImage();
    }
    QImage img(int(w), int(h), QImage::Format_Grayscale8);
    if (img.isNull()) {
        return img;
    }
    img.fill(255);
    for (const auto& [y, r] : FRows) {
        uchar* line = img.scanLine(int(FMaxY - y));
        for (size_t i = 0; i < r.cells.size(); ++i) {
            if (r.cells[i]) {
                line[r.x0 - FMinX + int64_t(i)] = 0;
            }
        }
    }
    return img;
}

bool VirtualFilm::savePng(const std::string& path) const {
    const QImage img = toImage();
    if (img.isNull()) {
        return false;
    }
    return img.save(QString::fromStdString(path), "PNG");
}

} // namespace qoremu
