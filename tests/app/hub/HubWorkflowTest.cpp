// The four print steps in the main window, from a fresh start under `QOR --emulator`, in Russian and in
// English: a fixture board's copper layer and drill file are imported through the import page, merged,
// three pads are right-clicked on the calibration view (snapping finds their centres), the carriage is
// driven over each pad of a board that lies shifted, scaled and turned, and each marker is bound
// against the position the controller reports; the print image is generated at X2 and X1, printed from
// "4. Печать", and the film is compared with the artwork mapped through the board's map. Every message
// shown on the way must be a dictionary text of the active language.
#include "BoardMap.h"
#include "HubRig.h"
#include "TestPaths.h"
#include "calibration/MarkerTypes.h"
#include "calibration/TCalibrationController.h"
#include "layers/TLayersController.h"
#include "print/TPrintController.h"
#include "ui/LayeredImageView.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace qor;
using namespace hubtest;
using qortest::ImageAgreement;
using qortest::TBoardMap;
using qortest::THole;

namespace {

// A right click on a view at a bitmap point, through the mouse.
void RightClick(TLayeredImageView* view, QPointF bitmapPoint) {
    const QPoint at = view->BitmapToScreen(bitmapPoint + QPointF(0.5, 0.5)).toPoint();
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
}

class HubWorkflow : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        form = StartMainWindow();
        ASSERT_TRUE(WaitFor([this] { return form->ControllerOnline; }, 30000))
            << "the emulator did not arrive";
        SetLanguage(*form, GetParam());
    }
    void TearDown() override {
        if (form)
            CloseMainWindow(form);
    }
    // Keeps what the message window said, then closes it.
    void Shown(const QString& text) {
        ASSERT_FALSE(text.isEmpty()) << "the operation did not end";
        shown << text;
    }
    qoremu::VirtualController& Emulator() { return form->EmulatorDevice()->Controller(); }
    QPoint Carriage() {
        QPoint p;
        Emulator().withModel(
            [&](qoremu::ControllerModel& m) { p = QPoint(int(m.x().position), int(m.y().position)); });
        return p;
    }

    THome home;
    TOperator op;
    std::unique_ptr<TForm1> form;
    QStringList shown;
    TBoardMap map;
};

} // namespace

