#pragma once
// Mapping between the screen pixels of a view's viewport and the canvas of its layers, with zoom and
// scrolling. The content (normally layer 0's rectangle) gives the scroll range; a content smaller
// than the viewport is centred. Bitmap coordinates are canvas coordinates relative to the content's
// top-left corner, y from the top.
#include <QPointF>
#include <QRect>
#include <QSize>

class TViewTransform {
public:
    static constexpr double MinZoom = 0.0005; // 0.05 %
    static constexpr double MaxZoom = 64.0;   // 6400 %

    void SetViewport(QSize size);
    QSize Viewport() const { return FViewport; }
    void SetContent(QRect canvasRect);
    QRect Content() const { return FContent; }

    double Zoom() const { return FZoom; } // 1.0 = 100 %
    // Keeps the canvas point at the viewport's centre in place.
    void SetZoom(double zoom);
    // Keeps the canvas point under the screen anchor in place where scrolling allows it.
    void ZoomAt(double zoom, QPointF screenAnchor);
    // The zoom that shows the whole content (reducing or enlarging), content centred.
    void Fit();
    double FitZoom() const;

    // Canvas point shown at the viewport's top-left corner (when the content is larger than it).
    QPointF ViewOrigin() const { return QPointF(FViewX, FViewY); }
    void SetViewOrigin(QPointF canvasPoint);
    void ScrollBy(QPointF screenDelta);

    // Scroll range and position in screen pixels, for scroll bars.
    QSize ScrollRange() const;
    QPoint ScrollPosition() const;
    void SetScrollPosition(QPoint screenPosition);

    QPointF ScreenToCanvas(QPointF screen) const;
    QPointF CanvasToScreen(QPointF canvas) const;
    QPointF ScreenToBitmap(QPointF screen) const {
        return ScreenToCanvas(screen) - QPointF(FContent.topLeft());
    }
    QPointF BitmapToScreen(QPointF bitmap) const {
        return CanvasToScreen(bitmap + QPointF(FContent.topLeft()));
    }
    // The bitmap pixel under a screen pixel's centre.
    QPoint ScreenToBitmapPixel(QPoint screen) const;
    QRectF CanvasToScreen(const QRectF& canvas) const;

    // Screen position of canvas x = 0 and y = 0: screen = canvas * Zoom() + Offset().
    QPointF Offset() const;

private:
    double MarginX() const;
    double MarginY() const;
    void Clamp();

    QSize FViewport{1, 1};
    QRect FContent{0, 0, 1, 1};
    double FZoom = 1.0;
    double FViewX = 0;
    double FViewY = 0;
};
