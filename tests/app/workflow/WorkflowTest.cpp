// The print workflow end to end, as an operator drives it: a fixture board's copper layer and drill
// file are imported and aligned, merged, three pads are right-clicked (snapping finds their centres)
// and bound against camera positions of a board that is shifted, scaled and turned, and the print
// image is generated and compared with the artwork mapped through the same affine map. Also the
// refusals of generation and the AIX status rules.
#include "BoardMap.h"
#include "LayersRig.h"
#include "PrintRig.h"
#include "calibration/CalibrationRules.h"
#include "calibration/MarkerManager.h"
#include "calibration/MarkerTypes.h"
#include "calibration/TCalibrationController.h"
#include "calibration/TCalibrationPage.h"
#include "calibration/TEditingPage.h"
#include "layers/TImportPage.h"
#include "layers/TLayersController.h"
#include "shell/Dialogs.h"
#include "shell/LangDictionary.h"
#include "shell/ProgramEvents.h"
#include "ui/LayeredImageView.h"
#include "ui_TCalibrationPage.h"
#include "ui_TEditingPage.h"
#include "ui_TImportPage.h"

#include "TestPaths.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace qor;

namespace {

using qortest::Text;

class Workflow : public ::testing::Test, protected qortest::TLayersRig {
protected:
    void SetUp() override {
        cursors = std::make_unique<TCursorManager>(dir.path());
        ASSERT_TRUE(cursors->Error().isEmpty()) << cursors->Error().toStdString();
        marker.Reset();
        ASSERT_NO_FATAL_FAILURE(StartLayers(calibrationPage.Form()->ButtonImportImage));
        calCtl = std::make_unique<TCalibrationController>(&calibrationPage, &editingPage, &calibration,
                                                          &printing, messenger.get(), marker, *cursors);
        calCtl->ConnectEvents(&events);
        ctl->OnMerged = [this] { calCtl->LayersMerged(); };
        calCtl->ResolutionText = [this] { return page.Form()->EGerberDPI->text(); };
        calCtl->CameraPosition = [this] {
            const QPointF c = map.Cam(marker.Current.X, marker.Current.Y);
            return QPoint(qRound(c.x()), qRound(c.y()));
        };
        calCtl->ShowStatus = [this](const QString& panel, const QString& text) { status[panel] = text; };
    }
    bool Generate(int interpolIndex) {
        editingPage.Form()->CBoxInterpol->setCurrentIndex(interpolIndex);
        QSignalSpy spy(calCtl.get(), &TCalibrationController::GenerationFinished);
        calCtl->ButtonGeneratePrintImageClick();
        return spy.wait(120000) && spy.at(0).at(0).toBool();
    }

    TCalibrationPage calibrationPage;
    TEditingPage editingPage;
    TLayeredImageView printing;
    TMarkerSet marker;
    std::unique_ptr<TCursorManager> cursors;
    TProgramEvents events;
    std::unique_ptr<TCalibrationController> calCtl;
    QHash<QString, QString> status;
    qortest::TBoardMap map;
};

} // namespace

TEST_F(Workflow, GenerationRefusals) {
    calibration.Layer(0).SetBitmap(QImage(1, 50, QImage::Format_Grayscale8));
    calCtl->ButtonGeneratePrintImageClick();
    EXPECT_TRUE(form3->Text().contains(Text("No_source_image_for_conversion")));
    EXPECT_TRUE(form3->Text().contains(Text("Import_and_merge_layers_first")));

    QImage canvas(50, 50, QImage::Format_Grayscale8);
    canvas.fill(255);
    calibration.Layer(0).SetBitmap(canvas);
    marker.Current = {1, 1};
    calCtl->ButtonSetLBClick();
    marker.Current = {40, 1};
    calCtl->ButtonSetRBClick();
    calCtl->ButtonGeneratePrintImageClick();
    EXPECT_TRUE(form3->Text().contains(Text("Cannot_perform_conversion_possible_reasons")));
    EXPECT_TRUE(form3->Text().contains(Text("Marker_points_on_same_line")));
    EXPECT_TRUE(form3->Text().contains(Text("Not_all_points_specified")));

    // A library failure (the output would be smaller than a pixel) is reported and changes nothing.
    calCtl->CameraPosition = [this] { return QPoint(marker.Current.X / 40, marker.Current.Y / 40); };
    marker.Current = {1, 1};
    calCtl->ButtonSetLBClick();
    marker.Current = {40, 1};
    calCtl->ButtonSetRBClick();
    marker.Current = {1, 40};
    calCtl->ButtonSetLTClick();
    marker.ScaleImage = 3;
    EXPECT_FALSE(Generate(14)); // "/12"
    EXPECT_TRUE(form3->Text().contains(QString::asprintf(Text("Processing_error_s").toUtf8().constData(),
                                                         Text("Conversion_error").toUtf8().constData())));
    EXPECT_DOUBLE_EQ(marker.ScaleImage, 3);
    EXPECT_FALSE(marker.IsTransformed);

    events.RaiseDrawing(true);
    calCtl->ButtonGeneratePrintImageClick();
    EXPECT_TRUE(form3->Text().contains(Text("Generate_New_Image_Denied")));
    EXPECT_EQ(printing.Layer(0).Bitmap.width(), 0); // nothing generated
}

