/*
 * Converts marked points to label text and back, one line per point: class, centre and box size,
 * the last two as fractions of the image. Unreadable numbers become 0 instead of dropping the
 * line.
 */
#include "dataset/DatasetLabels.h"

#include <QLocale>
#include <cmath>

namespace qor {

namespace {

// printf's "%.6f" follows the C locale's decimal separator; this one never does.
QByteArray fixed6(double v) {
    return QByteArray::number(v, 'f', 6);
}

// The C locale keeps the dot as decimal separator whatever the system setting.
double readDecimal(const QByteArray& part) {
    bool ok = false;
    const double v = QLocale::c().toDouble(QLatin1String(part), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

int readInteger(const QByteArray& part) {
    bool ok = false;
    const int v = part.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

QByteArray FormatLabels(const QList<TImageDataPoint>& points, int width, int height) {
    QByteArray out;
    if (width <= 0 || height <= 0)
        return out;
    for (const TImageDataPoint& p : points) {
        // The box is square in pixels, so its two fractions differ unless the image is square.
        const double box = 2.0 * (p.Radius * kLabelBoxScale);
        out += QByteArray::number(p.ClassID) + ' ' + fixed6(p.CenterX / width) + ' ' +
               fixed6(p.CenterY / height) + ' ' + fixed6(box / width) + ' ' + fixed6(box / height) + "\r\n";
    }
    return out;
}

QList<TImageDataPoint> ParseLabels(const QByteArray& text, int width, int height) {
    QList<TImageDataPoint> points;
    for (const QByteArray& raw : text.split('\n')) {
        // Also removes the carriage return that FormatLabels writes.
        const QByteArray line = raw.trimmed();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 5)
            continue;
        TImageDataPoint p;
        p.ClassID = readInteger(parts[0]);
        p.CenterX = width * readDecimal(parts[1]);
        p.CenterY = height * readDecimal(parts[2]);
        // Undoes the box formula from the width fraction alone; the height fraction must be
        // present but is not read.
        p.Radius = width * readDecimal(parts[3]) / 2.0 / kLabelBoxScale;
        // A number near the largest double overflows once scaled: read as 0 like any unreadable one.
        for (double* v : {&p.CenterX, &p.CenterY, &p.Radius})
            if (!std::isfinite(*v))
                *v = 0;
        points.append(p);
    }
    return points;
}

} // namespace qor
