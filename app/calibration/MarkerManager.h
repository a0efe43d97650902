#pragma once
// The cursor manager: shows the three markers and the cursor as coloured symbols over a view, at a
// constant size on the screen whatever the zoom (the view's marks), and keeps the marker panels'
// indicator pictures and coordinate labels in step with the marker set. Layer 1 of the view stays
// the overlay's place (an empty, hidden layer), so that the layers above it keep their numbers.
#include "ui/ViewMarks.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

class QLabel;
class TLayerStack;
class TLayeredImageView;

namespace qor {

class TMarkerSet;

// Adds the overlay layer to a stack that has only layer 0, empties it (a hidden 1 x 1 layer; a project
// of an earlier version may bring a full-size one) and centres every layer on layer 0. Returns
// whether the stack changed.
bool PrepareOverlayLayer(TLayerStack& stack);

// The marks of a marker set over a picture of height H: the enabled markers (LB, RB, LT) while
// CursorsEnabled, then the cursor while CursorCurrentEnabled, each centred on its pixel (rows
// counted from the bottom in the marker set). symbols: LB, RB, LT, cursor.
QList<TViewMark> MarkerMarks(const TMarkerSet& marker, int H, const QImage (&symbols)[4]);

class TCursorManager {
public:
    // Loads "metka.bmp", "metkaR.bmp", "metkaG.bmp", "metkaB.bmp", "metkaY.bmp" from BasePath, falling
    // back to the built-in pictures; Error() names a picture that could not be read.
    explicit TCursorManager(const QString& BasePath);

    QString Error() const { return FError; }
    void SetMarkerIndicators(QLabel* LBIndicator, QLabel* RBIndicator, QLabel* LTIndicator);
    // LB_CamX, LB_CamY, LB_BitX, LB_BitY, RB..., LT..., CursorX, CursorY.
    void SetInfoLabels(const QList<QLabel*>& labels);
    // Shows the marker set over the view and repaints the view.
    void DrawCursors(TLayeredImageView* ImageEnView, const TMarkerSet& Marker);
    // The same for a cursor that follows the carriage: only the marks' rectangles are repainted, and
    // nothing at all when the marks are unchanged.
    void FollowCursor(TLayeredImageView* ImageEnView, const TMarkerSet& Marker);
    // Indicator picture i of the image list (0..5).
    const QPixmap& Indicator(int i) const { return FIndicators[i]; }

private:
    // Marks and labels; true when the view's layers had to change (then the whole view needs painting).
    bool ShowMarks(TLayeredImageView* view, const TMarkerSet& marker);

    QString FBasePath;
    QImage FMarkerResources[5]; // mask, LB, RB, LT, cursor
    QImage FSymbols[4];         // LB, RB, LT, cursor as screen symbols
    QPixmap FIndicators[6];
    QList<QLabel*> FInfoLabels;
    QLabel* FMarkerIndicators[3] = {nullptr, nullptr, nullptr};
    QString FError;
};

} // namespace qor
