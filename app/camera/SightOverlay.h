#pragma once
// The dynamic sight drawn over the live picture: concentric circles around the frame centre and a
// two-colour crosshair, its settings file "settings_sight.ini" and the labels of its controls. Free of
// widgets.
#include "shell/Result.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

class QPainter;
class TImageLayer;

namespace qor {

struct TSightParams {
    int Opacity = 150; // 0..255, of the whole sight
    int Thickness = 2; // circle pen, 0..10 px
    int Distance = 50; // diameter growth from circle to circle, 5..200 px
    int FirstRad = 21; // diameter of the first circle, 1..500 px
    int Count = 7;     // circles, 0..20
    QColor CircleColor = QColor(0xC0, 0xC0, 0xC0);
    int ThickOut = 3; // wide crosshair, 0..10 px, 0 = none
    int ThickIn = 1;  // narrow crosshair over it, 0..10 px, 0 = none
    QColor ColorOut = QColor(0xC0, 0xC0, 0xC0);
    QColor ColorIn = QColor(0x80, 0x80, 0x80);

    // Every value brought into its control's range.
    TSightParams Clamped() const;
    bool operator==(const TSightParams&) const = default;
};

// The texts next to the sliders.
struct TSightLabels {
    QString Opacity, Thickness, Distance, FirstRad, Count, ThickOut, ThickIn;
};
TSightLabels SightLabels(const TSightParams& p);

// Colours as the file stores them: red in the lowest byte.
int ColorToRef(const QColor& c);
QColor RefToColor(int ref);

// Reads the file: missing keys (or a missing file) take the defaults, values out of range are brought
// into range. Then writes all ten keys back so the file always holds every key; fails when the file
// cannot be read or that write failed. The parameters are usable either way.
TResult<void> LoadSightSettings(const QString& path, TSightParams& out);
TResult<void> SaveSightSettings(const QString& path, const TSightParams& p);

// Draws the overlay at `size`: colours where something is drawn, the opacity as alpha there and
// transparent elsewhere. `showSight` draws circles and crosshair; `before` (if set) draws first (the
// detection boxes) with the same painter, whose alpha the caller chooses.
QImage DrawSight(QSize size, const TSightParams& p, bool showSight,
                 const std::function<void(QPainter&)>& before = {});
// Puts a drawn overlay into a layer: 24-bit colours and the alpha channel.
void SetOverlayLayer(TImageLayer& layer, const QImage& argb);

} // namespace qor
