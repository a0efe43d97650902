/*
 * Runs pen drawing on the print view as a small state machine. Enabling it prepares layer 0 as a
 * grey picture and adds a cursor layer; mouse events then move the cursor and paint strokes into
 * layer 0. Saving or cancelling first leaves drawing mode, then hands the pictures to a worker
 * thread, whose queued completion signal brings control back to clean up and report. FActive gates
 * the mouse input, and a non-null FThread blocks a new session or operation until the completion
 * has been handled.
 */
#include "calibration/TPenDrawingController.h"

#include "calibration/MarkerManager.h"
#include "calibration/MarkerTypes.h"
#include "calibration/TEditingPage.h"
#include "shell/ErrorText.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Messenger.h"
#include "shell/ProgramEvents.h"
#include "ui/LayeredImageView.h"
#include "ui_TEditingPage.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace qor {

namespace {

constexpr int kGlyph = 16;

// The one-pixel pen makes drawRect cover pixels 1 to 14 of the 16, leaving a transparent margin of
// one pixel on each side.
QIcon ColorGlyph(uchar color) {
    QPixmap p(kGlyph, kGlyph);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(Qt::gray);
    g.setBrush(QColor(color, color, color));
    g.drawRect(1, 1, kGlyph - 3, kGlyph - 3);
    return QIcon(p);
}

QIcon ShapeGlyph(TPenShape shape) {
    QPixmap p(kGlyph, kGlyph);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing, shape == TPenShape::pnRound);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::black);
    if (shape == TPenShape::pnRound)
        g.drawEllipse(QRectF(2, 2, kGlyph - 4, kGlyph - 4));
    else
        g.drawRect(2, 2, kGlyph - 4, kGlyph - 4);
    return QIcon(p);
}

} // namespace

TPenDrawingController::TPenDrawingController(TEditingPage* page, TLayeredImageView* printing,
                                             IMessenger* messenger, QImage& printOriginal,
                                             TMarkerSet& markerSet, TCursorManager& cursors, QObject* parent)
    : QObject(parent), FPage(page), FPrinting(printing), FMessenger(messenger),
      FPrintOriginalImage(printOriginal), FMarkerSet(markerSet), FCursors(cursors) {
    auto* f = FPage->Form();
    f->SpinEdditPenSize->setRange(TPenFootprint::MinSize, TPenFootprint::MaxSize);
    f->SpinEdditPenSize->setValue(FSize);
    connect(f->ButtonDrawingEnable, &QAbstractButton::clicked, this,
            &TPenDrawingController::ButtonDrawingEnableClick);
    connect(f->ButtonDrawingSave, &QAbstractButton::clicked, this,
            &TPenDrawingController::ButtonDrawingSaveClick);
    connect(f->ButtonDrawingCansel, &QAbstractButton::clicked, this,
            &TPenDrawingController::ButtonDrawingCanselClick);
    connect(f->ButtonDrawingColor, &QAbstractButton::clicked, this,
            &TPenDrawingController::ButtonDrawingColorClick);
    connect(f->ButtonDrawingType, &QAbstractButton::clicked, this,
            &TPenDrawingController::ButtonDrawingTypeClick);
    connect(f->SpinEdditPenSize, &QSpinBox::valueChanged, this,
            &TPenDrawingController::SpinEdditPenSizeChange);
    // Comparing the rounded side with FCursorMinSide skips the rebuild when a view change, such as
    // one at the same zoom, needs no other frame.
    connect(FPrinting, &TLayeredImageView::ViewChanged, this, [this] {
        // A zoom that needs another frame size for the cursor rebuilds it where it stands.
        if (FActive &&
            int(std::ceil(kCursorScreenPixels / std::max(FPrinting->Zoom() / 100.0, 1e-6))) != FCursorMinSide)
            rebuildCursor(true);
    });
    connect(FPrinting, &TLayeredImageView::BitmapMouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { MouseDown(b, p); });
    connect(FPrinting, &TLayeredImageView::BitmapMouseMove, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint p) { MouseMove(p); });
    connect(FPrinting, &TLayeredImageView::BitmapMouseUp, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { MouseUp(); });
    UpdateGlyphs();
    EnableControls(false);
}

TPenDrawingController::~TPenDrawingController() {
    if (FThread) {
        FThread->requestInterruption();
        // The worker waits for the GUI thread; let it finish its hand-over before it goes.
        while (!FThread->wait(10))
            QCoreApplication::processEvents();
        delete FThread;
    }
}

// Lifting the pen here keeps a stroke from carrying over into the next session. FEvents is a
// QPointer, so it turns null when the events object is destroyed and the announcement is then
// skipped.
void TPenDrawingController::SetActive(bool active) {
    FActive = active;
    FPenDown = false;
    if (FEvents)
        FEvents->RaiseDrawing(active);
}

