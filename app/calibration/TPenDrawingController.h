#pragma once
// Pen drawing on the print view of "3. Редактирование": "Править" enters drawing mode with a pen cursor
// (layer 2 of the print view), the right mouse button paints black or white with a square or round pen
// of 1 to 999 pixels, "Сохранить" keeps the picture as the new print original and "Отменить" restores the
// print original, both through TDrawingOperationThread and the message window. Strokes join the
// footprints of consecutive mouse positions, and only the changed part is painted and repainted.
#include "calibration/DrawingOperations.h"
#include "calibration/PenFootprint.h"
#include "shell/ProgramEvents.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QImage;
class TLayeredImageView;

namespace qor {

class TCursorManager;
class TEditingPage;
class IMessenger;
class TMarkerSet;

class TPenDrawingController : public QObject {
    Q_OBJECT
public:
    static constexpr int kCursorLayer = 2;
    static constexpr double kCursorScreenPixels = 14.0; // a cursor is never smaller on the screen
    static constexpr uchar kBlack = 0;
    static constexpr uchar kWhite = 255;

    // printOriginal: the print original of the calibration controller; it must outlive this object.
    TPenDrawingController(TEditingPage* page, TLayeredImageView* printing, IMessenger* messenger,
                          QImage& printOriginal, TMarkerSet& markerSet, TCursorManager& cursors,
                          QObject* parent = nullptr);
    ~TPenDrawingController() override;

    // Drawing mode starts and ends are raised there (the page changes and the generation follow it).
    void ConnectEvents(TProgramEvents* events) { FEvents = events; }

    bool DrawingActive() const { return FActive; }
    bool PenDown() const { return FPenDown; }
    uchar PenColor() const { return FColor; }
    TPenShape PenShape() const { return FShape; }
    int PenSize() const { return FSize; }
    // True while "Сохранить" or "Отменить" runs.
    bool Busy() const { return FThread != nullptr; }

    // Handlers.
    void ButtonDrawingEnableClick();
    void ButtonDrawingSaveClick();
    void ButtonDrawingCanselClick();
    void ButtonDrawingColorClick();
    void ButtonDrawingTypeClick();
    void SpinEdditPenSizeChange(int value);
    void Drawing_PenSyzeChange();
    // Paints the pen's footprints from the last pen point to (X, Y) (one footprint on a new stroke).
    void DrawPixel(int X, int Y);
    void MouseDown(Qt::MouseButton button, QPoint bitmapPoint);
    void MouseMove(QPoint bitmapPoint);
    void MouseUp();
    void OnDrawingComplete();

signals:
    // After "Сохранить" or "Отменить" has finished, with its outcome.
    void DrawingFinished(TDrawingOperationType operation, bool success);

private:
    void rebuildCursor(bool keepPlace);
    void SetActive(bool active);
    void EnableControls(bool enabled);
    void EnsureCursorLayer();
    void UpdateGlyphs();
    void StartOperation(TDrawingOperationType operation);
    QRect CursorRect() const; // the cursor layer on layer 0's bitmap

    TEditingPage* FPage;
    TLayeredImageView* FPrinting;
    IMessenger* FMessenger;
    QPointer<TProgramEvents> FEvents;
    QImage& FPrintOriginalImage;
    TMarkerSet& FMarkerSet;
    TCursorManager& FCursors;

    bool FActive = false;
    bool FPenDown = false;
    uchar FColor = kBlack;
    TPenShape FShape = TPenShape::pnSquare;
    int FSize = 1;
    int FCursorMinSide = 0; // the cursor picture's least side, from the zoom it was built for
    int FCursorOffset = 0;  // the footprint's corner inside the cursor picture
    QPoint FLast;
    TDrawingOperationThread* FThread = nullptr;
};

} // namespace qor
