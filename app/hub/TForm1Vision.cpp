// The main window's part of the vision pages: hole detection and camera-to-machine training created
// and wired to the camera view, the controller link and the print view's position cursor.
#include "calibration/MarkerManager.h"
#include "calibration/TEditingPage.h"
#include "camera/TCameraController.h"
#include "camera/TCameraPanel.h"
#include "camera/TExposureOverlay.h"
#include "camera/THoleDetectionController.h"
#include "camera/THoleDetectionPage.h"
#include "camera/TTrainingController.h"
#include "camera/TTrainingPage.h"
#include "hub/TForm1.h"
#include "link/StatusDecoding.h"
#include "link/TMachineLink.h"
#include "link/TManualMotion.h"
#include "shell/MessageHook.h"
#include "shell/ProgramDir.h"
#include "ui/LayeredImageView.h"
#include "ui_TCameraPanel.h"
#include "ui_TTrainingPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTabWidget>

namespace qor {

void TForm1::createVision() {
    auto carriage = [this] {
        return QPoint(XPosition(FLink->Record(QOR_CODE_SET_X)), YPosition(FLink->Record(QOR_CODE_SET_Y)));
    };
    auto goTo = [this](int x, int y) { FLink->Motion().GoTo(x, y); };

    FTraining =
        new TTrainingController(FTrainingPage, FCameraController, Timer(QStringLiteral("TimerTraining")),
                                CameraMap, SettingsDir() + QStringLiteral("settings_train.ini"), this);
    FTraining->SetMessenger(FMessenger.get());
    FTraining->ConnectEvents(FEvents);
    FTraining->CarriagePosition = carriage;
    FTraining->GoTo = goTo;
    FTraining->OnCarriageMove = [this](int x, int y) { onCarriageMove(x, y); };

    FHoleDetection =
        new THoleDetectionController(FHolePage, FCameraController, Timer(QStringLiteral("TimerHoleAI")),
                                     FCameraPanel->Form()->StatusPanelVideoInfo, CameraMap,
                                     SettingsDir() + QStringLiteral("settings_vision.ini"), this);
    FHoleDetection->SetMessenger(FMessenger.get());
    FHoleDetection->ConnectEvents(FEvents);
    FHoleDetection->CarriagePosition = carriage;
    FHoleDetection->GoTo = [this, goTo](int x, int y) {
        FTraining->RaiseMotionRequest();
        goTo(x, y);
    };
    FHoleDetection->Sight2Checked = [this] { return FTraining->Sight2(); };
    connect(FTraining, &TTrainingController::Sight2Toggled, FHoleDetection,
            &THoleDetectionController::Sight2Changed);

    FCameraController->OverlayBefore = [this](QPainter& p) {
        FHoleDetection->DrawDetections(p, QSize(p.device()->width(), p.device()->height()));
    };
    FCameraController->OverlayForced = [this] { return FHoleDetection->DetectionsShown(); };
    FCameraController->OverlayReplaced = [this] { return FTraining->DrawTrainLayer(); };
    // The exposure preview: the trained scales, the markers' print placement and the print view's image
    // (what a print would stream).
    FCameraController->Exposure()->Source = [this, carriage](TExposureGeometry& g, QImage& print) {
        if (!PrintPlacement(MarkerSet, g) || FViewPrinting->LayersCount() < 1)
            return false;
        g.Carriage = carriage();
        g.Map = CameraMap;
        print = FViewPrinting->Layer(0).Bitmap;
        return !print.isNull();
    };

    // Every motion the operator commands raises the motion-request flag.
    FLink->Motion().OnMotionRequest = [this] { FTraining->RaiseMotionRequest(); };
    FHook->OnMotionRequest = [this] { FTraining->RaiseMotionRequest(); };
}

void TForm1::loadVisionProfiles() {
    FTrainingPage->Form()->CheckBoxLiveTracking->setChecked(Settings.Bool(QStringLiteral("LiveTracking")));
    FHoleDetection->LoadCVProfileList();
    FTraining->LoadTrainProfileList();
}

// The print view's position cursor follows the carriage once the program moved it, while the editing
// page shows; a zoomed view that the operator is not working in scrolls to keep it centred.
void TForm1::onCarriageMove(int x, int y) {
    if (!FTraining->MotionRequested() || FPrintTabs->currentWidget() != FEditingPage || !FCursorManager)
        return;
    const int bx = MarkerSet.GetBitmapX(x), by = MarkerSet.GetBitmapY(y);
    if (MarkerSet.CursorCurrentEnabled && MarkerSet.Current.X == bx && MarkerSet.Current.Y == by)
        return; // the carriage stands still: nothing to redraw
    MarkerSet.Current.X = bx;
    MarkerSet.Current.Y = by;
    MarkerSet.CursorCurrentEnabled = true;
    FCursorManager->FollowCursor(FViewPrinting, MarkerSet);
    const double zoom = FViewPrinting->Zoom();
    if (FViewPrinting->hasFocus() || zoom <= 100.0)
        return;
    const int h = FViewPrinting->Layer(0).Height();
    const QSize client = FViewPrinting->viewport()->size();
    const int vx = RoundEven(MarkerSet.Current.X * zoom / 100.0) - client.width() / 2;
    const int vy = RoundEven((h - MarkerSet.Current.Y) * zoom / 100.0) - client.height() / 2;
    FViewPrinting->SetViewOrigin(QPointF(vx * 100.0 / zoom, vy * 100.0 / zoom));
}

} // namespace qor
