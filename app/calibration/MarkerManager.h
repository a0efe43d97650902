#pragma once
// The cursor manager: paints the three markers and the cursor as coloured symbols on an overlay layer
// of a view (layer 1, the size of layer 0), and keeps the marker panels' indicator pictures and
// coordinate labels in step with the marker set.
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

class QLabel;
class TLayerStack;
class TLayeredImageView;

namespace qor {

class TMarkerSet;

// Paints one symbol centred at (cx, cy) of the overlay: every non-black symbol pixel takes the
// symbol's colour with the mask's grey value as opacity; targets outside the overlay are skipped.
void PaintSymbol(QImage& overlay, QImage& overlayAlpha, const QImage& symbol, const QImage& mask, int cx,
                 int cy);

// Adds or resets the overlay of a stack and paints the marker set into it (no widgets involved).
void DrawMarkerOverlay(TLayerStack& stack, const TMarkerSet& marker, const QImage& mask, const QImage& lb,
                       const QImage& rb, const QImage& lt, const QImage& cursor);

class TCursorManager {
public:
    // Loads "metka.bmp", "metkaR.bmp", "metkaG.bmp", "metkaB.bmp", "metkaY.bmp" from BasePath, falling
    // back to the built-in pictures; Error() names a picture that could not be read.
    explicit TCursorManager(const QString& BasePath);

    QString Error() const { return FError; }
    void SetMarkerIndicators(QLabel* LBIndicator, QLabel* RBIndicator, QLabel* LTIndicator);
    // LB_CamX, LB_CamY, LB_BitX, LB_BitY, RB..., LT..., CursorX, CursorY.
    void SetInfoLabels(const QList<QLabel*>& labels);
    void DrawCursors(TLayeredImageView* ImageEnView, const TMarkerSet& Marker);
    // Indicator picture i of the image list (0..5).
    const QPixmap& Indicator(int i) const { return FIndicators[i]; }

private:
    QString FBasePath;
    QImage FMarkerResources[5]; // mask, LB, RB, LT, cursor
    QPixmap FIndicators[6];
    QList<QLabel*> FInfoLabels;
    QLabel* FMarkerIndicators[3] = {nullptr, nullptr, nullptr};
    QString FError;
};

} // namespace qor
