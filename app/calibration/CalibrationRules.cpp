/*
 * Turns clicks, markers and list choices of the calibration pages into plain values, with no state
 * kept between calls. A click is clamped into the picture, a grey square is cut around it and
 * searched for a pad, and the offset found there is carried back to picture coordinates. The
 * marker functions work on objects owned by the caller and overwrite them in place.
 */
#include "calibration/CalibrationRules.h"

#include "calibration/ImageProcessingModule.h"
#include "calibration/MarkerTypes.h"
#include "shell/LangDictionary.h"

#include <QGuiApplication>

#include <cmath>
#include <cstring>

namespace qor {

int SnapSearchHalf(double dpi) {
    if (!std::isfinite(dpi))
        return 30;
    // At 600 dpi this is 58.59, so 59; at 300 dpi it is 29.3, which the minimum below lifts to 30.
    // The upper limit is applied before the cast, so a huge value cannot overflow the int.
    const double half = std::nearbyint(dpi / 2048.0 * 200.0); // default rounding mode: ties to even
    return half < 30 ? 30 : static_cast<int>(qMin(half, 100000.0));
}

QImage BuildSnapCrop(const QImage& image, int x, int y, int half) {
    QImage crop(2 * half, 2 * half, QImage::Format_Grayscale8);
    crop.fill(0);
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    const int x0 = x - half, y0 = y - half;
    for (int j = 0; j < 2 * half; ++j) {
        const int sy = y0 + j;
        if (sy < 0 || sy >= grey.height())
            continue;
        const uchar* src = grey.constScanLine(sy);
        uchar* dst = crop.scanLine(j);
        // Only columns that exist in the picture are copied. With x = 5 and half = 30, x0 is -25,
        // so i0 = 25 and the copy starts at source column 0.
        const int i0 = qMax(0, -x0), i1 = qMin(2 * half, grey.width() - x0);
        if (i1 > i0)
            memcpy(dst + i0, src + x0 + i0, static_cast<size_t>(i1 - i0));
    }
    return crop;
}

QPoint SnapClickToPad(const QImage& image, QPoint click, int half, bool snap, bool* snapped) {
    *snapped = false;
    int x = qBound(0, click.x(), qMax(0, image.width() - 1));
    int y = qBound(0, click.y(), qMax(0, image.height() - 1));
    if (snap && !image.isNull()) {
        TMatHandle mat(BitmapToMat(BuildSnapCrop(image, x, y, half), false));
        if (mat) {
            int32_t dx = 0, dy = 0;
            if (SnapToGerberPad(mat.get(), &dx, &dy)) {
                // The offset counts from the crop's top left corner, so dx equal to half means no
                // move.
                x = x - half + dx;
                y = y - half + dy;
                *snapped = true;
            }
        }
    }
    return {x, y};
}

bool BindMarker(TMarkerSet& set, TExtendedPoint& M, QPoint camera) {
    TExtendedPoint next;
    next.Cam.X = camera.x();
    next.Cam.Y = camera.y();
    next.Bit = set.Current;
    next.Enabled = true;
    // Compared before the assignment below, which would otherwise make both sides equal.
    const bool changed = !(next == M);
    M = next;
    set.CursorsEnabled = true;
    return changed;
}

void ResetMarker(TExtendedPoint& M) {
    M.Reset();
}

QStringList MarkersOutsideImage(const TMarkerSet& set, QSize image) {
    const TExtendedPoint* const markers[3] = {&set.LB, &set.RB, &set.LT};
    const char* const names[3] = {"LB", "RB", "LT"};
    QStringList out;
    for (int m = 0; m < 3; ++m) {
        const TPositionMarker& p = markers[m]->Bit;
        if (markers[m]->Enabled && (p.X < 0 || p.Y < 0 || p.X >= image.width() || p.Y >= image.height()))
            out << QStringLiteral("%1 (%2, %3)").arg(QLatin1String(names[m])).arg(p.X).arg(p.Y);
    }
    return out;
}

QString AixStatusText(const QString& path, bool modified) {
    if (path.isEmpty())
        return {};
    return modified ? LangText(QStringLiteral("ModifiedPrefix")) + QLatin1Char(' ') + path : path;
}

TInterpolation InterpolationForIndex(int index) {
    TInterpolation t;
    if (index >= 0 && index <= 3) {
        t.InterpolX = 4 - index;
        t.Name = QStringLiteral("X%1").arg(t.InterpolX);
        t.Factor = t.InterpolX;
    } else if (index >= 4 && index <= 14) {
        // Index 4 gives D2 with factor 0.5 and index 14 gives D12; the negative InterpolX marks a
        // reduction.
        const int d = index - 2;
        t.InterpolX = -d;
        t.Name = QStringLiteral("D%1").arg(d);
        t.Factor = 1.0 / d;
    }
    return t;
}

} // namespace qor
