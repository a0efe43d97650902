// The exposure preview in the main window under `QOR --emulator`: the camera scale trained on a hole,
// the board's copper imported as the calibration picture, three markers bound by "Авто центр" on
// drilled holes of the board on the bed, the print image generated; then, with "Показать экспозицию"
// ticked, the preview's black at five places of the board must cover the copper the camera sees there
// (the emulator knows where the board really lies). A marker bound 1 mm off shows as a preview that
// no longer covers the copper.
#include "VisionRig.h"
#include "layers/TLayersController.h"

#include "camera/CameraLayers.h"
#include "camera/TExposureOverlay.h"

#include <QPushButton>
#include <QSignalSpy>
#include <cstdio>

using namespace qor;
using namespace hubtest;

namespace {

constexpr double kPxPerMm = 100.0; // the emulator's board: 10 micrometres a pixel

// A point of the emulator's board given in its layout's millimetres (from the bottom-left corner, y
// up) as a pixel of its picture (rows down).
QPointF BoardPx(QPointF mm) {
    return {mm.x() * kPxPerMm, qoremu::VirtualBoard::kDefaultHeight - mm.y() * kPxPerMm};
}

// A right click on the screen pixel that shows the centre of a picture pixel.
void RightClick(TLayeredImageView* view, QPointF bitmapPoint) {
    const QPointF centre = view->BitmapToScreen(bitmapPoint + QPointF(0.5, 0.5));
    const QPoint at(int(std::floor(centre.x())), int(std::floor(centre.y())));
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
}

bool Copper(QRgb c) {
    return qRed(c) > 109; // copper is (196, 128, 64), the substrate (22, 74, 38), holes darker still
}

class HubExposure : public TVisionRig {
protected:
    const qoremu::VirtualCamera& Cam() { return *Emulator().camera(); }
    QPoint CentredOn(QPointF boardPx) {
        const QPointF bed = Cam().boardToBed(boardPx);
        const qoremu::VirtualCameraOptions o = Emulator().cameraOptions();
        return QPoint(int(std::lround(bed.x() + o.offsetX)), int(std::lround(bed.y() + o.offsetY)));
    }
    const qoremu::BoardHole& HoleAt(double xMm, double yMm) {
        const auto& all = Cam().board().holes();
        const QPointF px = BoardPx({xMm, yMm});
        return *std::min_element(all.begin(), all.end(), [&](const auto& a, const auto& b) {
            return std::hypot(a.x - px.x(), a.y - px.y()) < std::hypot(b.x - px.x(), b.y - px.y());
        });
    }
    // Where the camera really sees a board point now (camera frame pixels).
    QPointF Seen(QPointF boardPx) {
        const QPoint c = Carriage(Emulator());
        return Cam().bedToImage(Cam().boardToBed(boardPx), c.x(), c.y(), 1280, 720);
    }

    // The board's copper as the calibration picture: black copper on white, one pixel a board pixel.
    void ImportCopper() {
        const QImage& board = Cam().board().picture();
        QImage mask(board.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < board.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(board.constScanLine(y));
            uchar* out = mask.scanLine(y);
            for (int x = 0; x < board.width(); ++x)
                out[x] = Copper(in[x]) ? 0 : 255;
        }
        const QString path = home.Dir.filePath(QStringLiteral("copper.png"));
        ASSERT_TRUE(mask.save(path));
        ShowPrintPage(*form, "TSImportLayers");
        form->LayersController()->ChooseOpenFile = [path](const QString&, const QString&, const QString&) {
            return path;
        };
        Press(Control<QPushButton>(*form, "BImageImport"));
        CloseMessageWindow(*form, 60000);
        ShowPrintPage(*form, "TSCalibration");
        Press(Control<QPushButton>(*form, "ButtonImportImage"));
        CloseMessageWindow(*form, 60000);
        ASSERT_EQ(form->CalibrationView()->Layer(0).Bitmap.size(), board.size());
    }

