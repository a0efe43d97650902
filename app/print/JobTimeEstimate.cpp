#include "print/JobTimeEstimate.h"

#include "print/PrintEstimate.h"
#include "shell/LangFormat.h"

#include <algorithm>
#include <cmath>

namespace qor {

namespace {
constexpr double kPieceBits = 44 * 8;

bool RowIsBlank(const QImage& image, int row) {
    const uchar* p = image.constScanLine(row);
    return std::none_of(p, p + image.width(), [](uchar v) { return v <= 128; });
}
} // namespace

int PixelRepeatFor(double scale) {
    if (scale <= 0 || scale >= 1)
        return 1;
    return std::max(1, int(std::lround(1.0 / scale)));
}

double CarriageStepsPerSecond(int speedValue, bool stepperX) {
    const double v = std::max(1, speedValue);
    return stepperX ? 1e6 / (2.0 * v) : v * 1e6 / 65535.0;
}

TJobTime EstimateJobTime(const QImage& image, double scale, int speedValue, const TMotionSettings& motion) {
    TJobTime t;
    if (image.isNull() || image.depth() != 8)
        return t;
    t.Rows = image.height();
    for (int r = 0; r < image.height(); ++r)
        t.BlankRows += RowIsBlank(image, r);
    const int repeat = PixelRepeatFor(scale);
    t.BitsPerRow = int64_t(image.width()) * repeat;
    // One bit per X step: the pixel repeat runs the carriage proportionally faster over a pixel.
    const double bitsPerMs = CarriageStepsPerSecond(speedValue, motion.StepperX) * repeat / 1000.0;
    const double exposeMs = double(t.BitsPerRow) / bitsPerMs;
    const double linkMs = double(t.BitsPerRow) / kPieceBits * motion.PieceMs;
    t.LinkBound = linkMs > exposeMs;
    t.RowMs = std::max(exposeMs, linkMs) + motion.TurnaroundMs;
    const int printed = motion.SkipsBlankRows ? t.Rows - t.BlankRows : t.Rows;
    const int skipped = t.Rows - printed;
    t.TotalMs = motion.StartMs + motion.EndMs + printed * t.RowMs + skipped * motion.BlankRowMs;
    return t;
}

QString ExpectedTimeText(double totalMs) {
    return LangFormat(QStringLiteral("Expected_time_s"),
                      {FormatDuration(int64_t(std::ceil(totalMs / 1000.0)))});
}

} // namespace qor