TEST_P(HubWorkflow, FixtureBoardFromImportToFilm) {
    const QString copper = QString::fromStdString(qortest::fixture("gerber/boards/usbvil/pic18f14k50.gtl"));
    const QString drillFile =
        QString::fromStdString(qortest::fixture("gerber/boards/usbvil/pic18f14k50.txt"));
    TLayersController* layersCtl = form->LayersController();
    TCalibrationController* calCtl = form->CalibrationController();

    // 1. Import: copper, then the drill file, at 1000 dpi through the page's buttons.
    ShowPrintPage(*form, "TSImportLayers");
    Control<QLineEdit>(*form, "EGerberDPI")->setText(QStringLiteral("1000"));
    QStringList picks{copper, drillFile};
    layersCtl->ChooseOpenFile = [&](const QString&, const QString&, const QString&) {
        return picks.takeFirst();
    };
    QSignalSpy conversions(layersCtl, &TLayersController::ConversionFinished);
    Press(Control<QPushButton>(*form, "BGerberImport"));
    ASSERT_TRUE(WaitFor([&] { return conversions.size() == 1; }, 300000));
    ASSERT_TRUE(conversions.at(0).at(0).toBool());
    Shown(CloseMessageWindow(*form));
    Press(Control<QPushButton>(*form, "BExcellonImport"));
    ASSERT_TRUE(WaitFor([&] { return conversions.size() == 2; }, 300000));
    ASSERT_TRUE(conversions.at(1).at(0).toBool());
    Shown(CloseMessageWindow(*form));
    TLayeredImageView* layers = form->LayerView();
    ASSERT_EQ(layers->LayersCount(), 3);

    // 2. Merge on the calibration page, where the coordinates and the jog controls are at hand.
    ShowPrintPage(*form, "TSCalibration");
    EXPECT_TRUE(Control<QWidget>(*form, "SPAxesControl")->isVisible());
    EXPECT_TRUE(Control<QWidget>(*form, "LCameraX")->isVisible());
    Press(Control<QPushButton>(*form, "ButtonImportImage"));
    Shown(CloseMessageWindow(*form));
    TLayeredImageView* calibration = form->CalibrationView();
    const QImage merged = calibration->Layer(0).Bitmap;
    ASSERT_FALSE(merged.isNull());
    const int H = merged.height();

    // Three holes of the drill layer (aligned on the copper at import): left-bottom, right-bottom,
    // left-top.
    const int minX = qMin(layers->Layer(1).PosX, layers->Layer(2).PosX);
    const int minY = qMin(layers->Layer(1).PosY, layers->Layer(2).PosY);
    const TImageLayer& drill = layers->Layer(2);
    QList<THole> holes = qortest::Holes(drill, {drill.PosX - minX, drill.PosY - minY});
    holes.erase(std::remove_if(holes.begin(), holes.end(), [](const THole& h) { return h.area < 1200; }),
                holes.end());
    ASSERT_GE(holes.size(), 3);
    auto pick = [&](auto score) {
        return *std::min_element(holes.begin(), holes.end(),
                                 [&](const THole& a, const THole& b) { return score(a) < score(b); });
    };
    const THole picked[3] = {pick([](const THole& h) { return h.x - h.y; }),
                             pick([](const THole& h) { return -h.x - h.y; }),
                             pick([](const THole& h) { return h.x + h.y; })};
    const char* bindButtons[3] = {"ButtonSetLB", "ButtonSetRB", "ButtonSetLT"};
    TExtendedPoint* markers[3] = {&form->MarkerSet.LB, &form->MarkerSet.RB, &form->MarkerSet.LT};

    // 3. Each pad: a right click a few pixels off its centre snaps onto it; the carriage is driven over
    // the same pad of the real board, and "Связать" takes the position the controller reports.
    Control<QAbstractButton>(*form, "cbSnapToCenterCalibration")->setChecked(true);
    double worstSnap = 0;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(bindButtons[k]);
        RightClick(calibration, QPointF(picked[k].x + 6, picked[k].y - 4));
        const TPositionMarker cursor = form->MarkerSet.Current;
        worstSnap =
            std::max({worstSnap, std::abs(cursor.X - picked[k].x), std::abs(H - 1 - cursor.Y - picked[k].y)});
        const QPointF cam = map.Cam(cursor.X, cursor.Y);
        const QPoint target(int(std::lround(cam.x())), int(std::lround(cam.y())));
        calCtl->GoTo(target.x(), target.y());
        ASSERT_TRUE(WaitFor([&] { return Carriage() == target; }, 20000))
            << Carriage().x() << "," << Carriage().y();
        ASSERT_TRUE(WaitFor([&] { return calCtl->CameraPosition() == target; }, 20000));
        Press(Control<QPushButton>(*form, bindButtons[k]));
        EXPECT_TRUE(markers[k]->Enabled);
        EXPECT_EQ(QPoint(markers[k]->Cam.X, markers[k]->Cam.Y), Carriage());
        EXPECT_EQ(markers[k]->Bit.X, cursor.X);
        EXPECT_EQ(markers[k]->Bit.Y, cursor.Y);
    }
    std::printf("snapped pad centres within %.2f px of the drill holes\n", worstSnap);
    EXPECT_LE(worstSnap, 2.0);
    ASSERT_TRUE(form->MarkerSet.IsValidForTransform());

    // 4. Generate at X2, then at X1, on the editing page.
    ShowPrintPage(*form, "TSPrintEditing");
    auto* interpolation = Control<QComboBox>(*form, "CBoxInterpol");
    QImage print;
    for (int index : {2, 3}) {
        interpolation->setCurrentIndex(index);
        QSignalSpy generated(calCtl, &TCalibrationController::GenerationFinished);
        Press(Control<QPushButton>(*form, "ButtonGeneratePrintImage"));
        ASSERT_TRUE(WaitFor([&] { return generated.size() == 1; }, 300000));
        ASSERT_TRUE(generated.at(0).at(0).toBool());
        Shown(CloseMessageWindow(*form));
        print = form->PrintView()->Layer(0).Bitmap;
        const double agree = ImageAgreement(print, merged, form->MarkerSet, map);
        std::printf("print image %s agreement: %.4f\n", qPrintable(form->PrintView()->Layer(0).Name), agree);
        EXPECT_GE(agree, 0.995);
    }
    EXPECT_EQ(form->PrintView()->Layer(0).Name, QStringLiteral("X1"));
    EXPECT_TRUE(Control<QPushButton>(*form, "ButtonPrintSart")->isEnabled());

    // 5. Print on "4. Печать".
    Emulator().withModel([](qoremu::ControllerModel& m) { m.film().clear(); });
    ShowPrintPage(*form, "TSPrint");
    Control<QSlider>(*form, "TrackBarPrintSpeed")->setValue(1000); // the carriage runs at it: keep it short
    Press(Control<QPushButton>(*form, "ButtonPrintSart"));
    ASSERT_TRUE(form->IsPrinting);
    ASSERT_TRUE(WaitFor([&] { return !form->IsPrinting; }, 900000));
    const QString printed = CloseMessageWindow(*form);
    Shown(printed);
    EXPECT_TRUE(printed.startsWith(LangText(QStringLiteral("Print_completed_successfully"))))
        << printed.toStdString();
    const double film = qortest::FilmAgreement(Emulator(), print, merged, form->MarkerSet, map);
    std::printf("film agreement (%s): %.4f over %d x %d\n", GetParam() == 0 ? "ru" : "en", film,
                print.width(), print.height());
    EXPECT_GE(film, 0.995);

    // Every message on the way is a text of the active language.
    const QString all = shown.join(QLatin1Char('\n'));
    for (const char* id :
         {"Importing_Gerber_file", "Merging_layers", "Layers_merged_successfully", "Generating_print_image",
          "Done_image_ready_for_printing", "IMAGE_SCALE", "SCALING_PARAMETERS",
          "Print_completed_successfully", "Carriage_returned_to_home_position"}) {
        const QString text = LangText(QString::fromLatin1(id)).trimmed();
        EXPECT_FALSE(text.isEmpty()) << id;
        EXPECT_TRUE(all.contains(text)) << id << ": " << text.toStdString();
    }
    EXPECT_EQ(BareIdentifiers(all), QStringList());
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    if (GetParam() == 1) {
        for (const QString& line : all.split(QLatin1Char('\n')))
            EXPECT_FALSE(line.contains(cyrillic)) << "Russian in English: " << line.toStdString();
    }
    EXPECT_TRUE(op.Messages.isEmpty()) << op.Messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, HubWorkflow, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == 0 ? "Russian" : "English");
                         });

