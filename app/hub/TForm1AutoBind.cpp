// The main window's part of "Автопривязка": the automatic registration wired to the controller link,
// the camera view and its map, the hole detection page's detector and the training profile, and the
// artwork's holes (the round blobs of the import page's layers, else of the calibration image).
#include "autobind/AutoBindDetector.h"
#include "autobind/TAutoBindController.h"
#include "calibration/TCalibrationController.h"
#include "calibration/TCalibrationPage.h"
#include "camera/TCameraController.h"
#include "camera/THoleDetectionController.h"
#include "camera/TTrainingController.h"
#include "hub/TForm1.h"
#include "layers/LayerCanvas.h"
#include "link/StatusDecoding.h"
#include "link/TMachineLink.h"
#include "link/TManualMotion.h"
#include "machine/TMachineConfig.h"
#include "ui/LayeredImageView.h"

#include <QLineEdit>

namespace qor {

namespace {

// Round blobs of every shown layer (a drill layer gives its holes; a copper layer its round pads),
// in calibration-image pixels, the same hole found twice counted once.
std::vector<TArtHole> ArtworkHoles(TLayeredImageView& layers, const QImage& calibration) {
    std::vector<TArtHole> holes;
    auto add = [&holes](const std::vector<TArtHole>& found) {
        for (const TArtHole& h : found) {
            bool known = false;
            for (const TArtHole& k : holes)
                known = known || std::hypot(k.Bit.x() - h.Bit.x(), k.Bit.y() - h.Bit.y()) < k.Diameter / 2;
            if (!known)
                holes.push_back(h);
        }
    };
    const int H = calibration.height();
    if (layers.LayersCount() > 0) {
        const QPoint origin = CalibrationOrigin(layers.Layers());
        for (int i = 1; i < layers.LayersCount(); ++i) {
            const TImageLayer& l = layers.Layer(i);
            if (l.Visible && !l.IsStretched())
                add(FindRoundBlobs(l.Bitmap, 4, 2000, true, l.Rect().topLeft() - origin, H));
        }
    }
    add(FindRoundBlobs(calibration, 4, 2000, true));
    return holes;
}

} // namespace

void TForm1::createAutoBind() {
    FAutoBind = new TAutoBindController(FCalibrationPage, MarkerSet, CameraMap, this);
    TAutoBindHooks& m = FAutoBind->Machine;
    m.Carriage = [this](QPoint& p) {
        if (!ControllerOnline)
            return false;
        p = QPoint(XPosition(FLink->Record(QOR_CODE_SET_X)), YPosition(FLink->Record(QOR_CODE_SET_Y)));
        return true;
    };
    m.GoTo = [this](QPoint t) {
        FTraining->RaiseMotionRequest();
        FLink->Motion().GoTo(t.x(), t.y());
    };
    m.FrameCount = [this] { return int64_t(FCameraController->FramesShown()); };
    m.Frame = [this] {
        TLayeredImageView* v = FCameraController->View();
        return v->LayersCount() > 0 ? v->Layer(0).Bitmap : QImage();
    };
    m.View = [this] { return FCameraController->Orientation(); };
    m.FindHole = [this](const QImage& frame, double radius, QPointF& hole) {
        return FindAutoBindHole(FHoleDetection->Ocelle, FHoleDetection->ModelLoaded(),
                                FHoleDetection->Params(), frame, radius, hole);
    };
    m.StoreScales = [this](double x, double y) { FTraining->StoreTrainedScales(x, y); };
    m.MarkersChanged = [this] {
        FCalibrationController->AixModified = true;
        FCalibrationController->UpdateStatusPanelAIXPath();
        FCalibrationController->DrawCalibrationCursors();
    };
    FAutoBind->Job = [this](TAutoBindSetup& job) {
        const QImage calibration =
            FViewCalibration->LayersCount() > 0 ? FViewCalibration->Layer(0).Bitmap : QImage();
        if (calibration.width() < 2 || calibration.height() < 2)
            return false;
        job.Image = calibration.size();
        job.Holes = ArtworkHoles(*FViewLayers, calibration);
        job.TrainScale = !FTraining->HasTrainedScale();
        const QString dpi =
            FCalibrationController->ResolutionText ? FCalibrationController->ResolutionText() : QString();
        job.Scale.ArtPxPerMm = dpi.toDouble() / 25.4;
        job.Scale.StepsPerMmX = FMachine->Resolution().X.StepsPerMm;
        // A machine whose Y resolution is not set: the markers measure the Y scale anyway.
        const double y = FMachine->Resolution().Y.StepsPerMm;
        job.Scale.StepsPerMmY = y > 0 ? y : job.Scale.StepsPerMmX;
        return true;
    };
    FAutoBind->ShowFirstHole = [this](QPointF bit) {
        MarkerSet.Current = {RoundToInt32(bit.x()), RoundToInt32(bit.y())};
        MarkerSet.CursorsEnabled = true;
        MarkerSet.CursorCurrentEnabled = true;
        FCalibrationController->DrawCalibrationCursors();
    };
}

} // namespace qor