// ButtonDrawingEnable is not in this list, so it stays usable while the other pen controls are
// off.
void TPenDrawingController::EnableControls(bool enabled) {
    auto* f = FPage->Form();
    for (QWidget* w : std::initializer_list<QWidget*>{
             f->ButtonDrawingSave, f->ButtonDrawingCansel, f->ButtonDrawingColor, f->ButtonDrawingType,
             f->SpinEdditPenSize, f->LabelDrawingColor, f->LabelDrawingType, f->LabelPenSize})
        w->setEnabled(enabled);
}

void TPenDrawingController::UpdateGlyphs() {
    auto* f = FPage->Form();
    f->ButtonDrawingColor->setIcon(ColorGlyph(FColor));
    f->ButtonDrawingType->setIcon(ShapeGlyph(FShape));
}

// Subtracting the position of layer 0 turns the cursor's place into coordinates of the layer 0
// bitmap: with the base at x 10 and the cursor at x 25 the result starts at 15. Without a cursor
// layer the rectangle is null, which adds nothing when united with another.
QRect TPenDrawingController::CursorRect() const {
    if (FPrinting->LayersCount() <= kCursorLayer)
        return {};
    const TImageLayer& base = FPrinting->Layers().Layer(0);
    return FPrinting->Layers().Layer(kCursorLayer).Rect().translated(-base.PosX, -base.PosY);
}

// Fills the stack up to index kCursorLayer; a stack holding only layer 0 gets two empty layers.
void TPenDrawingController::EnsureCursorLayer() {
    TLayerStack& stack = FPrinting->Layers();
    while (stack.Count() <= kCursorLayer)
        stack.Add(TImageLayer());
}

void TPenDrawingController::ButtonDrawingEnableClick() {
    // A running save or cancel still works with the pictures, so drawing cannot start again before
    // OnDrawingComplete clears FThread.
    if (FThread)
        return;
    SetActive(true);
    EnableControls(true);
    FCursors.DrawCursors(FPrinting, FMarkerSet);
    TImageLayer& base = FPrinting->Layer(0);
    // The pen colour is a single grey byte, so the picture is brought to one byte per pixel before
    // painting.
    if (base.Bitmap.format() != QImage::Format_Grayscale8)
        base.SetBitmap(base.Bitmap.convertToFormat(QImage::Format_Grayscale8));
    // The picture gets its own pixels now (it may share them with the print original), so that no
    // footprint pays for a copy of the whole picture.
    (void)base.Bitmap.bits();
    EnsureCursorLayer();
    FPrinting->SetLayersCurrent(kCursorLayer);
    Drawing_PenSyzeChange();
}

// Places the cursor at the corner of layer 0, where it waits for the next MouseMove to bring it to
// the pointer.
void TPenDrawingController::Drawing_PenSyzeChange() {
    rebuildCursor(false);
}

// With keepPlace the footprint stays put while the frame around it changes. The old footprint
// position must be computed before FCursorOffset is overwritten, and the old rectangle taken
// before the layer changes, so that the final repaint also erases the former cursor.
void TPenDrawingController::rebuildCursor(bool keepPlace) {
    EnsureCursorLayer();
    const QRect before = CursorRect();
    TImageLayer& layer = FPrinting->Layer(kCursorLayer);
    const TImageLayer& base = FPrinting->Layer(0);
    // Where the footprint itself stands now (its frame may change around it).
    const QPoint footprint(layer.PosX + FCursorOffset, layer.PosY + FCursorOffset);
    // At a small zoom a thin pen would be a dot or nothing: its cursor then gets a frame of at least
    // kCursorScreenPixels on the screen around the true footprint.
    const double zoom = std::max(FPrinting->Zoom() / 100.0, 1e-6);
    // Zoom() is a percentage: at 100 the least side is 14 bitmap pixels, at 50 it is 28 and at 200
    // it is 7.
    FCursorMinSide = int(std::ceil(kCursorScreenPixels / zoom));
    const TFramedPenCursor framed = MakeFramedPenCursor(TPenFootprint(FSize, FShape), FCursorMinSide);
    FCursorOffset = framed.Offset;
    layer.SetBitmap(framed.Cursor.Bitmap);
    layer.Alpha = framed.Cursor.Alpha;
    layer.Visible = true;
    // For example, a frame at 100 with offset 5 has its footprint at 105; if the new offset is 12,
    // the frame moves to 93 and the footprint remains at 105.
    layer.PosX = keepPlace ? footprint.x() - FCursorOffset : base.PosX;
    layer.PosY = keepPlace ? footprint.y() - FCursorOffset : base.PosY;
    FPrinting->UpdateBitmapRect(before | CursorRect());
}

void TPenDrawingController::ButtonDrawingColorClick() {
    FColor = FColor == kBlack ? kWhite : kBlack;
    UpdateGlyphs();
    if (FActive)
        Drawing_PenSyzeChange();
}

void TPenDrawingController::ButtonDrawingTypeClick() {
    FShape = FShape == TPenShape::pnSquare ? TPenShape::pnRound : TPenShape::pnSquare;
    UpdateGlyphs();
    if (FActive)
        Drawing_PenSyzeChange();
}

