/*
 * Draws the sight as a picture with alpha and keeps its parameters in an ini file.
 * LoadSightSettings fills a TSightParams and writes the clamped result back, SaveSightSettings
 * writes one as given, and DrawSight clamps its own copy, so out-of-range values do not reach the
 * painter's circles and lines. SetOverlayLayer hands the finished picture to a layer. Colours go
 * through the file as single integers, by ColorToRef and RefToColor.
 */
#include "camera/SightOverlay.h"

#include "shell/IniFile.h"
#include "ui/ImageLayer.h"

#include <QPainter>
#include <cmath>

namespace qor {

TSightParams TSightParams::Clamped() const {
    TSightParams p = *this;
    p.Opacity = qBound(0, p.Opacity, 255);
    p.Thickness = qBound(0, p.Thickness, 10);
    p.Distance = qBound(5, p.Distance, 200);
    p.FirstRad = qBound(1, p.FirstRad, 500);
    p.Count = qBound(0, p.Count, 20);
    p.ThickOut = qBound(0, p.ThickOut, 10);
    p.ThickIn = qBound(0, p.ThickIn, 10);
    return p;
}

TSightLabels SightLabels(const TSightParams& p) {
    const QString px = QStringLiteral(" px");
    TSightLabels l;
    // Rounded to the nearest percent: the default 150 gives 150 * 100 / 255 = 58.8, shown as
    // "59%".
    l.Opacity = QString::number(int(std::lround(p.Opacity * 100.0 / 255.0))) + QStringLiteral("%");
    l.Thickness = QString::number(p.Thickness) + px;
    l.Distance = QString::number(p.Distance) + px;
    l.FirstRad = QString::number(p.FirstRad) + px;
    l.Count = QString::number(p.Count);
    l.ThickOut = QString::number(p.ThickOut) + px;
    l.ThickIn = QString::number(p.ThickIn) + px;
    return l;
}

int ColorToRef(const QColor& c) {
    // Red 0x10, green 0x20 and blue 0x30 give 0x302010. Alpha is dropped; the opacity is stored
    // under its own key.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QColor RefToColor(int ref) {
    // Bits above the lowest 24 are masked away, so a stray number in the file still gives a valid,
    // opaque colour.
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

namespace {
const QString kMain = QStringLiteral("Main");
const QString kCross = QStringLiteral("Cross");
const QString kCircles = QStringLiteral("Circles");

void writeAll(TIniFile& ini, const TSightParams& p) {
    ini.WriteInteger(kMain, QStringLiteral("Opacity"), p.Opacity);
    ini.WriteInteger(kCross, QStringLiteral("ThickOut"), p.ThickOut);
    ini.WriteInteger(kCross, QStringLiteral("ThickIn"), p.ThickIn);
    ini.WriteInteger(kCross, QStringLiteral("ColorOut"), ColorToRef(p.ColorOut));
    ini.WriteInteger(kCross, QStringLiteral("ColorIn"), ColorToRef(p.ColorIn));
    ini.WriteInteger(kCircles, QStringLiteral("Thickness"), p.Thickness);
    ini.WriteInteger(kCircles, QStringLiteral("Distance"), p.Distance);
    ini.WriteInteger(kCircles, QStringLiteral("FirstRad"), p.FirstRad);
    ini.WriteInteger(kCircles, QStringLiteral("Count"), p.Count);
    ini.WriteInteger(kCircles, QStringLiteral("Color"), ColorToRef(p.CircleColor));
}

TResult<void> update(TIniFile& ini) {
    if (ini.UpdateFile())
        return {};
    return TError::Plain(ini.ErrorString());
}
} // namespace

TResult<void> LoadSightSettings(const QString& path, TSightParams& out) {
    TIniFile ini(path);
    const TSightParams d;
    TSightParams p;
    if (ini.Load()) {
        p.Opacity = ini.ReadInteger(kMain, QStringLiteral("Opacity"), d.Opacity);
        p.ThickOut = ini.ReadInteger(kCross, QStringLiteral("ThickOut"), d.ThickOut);
        p.ThickIn = ini.ReadInteger(kCross, QStringLiteral("ThickIn"), d.ThickIn);
        p.ColorOut = RefToColor(ini.ReadInteger(kCross, QStringLiteral("ColorOut"), ColorToRef(d.ColorOut)));
        p.ColorIn = RefToColor(ini.ReadInteger(kCross, QStringLiteral("ColorIn"), ColorToRef(d.ColorIn)));
        p.Thickness = ini.ReadInteger(kCircles, QStringLiteral("Thickness"), d.Thickness);
        p.Distance = ini.ReadInteger(kCircles, QStringLiteral("Distance"), d.Distance);
        p.FirstRad = ini.ReadInteger(kCircles, QStringLiteral("FirstRad"), d.FirstRad);
        p.Count = ini.ReadInteger(kCircles, QStringLiteral("Count"), d.Count);
        p.CircleColor =
            RefToColor(ini.ReadInteger(kCircles, QStringLiteral("Color"), ColorToRef(d.CircleColor)));
    } else {
        // Unreadable: defaults, and the file is not written over.
        out = d;
        return TError::Plain(ini.ErrorString());
    }
    // Clamping comes before writing back: a Count of 99 in the file is used as 20 and stored as
    // 20.
    out = p.Clamped();
    writeAll(ini, out);
    return update(ini);
}

TResult<void> SaveSightSettings(const QString& path, const TSightParams& p) {
    TIniFile ini(path);
    // A file that cannot be read is left as it is: the error returns before anything is written.
    if (!ini.Load())
        return TError::Plain(ini.ErrorString());
    writeAll(ini, p);
    return update(ini);
}

QImage DrawSight(QSize size, const TSightParams& params, bool showSight,
                 const std::function<void(QPainter&)>& before) {
    QImage img(size, QImage::Format_ARGB32);
    if (img.isNull())
        return img;
    img.fill(Qt::transparent);
    const TSightParams p = params.Clamped();
    QPainter painter(&img);
    // In this mode a later stroke replaces an earlier one. Blending would build up the alpha where
    // lines cross: 150 over 150 would give about 212.
    painter.setCompositionMode(QPainter::CompositionMode_Source); // colour and alpha as drawn
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (before)
        before(painter);
    if (showSight) {
        const int w = size.width(), h = size.height();
        const int cx = w / 2, cy = h / 2;
        auto withAlpha = [&](QColor c) {
            c.setAlpha(p.Opacity);
            return c;
        };
        const QColor circle = withAlpha(p.CircleColor);
        for (int e = 0; e < p.Count; ++e) {
            // f is a diameter: with FirstRad 21 and Distance 50 the circles measure 21, 71, 121
            // and so on, up to 321 for the seventh.
            const int f = p.FirstRad + p.Distance * e;
            if (f <= 0)
                continue;
            const int left = cx - f / 2, top = cy - f / 2;
            if (f > 2) {
                // Qt draws a pen of width 0 one pixel wide, so a Thickness of 0 still gives thin
                // circles.
                QPen pen(circle, p.Thickness);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(QRect(left, top, f, f));
            } else {
                // A diameter of 1 or 2 becomes a filled square of that size.
                painter.fillRect(QRect(left, top, f, f), circle);
            }
        }
        auto cross = [&](int width, const QColor& colour) {
            // Here 0 does mean no line; handed on to Qt it would give a line one pixel wide.
            if (width <= 0)
                return;
            QPen pen(withAlpha(colour), width, Qt::SolidLine, Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(QPoint(0, cy), QPoint(w, cy));
            painter.drawLine(QPoint(cx, 0), QPoint(cx, h));
        };
        // The wide lines go first, or they would cover the narrow ones.
        cross(p.ThickOut, p.ColorOut);
        cross(p.ThickIn, p.ColorIn);
    }
    painter.end();
    return img;
}

void SetOverlayLayer(TImageLayer& layer, const QImage& argb) {
    // The layer keeps its place, whatever setting the bitmap does to it.
    const int posX = layer.PosX, posY = layer.PosY;
    layer.SetBitmapWithAlpha(argb);
    layer.PosX = posX;
    layer.PosY = posY;
}

} // namespace qor