TEST_F(Workflow, AixStatusFollowsLoadAndChanges) {
    marker.Current = {3, 4};
    calCtl->ButtonSetLBClick();
    EXPECT_EQ(status.value(QStringLiteral("StatusPanelAIXPath")), QString()); // no file yet
    const QString path = dir.filePath(QStringLiteral("board.aix"));
    calCtl->SaveAix(path);
    EXPECT_EQ(status.value(QStringLiteral("StatusPanelAIXPath")), path);
    calCtl->ButtonResetLBClick();
    EXPECT_EQ(status.value(QStringLiteral("StatusPanelAIXPath")), AixStatusText(path, true));
    ASSERT_TRUE(calCtl->LoadAix(path));
    EXPECT_EQ(status.value(QStringLiteral("StatusPanelAIXPath")), path);
    EXPECT_TRUE(marker.LB.Enabled);
    calCtl->ButtonSetLBClick(); // same values again: stays unmodified
    EXPECT_EQ(status.value(QStringLiteral("StatusPanelAIXPath")), path);
    // A missing file changes nothing.
    EXPECT_FALSE(calCtl->LoadAix(dir.filePath(QStringLiteral("missing.aix"))));
    EXPECT_EQ(calCtl->AixPath, path);
}

// Markers bound on a 2400 DPI picture do not fit the same board merged at 600 DPI: generation is
// refused with the reason instead of printing at a quarter of the size, and loading such an AIX warns.
TEST_F(Workflow, CalibrationThatDoesNotFitTheImageIsRefused) {
    QImage big(900, 400, QImage::Format_Grayscale8);
    big.fill(255);
    calibration.Layer(0).SetBitmap(big);
    const QPoint points[3] = {{100, 50}, {880, 60}, {110, 380}};
    const std::function<void()> bind[3] = {[this] { calCtl->ButtonSetLBClick(); },
                                           [this] { calCtl->ButtonSetRBClick(); },
                                           [this] { calCtl->ButtonSetLTClick(); }};
    for (int k = 0; k < 3; ++k) {
        marker.Current = {points[k].x(), points[k].y()};
        bind[k]();
    }
    ASSERT_TRUE(marker.IsValidForTransform());
    const QString path = dir.filePath(QStringLiteral("big.aix"));
    calCtl->SaveAix(path);

    QImage small(225, 100, QImage::Format_Grayscale8);
    small.fill(255);
    calibration.Layer(0).SetBitmap(small);
    form3->ShowWindow(); // a clean message window
    calCtl->ButtonGeneratePrintImageClick();
    EXPECT_TRUE(
        form3->Text().contains(Text("Marker_outside_calibration_image") + QStringLiteral(": RB (880, 60)")))
        << form3->Text().toStdString();
    EXPECT_TRUE(form3->Text().contains(Text("Rebind_or_load_matching_calibration")));
    EXPECT_FALSE(form3->Text().contains(Text("Generating_print_image")));
    EXPECT_EQ(printing.Layer(0).Bitmap.width(), 0); // nothing generated
    EXPECT_FALSE(marker.IsTransformed);

    // Loading the file over the small picture keeps its markers but says they do not fit.
    form3->ShowWindow(); // a clean message window
    ASSERT_TRUE(calCtl->LoadAix(path));
    EXPECT_TRUE(form3->Text().contains(Text("Marker_outside_calibration_image")))
        << form3->Text().toStdString();
    EXPECT_EQ(marker.RB.Bit.X, 880);
    // Over the picture it was made for, it loads without a word.
    calibration.Layer(0).SetBitmap(big);
    form3->ShowWindow(); // a clean message window
    ASSERT_TRUE(calCtl->LoadAix(path));
    EXPECT_FALSE(form3->Text().contains(Text("Marker_outside_calibration_image")));
}

