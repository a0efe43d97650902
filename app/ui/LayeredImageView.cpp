/*
 * Paints a layer stack through a view transform and turns mouse, wheel and key input back into
 * changes of either. Stack changes go through Update, which waits while a lock is held; zoom and
 * position changes made by calls or drags end in ViewMoved, which brings the scroll bars in line,
 * schedules a paint and emits ViewChanged. Painting renders into a kept frame, redoing just the
 * dirty rectangles when size, zoom and offset still match, then draws outlines and marks on top. A
 * press chooses the kind of drag, moves carry it out and the release reports the result.
 */
#include "ui/LayeredImageView.h"

#include "ui/LayerRenderer.h"
#include "ui/LayeredImageFile.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace {
// Used for the grip hit test and for drawing: the squares are 2 * 5 - 2 = 8 pixels wide, centred
// on the corner.
constexpr double GripRadius = 5.0;
constexpr double WheelStep = 1.25; // zoom factor per wheel notch
} // namespace

TLayeredImageView::TLayeredImageView(QWidget* parent) : QAbstractScrollArea(parent) {
    // Without tracking, moves arrive only while a button is down, so hovering would neither report
    // the mouse nor change the cursor over a grip.
    viewport()->setMouseTracking(true);
    // Qt then skips erasing the background, so paintEvent has to fill all of the area it is asked
    // for.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    SyncContent();
}

void TLayeredImageView::SetBackground(const QColor& colour) {
    FLayers.Background = colour;
    Update();
}

void TLayeredImageView::Clear() {
    FLayers.Clear();
    Update();
}

void TLayeredImageView::SetLayers(const TLayerStack& stack) {
    FLayers = stack;
    Update();
}

void TLayeredImageView::Update() {
    if (FLockCount > 0) {
        FPendingUpdate = true;
        return;
    }
    FPendingUpdate = false;
    SyncContent();
    viewport()->update();
}

void TLayeredImageView::UpdateBitmapRect(const QRect& bitmapRect) {
    if (FLockCount > 0) {
        FPendingUpdate = true;
        return;
    }
    // The rectangle counts from layer 0's own corner, so it is shifted by the content's corner
    // into canvas coordinates first.
    const QRectF screen =
        FTransform.CanvasToScreen(QRectF(bitmapRect.translated(FTransform.Content().topLeft())));
    // Rounded outwards with one more pixel on each side, then clipped; a rectangle scrolled out of
    // sight schedules nothing.
    const QRect dirty = screen.toAlignedRect().adjusted(-1, -1, 1, 1) & viewport()->rect();
    if (!dirty.isEmpty())
        viewport()->update(dirty);
}

void TLayeredImageView::LockUpdate() {
    ++FLockCount;
}

void TLayeredImageView::UnlockUpdate() {
    // A surplus unlock is ignored, so the count cannot go negative and swallow a later lock.
    if (FLockCount == 0)
        return;
    // Locks nest: after two locks the first unlock leaves the count at 1 and paints nothing, the
    // second runs one Update if a change was noted.
    if (--FLockCount == 0 && FPendingUpdate)
        Update();
}

void TLayeredImageView::SyncContent() {
    const TImageLayer& base = FLayers.Layer(0);
    // An empty layer 0 counts as one pixel at its position, so the transform is not handed an
    // empty rectangle.
    const QRect content = base.Bitmap.isNull() ? QRect(base.PosX, base.PosY, 1, 1) : base.Rect();
    // Worked out before the setters below replace the values it compares with.
    const bool changed = content != FTransform.Content() || viewport()->size() != FTransform.Viewport();
    FTransform.SetViewport(viewport()->size());
    FTransform.SetContent(content);
    // Refitting only on a change of size or content keeps a zoom the user chose in between.
    if (FAutoFit && changed)
        FTransform.Fit();
    SyncScrollBars();
}

void TLayeredImageView::SyncScrollBars() {
    // Changing a bar makes Qt call scrollContentsBy; the flag stops that from writing half-updated
    // bar values back into the transform.
    FSyncingBars = true;
    const QSize range = FTransform.ScrollRange();
    const QPoint position = FTransform.ScrollPosition();
    horizontalScrollBar()->setRange(0, range.width());
    horizontalScrollBar()->setPageStep(viewport()->width());
    // Set after the range, because a scroll bar clamps its value to the range it has at that
    // moment.
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setRange(0, range.height());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setValue(position.y());
    FSyncingBars = false;
}

void TLayeredImageView::ViewMoved() {
    SyncScrollBars();
    viewport()->update();
    emit ViewChanged();
}

