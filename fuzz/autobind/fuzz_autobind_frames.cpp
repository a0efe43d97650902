// Drives the automatic registration's picture measurements with random pictures: the round-blob finder
// (artwork pictures from files), the hole centre and the picture shift (camera frames), with random
// sizes, pixels and parameters. Invariants: no crash; blobs and centres lie inside their picture.
#include "autobind/ArtworkHoles.h"
#include "autobind/FrameMeasure.h"

#include <QImage>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QImage Picture(const uint8_t*& data, size_t& size, int w, int h) {
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[x] = size > 0 ? *data : uchar((x * 37 + y * 11) & 0xFF);
            if (size > 0) {
                ++data;
                --size;
            }
        }
    }
    return img;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    const int w = 1 + data[0] % 96, h = 1 + data[1] % 96;
    const double minD = data[2] % 40, maxD = minD + data[3] % 80;
    const bool dark = data[4] & 1;
    const double radius = (data[5] % 64) / 2.0;
    data += 6;
    size -= 6;
    const QImage a = Picture(data, size, w, h);
    for (const qor::TArtHole& hole : qor::FindRoundBlobs(a, minD, maxD, dark)) {
        Check(hole.Bit.x() >= 0 && hole.Bit.y() >= 0 && hole.Bit.x() < w && hole.Bit.y() < h);
        Check(hole.Diameter >= 0 && std::isfinite(hole.Diameter));
    }
    QPointF centre;
    const QPointF approx(w / 2.0, h / 2.0);
    if (qor::RefineHoleCentre(a, approx, radius, centre))
        Check(centre.x() >= 0 && centre.y() >= 0 && centre.x() < w && centre.y() < h);
    const QImage b = Picture(data, size, w, h);
    QPointF shift;
    if (qor::MeasureFrameShift(a, b, shift))
        Check(std::isfinite(shift.x()) && std::isfinite(shift.y()));
    return 0;
}
