#pragma once
// Wires the pages "2. Калибровка" and "3. Редактирование": the cursor and the three markers on the
// calibration view, AIX save and load, print image generation and the print view's mouse handling.
// The rules live in CalibrationRules, MarkerManager and TransformImageThread.
#include "shell/ProgramEvents.h"
#include "shell/Result.h"
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>

class TLayeredImageView;

namespace qor {

class TCalibrationPage;
class TEditingPage;
class IMessenger;
class TMarkerSet;
class TCursorManager;
struct TExtendedPoint;
class TTransformImageThread;

class TCalibrationController : public QObject {
    Q_OBJECT
public:
    TCalibrationController(TCalibrationPage* calibrationPage, TEditingPage* editingPage,
                           TLayeredImageView* calibration, TLayeredImageView* printing, IMessenger* messenger,
                           TMarkerSet& markerSet, TCursorManager& cursors, QObject* parent = nullptr);

    // The program events: go-to requests only while on line, generation refused while drawing,
    // "Сгенерировать образ" not usable while a print runs.
    void ConnectEvents(TProgramEvents* events);

    // Hooks filled by the main window.
    std::function<QPoint()> CameraPosition;   // current camera X, Y of the controller status
    std::function<void(int x, int y)> GoTo;   // SET_X / SET_Y go-to requests
    std::function<bool()> EditingPageShowing; // right clicks on the print view move the camera
    std::function<QString()> ResolutionText;  // EGerberDPI
    std::function<void(const QString&, const QString&)> ShowStatus; // panel name, text
    std::function<void()> GenerationSucceeded;       // enable "Печать", show the editing page
    std::function<QString(bool save)> ChooseAixFile; // dialog; empty = cancelled

    // The print original: the last generation result (replaced by kept pen drawings).
    QImage PrintOriginalImage;
    // AIX file of the session.
    QString AixPath;
    bool AixModified = false;

    // Handlers.
    void IEVCalibrationMouseDown(Qt::MouseButton button, QPoint bitmapPoint);
    void IEVCalibrationMouseMove(QPoint bitmapPoint);
    void ButtonSetClick(TExtendedPoint& M);
    void ButtonResetClick(TExtendedPoint& M);
    void ButtonSetLBClick();
    void ButtonSetRBClick();
    void ButtonSetLTClick();
    void ButtonResetLBClick();
    void ButtonResetRBClick();
    void ButtonResetLTClick();
    void SaveAix(const QString& fileName);
    TResult<void> LoadAix(const QString& fileName);
    // Shows the bound markers that lie outside the calibration image; false when there are none.
    bool ReportMarkersOutside(const QStringList& outside, QSize image);
    void UpdateStatusPanelAIXPath();
    void ButtonGeneratePrintImageClick();
    void IEVPrintingMouseDown(Qt::MouseButton button, QPoint bitmapPoint);
    void IEVPrintingMouseMove(QPoint bitmapPoint);
    // Page changes: the calibration page shows markers, other pages hide markers and cursor.
    void CalibrationPageShown();
    void OtherPageShown(bool redrawPrintView);
    // After a merge: the cursor is hidden.
    void LayersMerged();
    void DrawCalibrationCursors();

    bool Generating() const { return FGenerating; }

signals:
    void GenerationFinished(bool success);

private:
    void Status(const QString& panel, const QString& text);
    bool drawing() const;
    void TransformCompleted(TTransformImageThread* thread);

    TCalibrationPage* FCalibrationPage;
    TEditingPage* FEditingPage;
    TLayeredImageView* FCalibration;
    TLayeredImageView* FPrinting;
    IMessenger* FMessenger;
    QPointer<TProgramEvents> FEvents;
    TMarkerSet& FMarkerSet;
    TCursorManager& FCursors;
    bool FGenerating = false;
};

} // namespace qor
