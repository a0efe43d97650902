#pragma once
// The virtual film: what the laser exposed, in film pixels. X grows to the right, Y upwards (machine
// directions). The film covers the bounding box of the areas that prints reserved and of the exposed
// dots; its picture has the highest Y at the top, like the print image, and 0 (black) where exposed.
// Rows are kept apart so that a print growing row by row never copies the whole film.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QImage;

namespace qoremu {

class VirtualFilm {
public:
    // Most film cells kept (and largest picture made); exposures beyond are dropped and clipped() is set.
    static constexpr int64_t kMaxPixels = int64_t(1) << 28;

    bool empty() const { return FRows.empty(); }
    int64_t minX() const { return FMinX; }
    int64_t minY() const { return FMinY; }
    int64_t width() const { return empty() ? 0 : FMaxX - FMinX + 1; }
    int64_t height() const { return empty() ? 0 : FMaxY - FMinY + 1; }
    bool clipped() const { return FClipped; }

    // Makes the film cover the cells [x0, x1] of row y (inclusive, any order).
    bool reserveRow(int64_t y, int64_t x0, int64_t x1);
    void expose(int64_t x, int64_t y);
    bool exposed(int64_t x, int64_t y) const;
    int64_t exposedCount() const;
    void clear();

    // 8-bit grey picture of the bounding box, row 0 = highest Y; 0 exposed, 255 clear.
    // A null image when the film is empty or too large.
    QImage toImage() const;
    bool savePng(const std::string& path) const;

private:
    struct Row {
        int64_t x0 = 0;
        std::vector<uint8_t> cells; // 1 = exposed
    };
    std::map<int64_t, Row> FRows;
    int64_t FMinX = 0, FMinY = 0, FMaxX = 0, FMaxY = 0;
    int64_t FCells = 0;
    bool FClipped = false;
};

} // namespace qoremu