void TLayeredImageView::Fit() {
    SyncContent();
    FTransform.Fit();
    // A hidden view may not have its real size yet, so the fit stays pending until a show or
    // resize finds the view visible.
    FFitPending = !isVisible();
    ViewMoved();
}

void TLayeredImageView::FitWhenShown() {
    if (FFitPending && isVisible())
        Fit();
}

void TLayeredImageView::SetMarks(const QList<TViewMark>& marks) {
    if (marks == FMarks)
        return;
    // The old rectangles are collected before FMarks is replaced, so a mark that moved or went
    // away is also erased where it was.
    QRegion dirty;
    for (const TViewMark& m : FMarks)
        dirty += MarkRect(m);
    FMarks = marks;
    for (const TViewMark& m : FMarks)
        dirty += MarkRect(m);
    dirty &= viewport()->rect();
    // The region can be dropped while locked, since the last unlock repaints the whole viewport.
    if (FLockCount > 0)
        FPendingUpdate = true;
    else if (!dirty.isEmpty())
        viewport()->update(dirty);
}

QRect TLayeredImageView::MarkRect(const TViewMark& mark) const {
    return ViewMarkRect(mark, FTransform.BitmapToScreen(mark.Bitmap));
}

void TLayeredImageView::PaintMarks(QPainter& painter, const QRegion& area) {
    for (const TViewMark& m : FMarks) {
        const QRect r = MarkRect(m);
        if (area.intersects(r))
            painter.drawImage(r.topLeft(), m.Symbol);
    }
}

void TLayeredImageView::SetAutoFit(bool on) {
    FAutoFit = on;
    if (on)
        Fit();
}

void TLayeredImageView::SetZoom(double percent) {
    // An explicit zoom replaces a fit still waiting for the view to be shown.
    FFitPending = false;
    SyncContent();
    FTransform.SetZoom(percent / 100.0);
    ViewMoved();
}

void TLayeredImageView::ZoomAt(double percent, QPoint viewportPosition) {
    FFitPending = false;
    SyncContent();
    FTransform.ZoomAt(percent / 100.0, QPointF(viewportPosition));
    ViewMoved();
}

QPointF TLayeredImageView::ViewOrigin() const {
    // Canvas to bitmap coordinates: with layer 0 at (10, 20), canvas point (15, 20) is bitmap
    // point (5, 0). SetViewOrigin adds the same corner back.
    return FTransform.ViewOrigin() - QPointF(FTransform.Content().topLeft());
}

void TLayeredImageView::SetViewOrigin(QPointF bitmapPoint) {
    FFitPending = false;
    SyncContent();
    FTransform.SetViewOrigin(bitmapPoint + QPointF(FTransform.Content().topLeft()));
    ViewMoved();
}

QPointF TLayeredImageView::ScreenToBitmap(QPointF viewportPosition) const {
    return FTransform.ScreenToBitmap(viewportPosition);
}

QPoint TLayeredImageView::ScreenToBitmapPixel(QPoint viewportPosition) const {
    return FTransform.ScreenToBitmapPixel(viewportPosition);
}

QPointF TLayeredImageView::BitmapToScreen(QPointF bitmapPoint) const {
    return FTransform.BitmapToScreen(bitmapPoint);
}

bool TLayeredImageView::SaveToFile(const QString& path, QString* error) const {
    return TLayeredImageFile::Save(FLayers, path, error);
}

bool TLayeredImageView::LoadFromFile(const QString& path, QString* error) {
    // Read into a separate stack, so a failure leaves the shown layers untouched.
    TLayerStack loaded;
    if (!TLayeredImageFile::Load(path, loaded, error))
        return false;
    FLayers = std::move(loaded);
    Update();
    return true;
}

void TLayeredImageView::RenderFrame() {
    if (FFrame.size() != viewport()->size())
        FFrame = QImage(viewport()->size(), QImage::Format_RGB32);
    TLayerRenderer::Render(FLayers, FTransform, FFrame, FMaxSamples);
    // Remembered so that paintEvent can tell whether the rest of this frame is still valid for a
    // partial repaint.
    FFrameZoom = FTransform.Zoom();
    FFrameOffset = FTransform.Offset();
}

QImage TLayeredImageView::Snapshot() {
    SyncContent();
    // Gives the layers alone: outlines and marks are drawn on the widget, not into FFrame.
    RenderFrame();
    return FFrame;
}

bool TLayeredImageView::IsMovable(int index) const {
    // Layer 0 stays put because its rectangle defines the content and the origin of bitmap
    // coordinates. The index is checked before the layer is read.
    return index > 0 && FLayers.IsValidIndex(index) && FLayers.Layer(index).Visible &&
           !FLayers.Layer(index).Bitmap.isNull();
}

