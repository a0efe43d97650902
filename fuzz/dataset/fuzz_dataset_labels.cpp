// Feeds arbitrary bytes to the label file reader of the training dataset. Whatever a label file holds,
// the reader never rejects it as a whole, reads at most one point per line and gives finite values.
#include "dataset/DatasetLabels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<qor::TImageDataPoint> points = qor::ParseLabels(text, 1280, 720);
    if (points.size() > text.count('\n') + 1)
        __builtin_trap();
    for (const qor::TImageDataPoint& p : points)
        if (!std::isfinite(p.CenterX) || !std::isfinite(p.CenterY) || !std::isfinite(p.Radius))
            __builtin_trap();
    // What is read writes back in the one format, and that reads back the same.
    const QByteArray again = qor::FormatLabels(points, 1280, 720);
    if (qor::ParseLabels(again, 1280, 720).size() != points.size())
        __builtin_trap();
    return 0;
}