    // The operator's way: the hole clicked on the calibration picture, the carriage jogged near the
    // hole on the bed (so that no other hole is in the frame), "Авто центр", then the bind button.
    void BindOnHole(const qoremu::BoardHole& hole, const char* bindButton, QPoint error = {}) {
        SCOPED_TRACE(bindButton);
        ShowPrintPage(*form, "TSCalibration");
        Control<QAbstractButton>(*form, "cbSnapToCenterCalibration")->setChecked(false);
        // Zoomed to one screen pixel a picture pixel around the hole, as the operator would zoom in: a
        // click on the fitted picture lands only within several pixels.
        TLayeredImageView* view = form->CalibrationView();
        const QPointF point(std::floor(hole.x), std::floor(hole.y));
        view->SetAutoFit(false);
        view->SetZoom(100);
        const QSize client = view->viewport()->size();
        view->SetViewOrigin(point - QPointF(client.width() / 2, client.height() / 2));
        RightClick(view, point);
        const int H = view->Layer(0).Height();
        ASSERT_EQ(QPoint(form->MarkerSet.Current.X, H - 1 - form->MarkerSet.Current.Y), point.toPoint());
        const double radius = hole.diameter / 2 * Emulator().cameraOptions().boardStepsPerPixel /
                              Emulator().cameraOptions().stepsPerPixelX;
        Control<QSlider>(*form, "tbCamSensMaxR")->setValue(int(radius * 1.3));
        Control<QSlider>(*form, "tbCamSensMinR")->setValue(int(radius * 0.7));
        const QPoint centred = CentredOn(QPointF(hole.x, hole.y));
        bool alone = false;
        // 100 to 200 px off the centre; 26 steps across puts a DIP neighbour 2.54 mm away out of sight.
        for (const QPoint off : {QPoint(20, 0), QPoint(-20, 0), QPoint(0, 12), QPoint(0, -12), QPoint(26, 0),
                                 QPoint(-26, 0), QPoint(26, 6), QPoint(-26, -6)}) {
            ASSERT_NO_FATAL_FAILURE(GoTo(centred + off));
            alone = true;
            for (const auto& other : Cam().board().holes()) {
                const QPointF p = Seen(QPointF(other.x, other.y));
                const double r = other.diameter / 2 * Emulator().cameraOptions().boardStepsPerPixel /
                                 Emulator().cameraOptions().stepsPerPixelX;
                if (&other != &hole && other.diameter >= 50 && p.x() > -r && p.y() > -r && p.x() < 1280 + r &&
                    p.y() < 720 + r)
                    alone = false;
            }
            if (alone)
                break;
        }
        ASSERT_TRUE(alone) << "no start with the hole alone in the frame";
        for (int press = 0; press < 2; ++press) {
            ASSERT_NO_FATAL_FAILURE(PressAutoCentre());
            const QPointF seen = Seen(QPointF(hole.x, hole.y));
            if (std::hypot(seen.x() - 640, seen.y() - 360) <= 2.0)
                break;
        }
        if (error != QPoint()) {
            ASSERT_NO_FATAL_FAILURE(GoTo(Carriage(Emulator()) + error));
        }
        Press(Control<QPushButton>(*form, bindButton));
    }

    void Generate() {
        ShowPrintPage(*form, "TSPrintEditing");
        Control<QComboBox>(*form, "CBoxInterpol")->setCurrentIndex(0); // X4: a quarter step a pixel
        QSignalSpy generated(form->CalibrationController(), &TCalibrationController::GenerationFinished);
        Press(Control<QPushButton>(*form, "ButtonGeneratePrintImage"));
        ASSERT_TRUE(WaitFor([&] { return generated.size() == 1; }, 300000));
        ASSERT_TRUE(generated.at(0).at(0).toBool());
        CloseMessageWindow(*form, 10000);
    }

    // The copper in the shown frame, from the emulator's board placement, turned as the view turns.
    QImage TrueCopper() {
        const QPoint c = Carriage(Emulator());
        const QImage& board = Cam().board().picture();
        QImage truth(1280, 720, QImage::Format_ARGB32);
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x) {
                const QPointF b =
                    Cam().bedToBoard(Cam().imageToBed(QPointF(x + 0.5, y + 0.5), c.x(), c.y(), 1280, 720));
                const int bx = int(std::floor(b.x())), by = int(std::floor(b.y()));
                const bool copper = bx >= 0 && by >= 0 && bx < board.width() && by < board.height() &&
                                    Copper(board.pixel(bx, by));
                truth.setPixel(x, y, copper ? 0xFF000000u : 0u);
            }
        const TViewOrientation v = camera->Orientation();
        OrientFrame(truth, v.MirrorH, v.MirrorV, v.Rotation);
        return truth;
    }

