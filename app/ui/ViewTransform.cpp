/*
 * Keeps a zoom and a view origin in canvas coordinates, from which the mappings in both directions
 * are derived. Every change of viewport, content, zoom or origin ends in Clamp(), which holds the
 * origin within the scrollable part of the content. Along an axis where the content is smaller
 * than the viewport, the origin stays at the content's edge and a margin centres it instead.
 */
#include "ui/ViewTransform.h"

#include <algorithm>
#include <cmath>

void TViewTransform::SetViewport(QSize size) {
    FViewport = QSize(std::max(1, size.width()), std::max(1, size.height()));
    Clamp();
}

void TViewTransform::SetContent(QRect canvasRect) {
    // At least 1 x 1, as FitZoom() divides by the content's size.
    FContent = canvasRect.isEmpty() ? QRect(canvasRect.topLeft(), QSize(1, 1)) : canvasRect;
    Clamp();
}

double TViewTransform::MarginX() const {
    return std::max(0.0, (FViewport.width() - FContent.width() * FZoom) / 2.0);
}

double TViewTransform::MarginY() const {
    return std::max(0.0, (FViewport.height() - FContent.height() * FZoom) / 2.0);
}

void TViewTransform::Clamp() {
    // With content 1000 wide, a viewport of 400 and zoom 2, 200 canvas units are visible, so the
    // origin may go up to left + 800.
    const double maxX = FContent.left() + std::max(0.0, FContent.width() - FViewport.width() / FZoom);
    const double maxY = FContent.top() + std::max(0.0, FContent.height() - FViewport.height() / FZoom);
    FViewX = std::clamp(FViewX, double(FContent.left()), maxX);
    FViewY = std::clamp(FViewY, double(FContent.top()), maxY);
}

void TViewTransform::SetZoom(double zoom) {
    ZoomAt(zoom, QPointF(FViewport.width() / 2.0, FViewport.height() / 2.0));
}

void TViewTransform::ZoomAt(double zoom, QPointF screenAnchor) {
    if (!std::isfinite(zoom))
        return;
    // Read the anchor before FZoom changes; the margins below must already use the new zoom.
    // Viewport 100, content 200, origin 0, anchor 50: going from zoom 1 to 2 gives 50 - 50 / 2 =
    // 25.
    const QPointF anchor = ScreenToCanvas(screenAnchor);
    FZoom = std::clamp(zoom, MinZoom, MaxZoom);
    FViewX = anchor.x() - (screenAnchor.x() - MarginX()) / FZoom;
    FViewY = anchor.y() - (screenAnchor.y() - MarginY()) / FZoom;
    Clamp();
}

double TViewTransform::FitZoom() const {
    const double z = std::min(double(FViewport.width()) / FContent.width(),
                              double(FViewport.height()) / FContent.height());
    return std::clamp(z, MinZoom, MaxZoom);
}

void TViewTransform::Fit() {
    FZoom = FitZoom();
    FViewX = FContent.left();
    FViewY = FContent.top();
    Clamp();
}

void TViewTransform::SetViewOrigin(QPointF canvasPoint) {
    FViewX = canvasPoint.x();
    FViewY = canvasPoint.y();
    Clamp();
}

void TViewTransform::ScrollBy(QPointF screenDelta) {
    SetViewOrigin(QPointF(FViewX + screenDelta.x() / FZoom, FViewY + screenDelta.y() / FZoom));
}

QSize TViewTransform::ScrollRange() const {
    // Rounded up so that a last fraction of a pixel can still be reached.
    return QSize(int(std::ceil(std::max(0.0, FContent.width() * FZoom - FViewport.width()))),
                 int(std::ceil(std::max(0.0, FContent.height() * FZoom - FViewport.height()))));
}

QPoint TViewTransform::ScrollPosition() const {
    return QPoint(int(std::lround((FViewX - FContent.left()) * FZoom)),
                  int(std::lround((FViewY - FContent.top()) * FZoom)));
}

void TViewTransform::SetScrollPosition(QPoint screenPosition) {
    SetViewOrigin(
        QPointF(FContent.left() + screenPosition.x() / FZoom, FContent.top() + screenPosition.y() / FZoom));
}

QPointF TViewTransform::Offset() const {
    return QPointF(MarginX() - FViewX * FZoom, MarginY() - FViewY * FZoom);
}

QPointF TViewTransform::ScreenToCanvas(QPointF screen) const {
    return (screen - Offset()) / FZoom;
}

QPointF TViewTransform::CanvasToScreen(QPointF canvas) const {
    return canvas * FZoom + Offset();
}

QRectF TViewTransform::CanvasToScreen(const QRectF& canvas) const {
    return QRectF(CanvasToScreen(canvas.topLeft()), canvas.size() * FZoom);
}

QPoint TViewTransform::ScreenToBitmapPixel(QPoint screen) const {
    // floor, unlike a cast, puts -0.25 in pixel -1, outside the bitmap, and not in pixel 0.
    const QPointF b = ScreenToBitmap(QPointF(screen) + QPointF(0.5, 0.5));
    return QPoint(int(std::floor(b.x())), int(std::floor(b.y())));
}
