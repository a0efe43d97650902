#pragma once
// The layered image view: shows a layer stack with zoom, scrolling and panning, reports the mouse in
// bitmap coordinates of layer 0 (y from the top) and lets the user move and resize the current layer.
// The main window uses one for each of IEVLayers, IEVCalibration, IEVPrinting and IEVCamera.
//
// Changes made through Layers() are shown at the next Update(); LockUpdate()/UnlockUpdate() bracket a
// batch of changes so that it is painted once.
#include "ui/LayerInteraction.h"
#include "ui/LayerStack.h"
#include "ui/ViewMarks.h"
#include "ui/ViewTransform.h"

#include <QAbstractScrollArea>
#include <functional>

enum TMouseInteraction {
    miNone,      // the mouse is only reported
    miScroll,    // dragging with the left button pans the view
    miMoveLayers // clicking picks a layer; dragging moves it, or resizes it by a corner grip
};

// What a layer notification says.
enum TLayerNotify { lnSelected, lnMoved, lnResized };

// Interaction codes passed to the hint callback.
enum TInteractionCode { icScroll = 101, icMoveLayer = 119, icResizeLayer = 120 };

class TLayeredImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Returns the hint to show for an interaction at bitmap point (x, y); empty shows none.
    using THintCallback = std::function<QString(int code, int x, int y)>;

    explicit TLayeredImageView(QWidget* parent = nullptr);

    TLayerStack& Layers() { return FLayers; }
    const TLayerStack& Layers() const { return FLayers; }
    int LayersCount() const { return FLayers.Count(); }
    int LayersCurrent() const { return FLayers.Current(); }
    void SetLayersCurrent(int index) { FLayers.SetCurrent(index); }
    TImageLayer& CurrentLayer() { return FLayers.CurrentLayer(); }
    TImageLayer& Layer(int index) { return FLayers.Layer(index); }
    QColor Background() const { return FLayers.Background; }
    void SetBackground(const QColor& colour);
    // Only an empty layer 0 remains.
    void Clear();
    // Replaces the whole stack.
    void SetLayers(const TLayerStack& stack);

    // Repaints after changes to the layers (deferred while updates are locked).
    void Update();
    // Repaints only the screen area showing this rectangle of layer 0's bitmap, for small changes of
    // the pixels of big pictures (the pen); the rest of the last frame is kept.
    void UpdateBitmapRect(const QRect& bitmapRect);
    void LockUpdate();
    void UnlockUpdate();
    bool IsUpdateLocked() const { return FLockCount > 0; }

    // Whole picture (layer 0) in the window, reduced or enlarged, centred. Asked while the view is not
    // showing (a project opened at start, a page not shown yet), the fit is done again when the view
    // shows at its real size, unless the zoom or position is set before that.
    void Fit();
    // Refit whenever the window or layer 0 changes size.
    void SetAutoFit(bool on);
    bool AutoFit() const { return FAutoFit; }
    // Zoom in percent (100 = one screen pixel per bitmap pixel).
    double Zoom() const { return FTransform.Zoom() * 100.0; }
    void SetZoom(double percent);
    void ZoomAt(double percent, QPoint viewportPosition);
    // Bitmap point of layer 0 shown at the viewport's top-left corner.
    QPointF ViewOrigin() const;
    void SetViewOrigin(QPointF bitmapPoint);
    void SetWheelZoom(bool on) { FWheelZoom = on; }
    void SetFitOnDoubleClick(bool on) { FFitOnDoubleClick = on; }
    // Samples per screen pixel along each axis when the picture is shown reduced (1 .. 4, default 4):
    // fewer make a live picture cheaper to paint.
    void SetMaxSamples(int n) { FMaxSamples = n; }

    // Marks over the picture at a constant screen size (see ViewMarks.h). Setting the same marks again
    // does nothing; a change repaints only the rectangles of the old and the new marks.
    void SetMarks(const QList<TViewMark>& marks);
    const QList<TViewMark>& Marks() const { return FMarks; }
    // Where a mark is drawn now, in viewport pixels.
    QRect MarkRect(const TViewMark& mark) const;

    QPointF ScreenToBitmap(QPointF viewportPosition) const;
    QPoint ScreenToBitmapPixel(QPoint viewportPosition) const;
    QPointF BitmapToScreen(QPointF bitmapPoint) const;
    const TViewTransform& Transform() const { return FTransform; }

    TMouseInteraction MouseInteraction() const { return FInteraction; }
    void SetMouseInteraction(TMouseInteraction mode) { FInteraction = mode; }
    void SetInteractionHint(THintCallback callback) { FHint = std::move(callback); }
    QString LastHint() const { return FLastHint; }

    // The layered-image file (see LayeredImageFile.h). A failed load leaves the view unchanged.
    bool SaveToFile(const QString& path, QString* error = nullptr) const;
    bool LoadFromFile(const QString& path, QString* error = nullptr);

    // The frame last painted (viewport size), for tests and snapshots.
    QImage Snapshot();

signals:
    void BitmapMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint bitmapPoint);
    void BitmapMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint bitmapPoint);
    void BitmapMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint bitmapPoint);
    void DoubleClicked(QPoint bitmapPoint);
    // A handler that consumes the key accepts the event; otherwise the view handles it.
    void KeyDown(QKeyEvent* event);
    // Layer made current by a click, or moved or resized by a drag (sent when the button is released).
    void LayerNotify(int layer, TLayerNotify what);
    // Zoom or scroll position changed.
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum TDrag { dgNone, dgScroll, dgLayer };

    void SyncContent();
    void SyncScrollBars();
    void ViewMoved();
    void ShowHint(int code, QPoint bitmapPoint, QPoint globalPosition);
    void RenderFrame();
    void PaintLayerFrames(class QPainter& painter);
    void PaintMarks(class QPainter& painter, const QRegion& area);
    void FitWhenShown();
    bool IsMovable(int index) const;

    TLayerStack FLayers;
    TViewTransform FTransform;
    QImage FFrame;
    // Zoom and offset FFrame was painted with: a partial repaint needs the same.
    double FFrameZoom = 0;
    QPointF FFrameOffset;
    int FLockCount = 0;
    bool FPendingUpdate = false;
    bool FSyncingBars = false;
    bool FAutoFit = false;
    bool FFitPending = false;
    QList<TViewMark> FMarks;
    bool FWheelZoom = true;
    bool FFitOnDoubleClick = true;
    int FMaxSamples = 4;
    TMouseInteraction FInteraction = miNone;
    THintCallback FHint;
    QString FLastHint;

    TDrag FDrag = dgNone;
    TLayerGrip FGrip = lgNone;
    int FDragLayer = -1;
    QPointF FDragStart;
    QPointF FDragLast;
    QRect FDragStartRect;
};