void TPenDrawingController::SpinEdditPenSizeChange(int value) {
    FSize = std::clamp(value, TPenFootprint::MinSize, TPenFootprint::MaxSize);
    if (FActive)
        Drawing_PenSyzeChange();
}

// With the pen up the stroke starts and ends at the same point. With the pen down it starts at
// FLast, so a jump from (10, 10) to (40, 10) between two mouse events is joined. Layer 0 is left
// current; the mouse handlers switch back to the cursor layer afterwards.
void TPenDrawingController::DrawPixel(int X, int Y) {
    FPrinting->SetLayersCurrent(0);
    const QPoint to(X, Y);
    const QPoint from = FPenDown ? FLast : to;
    FLast = to;
    const QRect changed =
        PaintPenStroke(FPrinting->Layer(0).Bitmap, TPenFootprint(FSize, FShape), from, to, FColor);
    if (!changed.isEmpty())
        FPrinting->UpdateBitmapRect(changed);
}

void TPenDrawingController::MouseDown(Qt::MouseButton button, QPoint p) {
    if (!FActive || button != Qt::RightButton)
        return;
    // Clearing the flag makes DrawPixel ignore the end point of the previous stroke; it is set
    // again only after the first footprint has been painted.
    FPenDown = false; // a new stroke
    DrawPixel(p.x(), p.y());
    FPrinting->SetLayersCurrent(kCursorLayer);
    FPenDown = true;
}

void TPenDrawingController::MouseMove(QPoint p) {
    if (!FActive || FPrinting->LayersCount() <= kCursorLayer)
        return;
    const QRect before = CursorRect();
    TImageLayer& cursor = FPrinting->Layer(kCursorLayer);
    const TImageLayer& base = FPrinting->Layer(0);
    // Centres the footprint on the pointer and allows for the frame around it. With the base at 0,
    // pointer 100, size 5 and offset 4, the frame starts at 94 and the footprint at 98, covering
    // 98 to 102.
    cursor.PosX = base.PosX + p.x() - FSize / 2 - FCursorOffset;
    cursor.PosY = base.PosY + p.y() - FSize / 2 - FCursorOffset;
    if (FPenDown) {
        DrawPixel(p.x(), p.y());
        FPrinting->SetLayersCurrent(kCursorLayer);
    }
    // DrawPixel repaints only the painted part, so the cursor's old and new places are repainted
    // here.
    FPrinting->UpdateBitmapRect(before | CursorRect());
}

void TPenDrawingController::MouseUp() {
    FPenDown = false;
}

void TPenDrawingController::ButtonDrawingSaveClick() {
    StartOperation(doSave);
}

void TPenDrawingController::ButtonDrawingCanselClick() {
    StartOperation(doCancel);
}

void TPenDrawingController::StartOperation(TDrawingOperationType operation) {
    if (!FActive || FThread)
        return;
    // Drawing mode ends before the worker starts, so mouse events can no longer paint into the
    // picture it handles.
    SetActive(false);
    EnableControls(false);
    FMessenger->OpenMessageWindow();
    FMessenger->PrintLine(
        LangText(operation == doSave ? QStringLiteral("Saving_changes") : QStringLiteral("Undoing_changes")));
    // The worker receives plain pointers to the view and the print original, so both must stay
    // alive until it has finished.
    FThread = new TDrawingOperationThread(operation, FPrinting, &FPrintOriginalImage);
    // Connected before the start so that the signal cannot be missed; queued, so the handler runs
    // from this object's event loop and not in the worker.
    connect(FThread, &TDrawingOperationThread::OnComplete, this, &TPenDrawingController::OnDrawingComplete,
            Qt::QueuedConnection);
    FThread->start();
}

void TPenDrawingController::OnDrawingComplete() {
    TDrawingOperationThread* thread = FThread;
    if (!thread)
        return;
    // The signal can arrive before the thread has fully ended. Waiting makes its results final and
    // its deletion possible, since a QThread must not be destroyed while running.
    thread->wait();
    // From here Busy() is false and a new drawing session may begin.
    FThread = nullptr;
    const bool ok = thread->Success;
    const TDrawingOperationType operation = thread->Operation();
    if (ok)
        FMessenger->PrintLine(LangText(QStringLiteral("Operation_completed_successfully")));
    else
        FMessenger->PrintLine(LangFormat(QStringLiteral("Error_s"), {ErrorText(*thread->ErrorMessage)}));
    thread->deleteLater();
    // The cursor disappears: its square white and transparent.
    if (FPrinting->LayersCount() > kCursorLayer) {
        // The layer itself stays in the stack, and the next session's rebuildCursor gives it a new
        // bitmap and alpha.
        TImageLayer& cursor = FPrinting->Layer(kCursorLayer);
        cursor.Bitmap.fill(Qt::white);
        cursor.FillAlpha(0);
        FPrinting->UpdateBitmapRect(CursorRect());
    }
    FPrinting->SetLayersCurrent(0);
    FMessenger->CloseEnabled(true);
    // Emitted last, so receivers find no operation running, layer 0 current and the message window
    // closable.
    emit DrawingFinished(operation, ok);
}

} // namespace qor
