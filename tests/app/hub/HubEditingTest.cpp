// "3. Редактирование" in the main window started as `QOR --emulator`: pen drawing refuses page changes
// and generation while it runs, kept drawings become the print original, the corrections are applied
// on top, and the film of a print equals the corrected picture.
#include "BoardPicture.h"
#include "FilmCheck.h"
#include "HubRig.h"
#include "calibration/ImageEffects.h"
#include "calibration/TCalibrationController.h"
#include "calibration/TImageEffectsController.h"
#include "calibration/TPenDrawingController.h"

#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <cmath>

using namespace qor;
using namespace hubtest;

TEST(HubEditing, CorrectedAndTouchedUpImagePrintsAsShown) {
    THome home;
    TOperator op;
    auto form = StartMainWindow();
    ASSERT_TRUE(WaitFor([&] { return form->ControllerOnline; }, 30000)) << "the emulator did not arrive";
    TLayeredImageView* view = form->PrintView();

    const QImage board = qortest::BoardPicture(160, 64);
    PlacePrintImage(*form, board, 1, QStringLiteral("X1"));
    form->CalibrationController()->PrintOriginalImage = board;
    ShowPrintPage(*form, "TSPrintEditing");

    // Drawing mode: other pages and a new generation are refused until it ends.
    Press(Control<QAbstractButton>(*form, "ButtonDrawingEnable"));
    ASSERT_TRUE(form->PenDrawingActive);
    const int editingTab = form->PrintTabs()->currentIndex();
    form->PrintTabs()->setCurrentIndex(editingTab + 1);
    EXPECT_EQ(form->PrintTabs()->currentIndex(), editingTab);
    EXPECT_TRUE(
        CloseMessageWindow(*form, 5000).contains(LangText(QStringLiteral("Tab_Switch_During_Draw_Denied"))));
    Press(Control<QAbstractButton>(*form, "ButtonGeneratePrintImage"));
    EXPECT_TRUE(
        CloseMessageWindow(*form, 5000).contains(LangText(QStringLiteral("Generate_New_Image_Denied"))));

    // A stroke of a round pen of 5 with the right button, in one fast move.
    Control<QSpinBox>(*form, "SpinEdditPenSize")->setValue(5);
    Press(Control<QAbstractButton>(*form, "ButtonDrawingType"));
    view->SetZoom(200);
    view->SetViewOrigin({0, 0});
    QApplication::processEvents();
    // The screen pixel whose centre lies in the bitmap pixel's centre area.
    auto screen = [&](QPoint p) {
        const QPointF s = view->BitmapToScreen(QPointF(p) + QPointF(0.5, 0.5));
        return QPoint(int(std::floor(s.x())), int(std::floor(s.y())));
    };
    for (const QPoint p : {QPoint(100, 50), QPoint(150, 40)})
        ASSERT_EQ(view->ScreenToBitmapPixel(screen(p)), p);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, screen({100, 50}));
    QTest::mouseMove(view->viewport(), screen({150, 40}));
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, screen({150, 40}));
    QImage painted = board;
    PaintPenStroke(painted, TPenFootprint(5, TPenShape::pnRound), {100, 50}, {150, 40}, 0);
    ASSERT_NE(painted, board);
    EXPECT_EQ(view->Layer(0).Bitmap, painted);
    Press(Control<QAbstractButton>(*form, "ButtonDrawingSave"));
    EXPECT_TRUE(CloseMessageWindow(*form, 10000)
                    .contains(LangText(QStringLiteral("Operation_completed_successfully"))));
    EXPECT_FALSE(form->PenDrawingActive);
    EXPECT_EQ(form->CalibrationController()->PrintOriginalImage, painted);

    // Corrections over the kept drawing: noise kernel 3, lines 2 pixels wider in X.
    Control<QSlider>(*form, "TrackBarNoiseReductionKS")->setValue(1);
    Control<QSlider>(*form, "TrackBarDilateKSX")->setValue(3);
    Press(Control<QAbstractButton>(*form, "ButtonApplyImageEffects"));
    QImage corrected;
    ASSERT_TRUE(OptimizePrintImage(painted, OptimizationArgs({1, 3, 0}), corrected));
    ASSERT_NE(corrected, painted);
    EXPECT_EQ(view->Layer(0).Bitmap, corrected);

    // Printed: the film is the corrected picture.
    form->EmulatorDevice()->Controller().withModel([](qoremu::ControllerModel& m) { m.film().clear(); });
    ShowPrintPage(*form, "TSPrint");
    Press(Control<QAbstractButton>(*form, "ButtonPrintSart"));
    ASSERT_TRUE(form->IsPrinting);
    ASSERT_TRUE(WaitFor([&] { return !form->IsPrinting; }, 300000));
    const QString text = CloseMessageWindow(*form);
    EXPECT_TRUE(text.startsWith(LangText(QStringLiteral("Print_completed_successfully"))))
        << text.toStdString();
    qortest::ExpectFilmEqualsImage(form->EmulatorDevice()->Controller(), corrected, form->MarkerSet);
    CloseMainWindow(form);
}
