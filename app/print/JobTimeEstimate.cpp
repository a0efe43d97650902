/*
 * Estimates a job's duration from the image, scale, speed value and motion settings.
 * EstimateJobTime counts blank rows, works out a row's bits and carriage steps with the helpers
 * above it, and adds up the rows; ExpectedTimeText words the result. Nothing is kept between
 * calls.
 */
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

int ScaleByteFor(double scale) {
    // Written as a negation so that NaN also falls back to 1.
    if (!(scale >= 1.0) || !std::isfinite(scale))
        return 1;
    return std::clamp(int(std::nearbyint(scale)), 1, 255);
}

int64_t WidthInStepsFor(int imageWidth, double scale) {
    if (!(scale > 0) || !std::isfinite(scale))
        return 0;
    return int64_t(std::nearbyint(imageWidth / scale));
}

double CarriageStepsPerSecond(int speedValue, bool stepperX) {
    const double v = std::max(1, speedValue);
    // With StepperX a larger value is slower: 500 gives 1000 steps per second. Otherwise speed
    // grows with the value, and 65535 gives a million.
    return stepperX ? 1e6 / (2.0 * v) : v * 1e6 / 65535.0;
}

TJobTime EstimateJobTime(const QImage& image, double scale, int speedValue, const TMotionSettings& motion) {
    TJobTime t;
    if (image.isNull() || image.depth() != 8)
        return t;
    t.Rows = image.height();
    for (int r = 0; r < image.height(); ++r)
        t.BlankRows += RowIsBlank(image, r);
    t.BitsPerRow = int64_t(image.width()) * PixelRepeatFor(scale);
    t.StepsPerRow = WidthInStepsFor(image.width(), scale);
    // The carriage's path is the row's width in steps, whatever the interpolation: an enlarged image
    // packs several bits into each step, a reduced one repeats each pixel over several steps.
    const double stepsPerMs = CarriageStepsPerSecond(speedValue, motion.StepperX) / 1000.0;
    const double exposeMs = double(t.StepsPerRow) / stepsPerMs;
    const double linkMs = double(t.BitsPerRow) / kPieceBits * motion.PieceMs;
    t.LinkBound = linkMs > exposeMs;
    // The slower of travel and transfer sets the pace. At 3520 bits and a PieceMs of 2, the link
    // needs 10 pieces, 20 ms.
    t.RowMs = std::max(exposeMs, linkMs) + motion.TurnaroundMs;
    const int printed = motion.SkipsBlankRows ? t.Rows - t.BlankRows : t.Rows;
    const int skipped = t.Rows - printed;
    t.TotalMs = motion.StartMs + motion.EndMs + printed * t.RowMs + skipped * motion.BlankRowMs;
    return t;
}

QString ExpectedTimeText(double totalMs) {
    // Rounded up to whole seconds, so 1200 ms shows as 2.
    return LangFormat(QStringLiteral("Expected_time_s"),
                      {FormatDuration(int64_t(std::ceil(totalMs / 1000.0)))});
}

} // namespace qor