    // Intersection over union of the preview's black and the copper at a board point (mm), with the
    // share of the frame that is copper.
    double IoUAt(QPointF mm, double* copperShare = nullptr) {
        TExposureOverlay* exposure = camera->Exposure();
        const int draws = exposure->Draws();
        [&] { ASSERT_NO_FATAL_FAILURE(GoTo(CentredOn(BoardPx(mm)))); }();
        EXPECT_TRUE(WaitFor([&] { return exposure->Draws() > draws && exposure->Shown(); }, 10000));
        NextFrames(2);
        const QImage preview = exposure->Picture();
        const QImage truth = TrueCopper();
        if (preview.size() != truth.size())
            return 0;
        qint64 both = 0, either = 0, copper = 0;
        for (int y = 0; y < truth.height(); ++y)
            for (int x = 0; x < truth.width(); ++x) {
                const bool p = qAlpha(preview.pixel(x, y)) > 0, t = qAlpha(truth.pixel(x, y)) > 0;
                both += p && t;
                either += p || t;
                copper += t;
            }
        if (copperShare)
            *copperShare = double(copper) / (1280.0 * 720);
        return either ? double(both) / double(either) : 0;
    }
};

// Five places with copper in the frame: the pad of a 1.2 mm hole, DIP pins, the pad rows, the large
// pad.
const QPointF kPlaces[] = {{19.0, 6.0}, {15.54, 15.0}, {26.0, 16.25}, {32.0, 16.5}, {18.08, 22.62}};

} // namespace

TEST_F(HubExposure, PreviewCoversTheCopperItWasMadeFromAndShowsAMisplacedMarker) {
    ASSERT_NO_FATAL_FAILURE(Train());
    ASSERT_NO_FATAL_FAILURE(ImportCopper());
    // Markers on holes far apart: a DIP pin at the upper left, isolated holes at the bottom.
    const qoremu::BoardHole& lb = HoleAt(13.0, 22.62);
    const qoremu::BoardHole& rb = HoleAt(29.0, 6.0);
    const qoremu::BoardHole& lt = HoleAt(9.0, 6.0);
    ASSERT_NO_FATAL_FAILURE(BindOnHole(lb, "ButtonSetLB"));
    ASSERT_NO_FATAL_FAILURE(BindOnHole(rb, "ButtonSetRB"));
    ASSERT_NO_FATAL_FAILURE(BindOnHole(lt, "ButtonSetLT"));
    ASSERT_TRUE(form->MarkerSet.IsValidForTransform());
    ASSERT_NO_FATAL_FAILURE(Generate());

    auto* show = Control<QAbstractButton>(*form, "CBShowExposure");
    EXPECT_TRUE(show->text() == QStringLiteral("Показать экспозицию") ||
                show->text() == QStringLiteral("Show exposure"))
        << show->text().toStdString();
    show->setChecked(true);
    double sound[5];
    for (int i = 0; i < 5; ++i) {
        double share = 0;
        sound[i] = IoUAt(kPlaces[i], &share);
        std::printf("place %d (%.2f, %.2f mm): IoU %.3f, copper %.1f %%\n", i, kPlaces[i].x(), kPlaces[i].y(),
                    sound[i], share * 100);
        EXPECT_GE(share, 0.02) << "no copper to compare at place " << i;
        EXPECT_GE(sound[i], 0.9) << "place " << i;
    }
    // The preview lies in the overlay layer, over the frame and not in it: the frame under a painted
    // pixel still shows copper, not the preview's magenta.
    {
        const QImage& preview = camera->Exposure()->Picture();
        const QImage& frame = camera->View()->Layer(0).Bitmap;
        EXPECT_TRUE(camera->View()->Layer(2).Visible);
        qint64 painted = 0, blueish = 0;
        for (int y = 0; y < 720; y += 4)
            for (int x = 0; x < 1280; x += 4)
                if (qAlpha(preview.pixel(x, y)) > 0) {
                    ++painted;
                    blueish += qBlue(frame.pixel(x, y)) > qRed(frame.pixel(x, y));
                }
        EXPECT_GT(painted, 0);
        EXPECT_LT(blueish, painted / 20);
    }

    // The left-top marker bound 1 mm (28 steps) off in X: the preview slides off the copper.
    ASSERT_NO_FATAL_FAILURE(BindOnHole(lt, "ButtonSetLT", QPoint(28, 0)));
    ASSERT_NO_FATAL_FAILURE(Generate());
    for (int i = 0; i < 5; ++i) {
        const double off = IoUAt(kPlaces[i]);
        std::printf("place %d with a marker 1 mm off: IoU %.3f (was %.3f)\n", i, off, sound[i]);
        EXPECT_LE(off, 0.7) << "the misplaced marker does not show at place " << i;
    }

    show->setChecked(false);
    ASSERT_TRUE(WaitFor([&] { return !camera->Exposure()->Shown(); }, 5000));
}