void TLayeredImageView::PaintLayerFrames(QPainter& painter) {
    for (int i = 1; i < FLayers.Count(); ++i) {
        const TImageLayer& layer = FLayers.Layer(i);
        const bool current = i == FLayers.Current() && FInteraction == miMoveLayers && IsMovable(i);
        if (!layer.Visible || (!layer.Selected && !current))
            continue;
        const QRectF r = FTransform.CanvasToScreen(QRectF(layer.Rect()));
        painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen reaches one pixel past the rectangle at the right and bottom, hence the
        // reduction.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        if (current) {
            painter.setPen(Qt::black);
            painter.setBrush(Qt::white);
            for (const QPointF& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                painter.drawRect(QRectF(c - QPointF(GripRadius - 1, GripRadius - 1),
                                        QSizeF(2 * GripRadius - 2, 2 * GripRadius - 2)));
        }
    }
}

void TLayeredImageView::paintEvent(QPaintEvent* event) {
    // Layers may have been changed through Layers() without an Update; syncing first also lets an
    // auto-fit change the zoom before the partial test below reads it.
    SyncContent();
    // Parts of the viewport are repainted alone when the frame was painted at the same zoom and
    // position (a moved cursor: its old and new rectangles); everything else paints the whole frame.
    const QRegion area = event->region();
    const bool partial = area != QRegion(viewport()->rect()) && FFrame.size() == viewport()->size() &&
                         FFrameZoom == FTransform.Zoom() && FFrameOffset == FTransform.Offset();
    if (partial)
        for (const QRect& r : area)
            TLayerRenderer::RenderRect(FLayers, FTransform, FFrame, r, FMaxSamples);
    else
        RenderFrame();
    QPainter painter(viewport());
    if (partial)
        for (const QRect& r : area)
            painter.drawImage(r, FFrame, r);
    else
        painter.drawImage(0, 0, FFrame);
    // Drawn after the frame is copied, so restoring a rectangle from FFrame is enough to remove an
    // old mark there.
    PaintLayerFrames(painter);
    PaintMarks(painter, partial ? area : QRegion(viewport()->rect()));
}

void TLayeredImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    SyncContent();
    FitWhenShown();
}

void TLayeredImageView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    FitWhenShown();
}

void TLayeredImageView::scrollContentsBy(int, int) {
    if (FSyncingBars)
        return;
    // The bars' absolute values are taken, which makes the scroll deltas unnecessary.
    FTransform.SetScrollPosition(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    viewport()->update();
    emit ViewChanged();
}

void TLayeredImageView::ShowHint(int code, QPoint bitmapPoint, QPoint globalPosition) {
    // No callback counts as an empty hint, which also hides a tooltip left from an earlier move.
    FLastHint = FHint ? FHint(code, bitmapPoint.x(), bitmapPoint.y()) : QString();
    if (FLastHint.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPosition + QPoint(16, 16), FLastHint, viewport());
}

void TLayeredImageView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPointF pos = event->position();
    const QPoint bitmap = ScreenToBitmapPixel(pos.toPoint());
    // Sent before the mode and layers are read below, so a directly connected handler that changes
    // them affects this same press.
    emit BitmapMouseDown(event->button(), event->modifiers(), bitmap);
    FDrag = dgNone;
    FDragStart = FDragLast = pos;
    if (event->button() == Qt::MiddleButton) {
        FDrag = dgScroll;
        return;
    }
    if (event->button() != Qt::LeftButton || FInteraction == miNone)
        return;
    if (FInteraction == miScroll) {
        FDrag = dgScroll;
        return;
    }
    // Layer interaction: a corner grip of the current layer first, else the topmost layer hit.
    const int current = FLayers.Current();
    FGrip = lgNone;
    if (IsMovable(current)) {
        const TLayerGrip grip =
            LayerGripAt(FTransform.CanvasToScreen(QRectF(FLayers.Layer(current).Rect())), pos, GripRadius);
        // A hit on the body does not settle it, since another layer may lie above the current one
        // there; LayerAt decides.
        if (grip != lgBody && grip != lgNone)
            FGrip = grip;
    }
    int hit = current;
    if (FGrip == lgNone) {
        const QPointF canvas = FTransform.ScreenToCanvas(pos);
        // Floor rather than truncation: canvas x -0.4 lies in pixel -1, while truncation would
        // give 0.
        hit = FLayers.LayerAt(QPoint(int(std::floor(canvas.x())), int(std::floor(canvas.y()))));
        if (hit < 0)
            return;
        // Ctrl adds the layer to the selection.
        if (!(event->modifiers() & Qt::ControlModifier))
            FLayers.DeselectAll();
        FLayers.Layer(hit).Selected = true;
        FLayers.SetCurrent(hit);
        viewport()->update();
        emit LayerNotify(hit, lnSelected);
        if (!IsMovable(hit)) {
            FDrag = dgScroll; // the background pans the view
            return;
        }
        FGrip = lgBody;
    }
    FDrag = dgLayer;
    FDragLayer = hit;
    FDragStartRect = FLayers.Layer(hit).Rect();
}

void TLayeredImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    const QPoint bitmap = ScreenToBitmapPixel(pos.toPoint());
    emit BitmapMouseMove(event->buttons(), event->modifiers(), bitmap);
    if (FDrag == dgScroll) {
        FTransform.ScrollBy(FDragLast - pos);
        // Panning goes step by step from the last position, unlike the layer drag below.
        FDragLast = pos;
        ViewMoved();
        ShowHint(icScroll, bitmap, event->globalPosition().toPoint());
        return;
    }
    // Checked again on each move, as the stack may have been changed since the press.
    if (FDrag == dgLayer && FLayers.IsValidIndex(FDragLayer)) {
        // Measured from the press point and applied to the starting rectangle, so rounding does
        // not add up over many moves. At zoom 2, 30 screen pixels move the layer by 15.
        const QPointF d = (pos - FDragStart) / FTransform.Zoom();
        const QRect r =
            DraggedLayerRect(FDragStartRect, FGrip, QPoint(int(std::lround(d.x())), int(std::lround(d.y()))));
        TImageLayer& layer = FLayers.Layer(FDragLayer);
        layer.PosX = r.x();
        layer.PosY = r.y();
        if (FGrip != lgBody)
            layer.SetSize(r.width(), r.height());
        viewport()->update();
        ShowHint(FGrip == lgBody ? icMoveLayer : icResizeLayer, bitmap, event->globalPosition().toPoint());
        return;
    }
    if (FInteraction == miMoveLayers && event->buttons() == Qt::NoButton) {
        const int current = FLayers.Current();
        TLayerGrip grip = lgNone;
        if (IsMovable(current))
            grip = LayerGripAt(FTransform.CanvasToScreen(QRectF(FLayers.Layer(current).Rect())), pos,
                               GripRadius);
        switch (grip) {
        case lgTopLeft:
        case lgBottomRight:
            viewport()->setCursor(Qt::SizeFDiagCursor);
            break;
        case lgTopRight:
        case lgBottomLeft:
            viewport()->setCursor(Qt::SizeBDiagCursor);
            break;
        default:
            viewport()->unsetCursor();
        }
    }
}

void TLayeredImageView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint bitmap = ScreenToBitmapPixel(event->position().toPoint());
    // Cleared before signals go out, so moves processed while a handler runs do not continue the
    // drag.
    const TDrag drag = FDrag;
    FDrag = dgNone;
    if (drag != dgNone)
        QToolTip::hideText();
    if (drag == dgLayer && FLayers.IsValidIndex(FDragLayer)) {
        const QRect now = FLayers.Layer(FDragLayer).Rect();
        // Size comes first: a top-left grip changes position and size, and is reported once, as a
        // resize. A drag back to the start reports nothing.
        if (now.size() != FDragStartRect.size())
            emit LayerNotify(FDragLayer, lnResized);
        else if (now != FDragStartRect)
            emit LayerNotify(FDragLayer, lnMoved);
    }
    emit BitmapMouseUp(event->button(), event->modifiers(), bitmap);
}

void TLayeredImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (FFitOnDoubleClick)
        Fit();
    emit DoubleClicked(ScreenToBitmapPixel(event->position().toPoint()));
}

void TLayeredImageView::wheelEvent(QWheelEvent* event) {
    if (!FWheelZoom) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // A notch is 120 units: from 100 percent, +120 gives 125 and -120 then returns to 100. A half
    // step of 60 multiplies by about 1.118.
    ZoomAt(Zoom() * std::pow(WheelStep, delta / 120.0), event->position().toPoint());
    event->accept();
}

void TLayeredImageView::keyPressEvent(QKeyEvent* event) {
    // Key events arrive accepted, so the flag is cleared first; if it is set after the signal, a
    // handler took the key.
    event->ignore();
    emit KeyDown(event);
    if (event->isAccepted())
        return;
    QAbstractScrollArea::keyPressEvent(event);
}