TEST_F(Workflow, FixtureBoardToPrintImage) {
    // The page's default resolution, as an operator meets it.
    ASSERT_EQ(page.Form()->EGerberDPI->text(), QStringLiteral("2400"));
    QSignalSpy conv(ctl.get(), &TLayersController::ConversionFinished);
    ctl->ImportGerber(QString::fromStdString(qortest::fixture("gerber/boards/usbvil/pic18f14k50.gtl")));
    ASSERT_TRUE(conv.wait(240000));
    ASSERT_TRUE(conv.takeFirst().at(0).toBool()) << form3->Text().toStdString();
    ctl->ImportExcellon(QString::fromStdString(qortest::fixture("gerber/boards/usbvil/pic18f14k50.txt")),
                        false);
    ASSERT_TRUE(conv.wait(240000));
    ASSERT_TRUE(conv.takeFirst().at(0).toBool()) << form3->Text().toStdString();
    ASSERT_EQ(layers.LayersCount(), 3);

    // Merge through the calibration page's button.
    calibrationPage.Form()->ButtonImportImage->click();
    const QImage merged = calibration.Layer(0).Bitmap;
    ASSERT_FALSE(merged.isNull());
    const int minX = qMin(layers.Layer(1).PosX, layers.Layer(2).PosX);
    const int minY = qMin(layers.Layer(1).PosY, layers.Layer(2).PosY);
    const TImageLayer& drill = layers.Layer(2);
    QList<qortest::THole> holes = qortest::Holes(drill, {drill.PosX - minX, drill.PosY - minY});
    holes.erase(
        std::remove_if(holes.begin(), holes.end(), [](const qortest::THole& h) { return h.area < 1200; }),
        holes.end());
    ASSERT_GE(holes.size(), 3);
    auto pick = [&](auto score) {
        return *std::min_element(
            holes.begin(), holes.end(),
            [&](const qortest::THole& a, const qortest::THole& b) { return score(a) < score(b); });
    };
    const qortest::THole lb = pick([](const qortest::THole& h) { return h.x - h.y; });
    const qortest::THole rb = pick([](const qortest::THole& h) { return -h.x - h.y; });
    const qortest::THole lt = pick([](const qortest::THole& h) { return h.x + h.y; });

    calibrationPage.Form()->cbSnapToCenterCalibration->setChecked(true);
    const int H = merged.height();
    const std::function<void()> bind[3] = {[this] { calCtl->ButtonSetLBClick(); },
                                           [this] { calCtl->ButtonSetRBClick(); },
                                           [this] { calCtl->ButtonSetLTClick(); }};
    const qortest::THole picked[3] = {lb, rb, lt};
    for (int k = 0; k < 3; ++k) {
        // A click a few pixels off the pad centre snaps onto it.
        calCtl->IEVCalibrationMouseDown(Qt::RightButton, QPoint(int(picked[k].x) + 6, int(picked[k].y) - 4));
        EXPECT_TRUE(status.value(QStringLiteral("StatusPanelImage")).endsWith(QStringLiteral(" (A)")));
        EXPECT_NEAR(marker.Current.X, picked[k].x, 2.0);
        EXPECT_NEAR(H - 1 - marker.Current.Y, picked[k].y, 2.0);
        bind[k]();
    }
    EXPECT_TRUE(marker.IsValidForTransform());

    for (int index : {3, 2}) { // X1, X2
        ASSERT_TRUE(Generate(index)) << form3->Text().toStdString();
        const QImage print = printing.Layer(0).Bitmap;
        EXPECT_EQ(print.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(calCtl->PrintOriginalImage.size(), print.size());
        EXPECT_EQ(printing.Layer(0).Name, InterpolationForIndex(index).Name);
        EXPECT_DOUBLE_EQ(marker.ScaleImage, InterpolationForIndex(index).Factor);
        EXPECT_TRUE(marker.IsTransformed);
        const double agree = qortest::ImageAgreement(print, merged, marker, map);
        std::printf("agreement %s: %.4f\n", qPrintable(printing.Layer(0).Name), agree);
        EXPECT_GE(agree, 0.995);
        EXPECT_TRUE(form3->Text().contains(Text("Done_image_ready_for_printing")));
        // A right click on the print view sends the camera over the point.
        QPoint target(-1, -1);
        events.RaiseOnline(true);
        calCtl->GoTo = [&](int x, int y) { target = {x, y}; };
        calCtl->IEVPrintingMouseDown(Qt::RightButton, QPoint(10, print.height() - 1 - 20));
        EXPECT_EQ(target, QPoint(marker.GetCameraX(10), marker.GetCameraY(20)));
        if (index == 3) {
            // Print the X1 image on the emulator and compare the film with the mapped artwork.
            qortest::PrintRig rig;
            qor::TPrintStartParams params;
            params.LaserPower = 50;
            ASSERT_EQ(rig.session.Start(print, marker, params), qor::TPrintSession::srStarted);
            ASSERT_TRUE(rig.runToEnd(3600000));
            EXPECT_EQ(rig.ended, QOR_PRINT_DONE);
            const double film = qortest::FilmAgreement(rig.vc, print, merged, marker, map);
            std::printf("film agreement X1: %.4f\n", film);
            EXPECT_GE(film, 0.995);
        }
    }
}