// An ".aix" file named on the command line is loaded at start: its markers are bound and shown on the
// calibration page; a missing one is reported and changes nothing.
TEST(HubStart, CommandLineAixFileLoadsTheMarkers) {
    THome home;
    TOperator op;
    TMarkerSet saved;
    saved.Reset();
    saved.LB = {{10, 20}, {1500, 2500}, true};
    saved.RB = {{900, 25}, {2440, 2560}, true};
    saved.LT = {{12, 600}, {1470, 3070}, true};
    const QString path = home.Dir.filePath(QStringLiteral("board.aix"));
    ASSERT_TRUE(saved.SaveToIniFileAIX(path));
    {
        auto form = StartMainWindow({path});
        EXPECT_EQ(form->MarkerSet.LB.Cam.X, 1500);
        EXPECT_EQ(form->MarkerSet.RB.Bit.X, 900);
        EXPECT_EQ(form->MarkerSet.LT.Cam.Y, 3070);
        EXPECT_TRUE(form->MarkerSet.IsValidForTransform());
        ShowPrintPage(*form, "TSCalibration");
        EXPECT_EQ(Control<QLabel>(*form, "Label24")->text(), QStringLiteral("X: 1500"));
        CloseMainWindow(form);
    }
    EXPECT_TRUE(op.Messages.isEmpty()) << op.Messages.join('\n').toStdString();

    const QString missing = home.Dir.filePath(QStringLiteral("missing.aix"));
    auto form = StartMainWindow({missing});
    ASSERT_TRUE(WaitFor([&] { return !op.Messages.isEmpty(); }, 10000));
    EXPECT_TRUE(op.Messages[0].contains(missing)) << op.Messages[0].toStdString();
    EXPECT_FALSE(form->MarkerSet.LB.Enabled);
    CloseMainWindow(form);
}
