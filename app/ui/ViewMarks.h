#pragma once
// Marks drawn over a view's picture at a constant on-screen size, whatever the zoom: the calibration
// markers, the cursor and the print view's position cursor. A mark is a symbol picture centred on a
// point of layer 0's bitmap; the symbol's pixels are screen pixels.
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>

struct TViewMark {
    QPointF Bitmap; // centre, in bitmap coordinates of layer 0 (y from the top; pixel centres at .5)
    QImage Symbol;  // premultiplied ARGB, drawn 1:1 centred on the point

    bool operator==(const TViewMark& o) const {
        return Bitmap == o.Bitmap && Symbol.cacheKey() == o.Symbol.cacheKey();
    }
};

// The screen rectangle a mark covers when its centre is shown at `screenCentre`.
QRect ViewMarkRect(const TViewMark& mark, QPointF screenCentre);

// A symbol for screen marks from a colour picture and a grey mask: every pixel of the picture that is not
// pure black takes its colour with the mask's grey value as opacity (black stays transparent), and a
// dark rim one pixel wide goes around the drawn pixels so that the mark stands out on white and black.
QImage ScreenSymbol(const QImage& picture, const QImage& mask);
