// The page "3. Редактирование" with its corrections and pen controllers over a real print view and
// message window: "Применить" always starts from the print original, pen strokes painted with the
// mouse through the view, "Сохранить" and "Отменить" through the worker and the message window.
#include "calibration/ImageEffects.h"
#include "calibration/MarkerManager.h"
#include "calibration/MarkerTypes.h"
#include "calibration/TEditingPage.h"
#include "calibration/TImageEffectsController.h"
#include "calibration/TPenDrawingController.h"
#include "shell/DialogMessenger.h"
#include "shell/Dialogs.h"
#include "shell/LangDictionary.h"
#include "shell/ProgramEvents.h"
#include "ui/LayeredImageView.h"
#include "ui_TEditingPage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace qor;

namespace {

// A print original with grey edges (so that re-binarisation shows) and lines in X and Y.
QImage Original() {
    // The stroke positions are fixed points for the tests below: column 30 is black from row 10 to
    // 69, row 40 is grey 60 from column 50 to 109, and the ramp in the top five rows ends at 119 *
    // 2 = 238, so it never wraps in a byte.
    QImage image(120, 80, QImage::Format_Grayscale8);
    image.fill(255u);
    for (int y = 10; y < 70; ++y)
        image.scanLine(y)[30] = 0;
    for (int x = 50; x < 110; ++x)
        image.scanLine(40)[x] = 60;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 120; ++x)
            image.scanLine(y)[x] = uchar(x * 2);
    return image;
}

// The reference comes from the same OptimizePrintImage, so comparisons with it check which source
// picture and slider values the page passes on, not the filter's own arithmetic.
QImage Expected(const QImage& source, const TImageEffects& e) {
    QImage out;
    EXPECT_TRUE(OptimizePrintImage(source, OptimizationArgs(e), out));
    return out;
}

// Both controllers work on the fixture's own `original`: a saved drawing shows up in it, and a
// test that empties it changes what they see. The tests therefore compare against a fresh
// Original() or a copy wherever the member itself may have changed.
class EditingPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The texts are loaded before any window is built, and the tests look the same keys up
        // again through LangText.
        TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin"));
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
        main.setObjectName(QStringLiteral("TForm1"));
        auto* lay = new QHBoxLayout(&main);
        page = new TEditingPage;
        printing = new TLayeredImageView;
        lay->addWidget(page);
        lay->addWidget(printing);
        form3 = new TForm3(&main);
        messenger = std::make_unique<TDialogMessenger>(form3, nullptr, nullptr);
        original = Original();
        // QImage shares pixels until one side writes, so layer 0 and `original` start on the same
        // buffer.
        printing->Layer(0).SetBitmap(original);
        effects = std::make_unique<TImageEffectsController>(page, printing, messenger.get(), original);
        pen = std::make_unique<TPenDrawingController>(page, printing, messenger.get(), original, markers,
                                                      cursors);
        pen->ConnectEvents(&events);
        // Mirrors the drawing mode as the rest of the program would hear it, through the event and
        // not through the controller's state.
        QObject::connect(&events, &TProgramEvents::DrawingModeChanged, [this](bool a) { active = a; });
        main.resize(700, 400);
        // The window has to be shown and laid out before the simulated mouse events, since their
        // positions come from the view's current geometry.
        main.show();
        printing->SetZoom(200);
        printing->SetViewOrigin({0, 0});
        QApplication::processEvents();
    }
    // The controllers go while the page, the view and the messenger they were given still exist.
    void TearDown() override {
        pen.reset();
        effects.reset();
    }
    Ui::TEditingPage* F() { return page->Form(); }
    TImageLayer& Print() { return printing->Layer(0); }
    // Aims at the middle of the bitmap pixel, so that rounding down to a whole screen pixel cannot
    // land on its neighbour.
    QPoint Screen(QPoint bitmap) {
        const QPointF s = printing->BitmapToScreen(QPointF(bitmap) + QPointF(0.5, 0.5));
        return QPoint(int(std::floor(s.x())), int(std::floor(s.y())));
    }
    void RightPress(QPoint bitmap) {
        QTest::mousePress(printing->viewport(), Qt::RightButton, {}, Screen(bitmap));
    }
    void MoveTo(QPoint bitmap) { QTest::mouseMove(printing->viewport(), Screen(bitmap)); }
    void RightRelease(QPoint bitmap) {
        QTest::mouseRelease(printing->viewport(), Qt::RightButton, {}, Screen(bitmap));
    }
    // Runs "Сохранить" or "Отменить" to its end; the message window's text.
    QString Finish(QAbstractButton* button) {
        // The slot writes into these locals by reference, which is why it is disconnected before
        // the function returns.
        bool done = false, ok = false;
        // Connected before the click, so that an operation that ends quickly is not missed.
        auto c = QObject::connect(pen.get(), &TPenDrawingController::DrawingFinished,
                                  [&](TDrawingOperationType, bool success) { done = true, ok = success; });
        button->click();
        // qWaitFor keeps the event loop running, which lets the worker's result be delivered;
        // after 10 s the test fails instead of hanging.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        QObject::disconnect(c);
        EXPECT_TRUE(ok);
        // The operator reads the message and closes the window, which gives the main window back.
        const QString text = form3->Text();
        // An enabled close button is part of the check: the operator must be able to leave the
        // message once the operation is over.
        auto* close = form3->findChild<QAbstractButton*>(QStringLiteral("ButtonClose"));
        EXPECT_TRUE(close && close->isEnabled());
        if (close)
            close->click();
        EXPECT_FALSE(form3->isVisible());
        return text;
    }

    // Declared first and so destroyed last: it owns the page, the view and the message window,
    // which are held here as plain pointers.
    QWidget main;
    TEditingPage* page = nullptr;
    TLayeredImageView* printing = nullptr;
    TForm3* form3 = nullptr;
    TMarkerSet markers;
    TCursorManager cursors{QString()};
    QImage original;
    bool active = false;
    TProgramEvents events;
    // Stands before the controllers because both keep using it, and members are destroyed in
    // reverse order.
    std::unique_ptr<TDialogMessenger> messenger;
    std::unique_ptr<TImageEffectsController> effects;
    std::unique_ptr<TPenDrawingController> pen;
};

} // namespace

TEST_F(EditingPage, ApplyAlwaysStartsFromThePrintOriginal) {
    struct TStep {
        TImageEffects Effects;
        const char* NoiseLabel;
    };
    // Thicker, then the same again, then all at zero (only re-binarised), then noise and thinner.
    const TStep steps[] = {
        {{0, 3, 0}, "0"}, {{0, 3, 0}, "0"}, {{0, 0, 0}, "0"}, {{2, -1, 4}, "5"}, {{5, 0, 0}, "11"}};
    for (const TStep& s : steps) {
        SCOPED_TRACE(testing::Message() << s.Effects.NoiseReductionKS << " " << s.Effects.DilateKSX << " "
                                        << s.Effects.DilateKSY);
        F()->TrackBarNoiseReductionKS->setValue(s.Effects.NoiseReductionKS);
        F()->TrackBarDilateKSX->setValue(s.Effects.DilateKSX);
        F()->TrackBarDilateKSY->setValue(s.Effects.DilateKSY);
        EXPECT_EQ(F()->LabelNoiseReductionKS->text(), QString::fromLatin1(s.NoiseLabel));
        EXPECT_EQ(F()->LabelDilateKSX->text(), QString::number(s.Effects.DilateKSX));
        F()->ButtonApplyImageEffects->click();
        EXPECT_EQ(Print().Bitmap, Expected(Original(), s.Effects));
        EXPECT_EQ(original, Original()); // never changed here
    }
    // A successful Apply stays silent; the message window is for failures.
    EXPECT_FALSE(form3->isVisible());
}

TEST_F(EditingPage, SettingThePositionsSetsTheLabelsWithoutApplying) {
    const QImage shown = Print().Bitmap;
    effects->SetImageEffects({4, -2, 7});
    EXPECT_EQ((effects->ImageEffects()), (TImageEffects{4, -2, 7}));
    EXPECT_EQ(F()->LabelNoiseReductionKS->text(), QStringLiteral("9"));
    EXPECT_EQ(F()->LabelDilateKSX->text(), QStringLiteral("-2"));
    EXPECT_EQ(F()->LabelDilateKSY->text(), QStringLiteral("7"));
    EXPECT_EQ(Print().Bitmap, shown);
    effects->SetImageEffects({9, 40, -40}); // clamped by the sliders
    EXPECT_EQ((effects->ImageEffects()), (TImageEffects{5, 30, -30}));
}

TEST_F(EditingPage, PenPaintsWithTheRightButtonAndCancelRestoresTheOriginal) {
    EXPECT_FALSE(F()->ButtonDrawingSave->isEnabled());
    F()->SpinEdditPenSize->setValue(9);
    F()->ButtonDrawingType->click(); // disabled outside drawing mode: nothing changes
    EXPECT_EQ(pen->PenShape(), TPenShape::pnSquare);
    // Called directly, since click() on a disabled button does nothing.
    pen->ButtonDrawingTypeClick(); // the stored pen changes, no cursor yet
    EXPECT_EQ(pen->PenShape(), TPenShape::pnRound);
    EXPECT_EQ(printing->LayersCount(), 1);

    F()->ButtonDrawingEnable->click();
    EXPECT_TRUE(active);
    EXPECT_TRUE(F()->ButtonDrawingSave->isEnabled());
    EXPECT_TRUE(F()->SpinEdditPenSize->isEnabled());
    // Drawing mode adds two layers above the print, the pen cursor being the topmost.
    ASSERT_EQ(printing->LayersCount(), 3);
    EXPECT_EQ(printing->LayersCurrent(), 2);
    // The reference is read again after cancelling, so this layer has to outlive drawing mode; it
    // is made transparent, not removed.
    const TImageLayer& cursor = printing->Layer(2);
    EXPECT_EQ(cursor.Bitmap.size(), QSize(10, 10));
    EXPECT_EQ(cursor.Alpha, MakePenCursor(TPenFootprint(9, TPenShape::pnRound)).Alpha);

    // The picture is painted in place: no footprint copies it (it shared its pixels with the original).
    const uchar* pixels = Print().Bitmap.constBits();
    EXPECT_NE(pixels, original.constBits());

    // A left click paints nothing; a right click paints the round footprint of 9.
    QTest::mouseClick(printing->viewport(), Qt::LeftButton, {}, Screen({20, 20}));
    EXPECT_EQ(Print().Bitmap, original);
    RightPress({20, 20});
    QImage expected = original;
    // Equal start and end points give a single footprint.
    PaintPenStroke(expected, TPenFootprint(9, TPenShape::pnRound), {20, 20}, {20, 20}, 0);
    EXPECT_EQ(Print().Bitmap, expected);
    // A pen of 9 reaches 4 pixels from its centre, so row 20 - 4 = 16 is its top edge. This pixel
    // was white, which shows that the reference itself was really painted.
    EXPECT_EQ(expected.constScanLine(16)[20], 0);
    // Moving fast: one event 40 pixels away paints a continuous band; the cursor follows.
    MoveTo({60, 28});
    PaintPenStroke(expected, TPenFootprint(9, TPenShape::pnRound), {20, 20}, {60, 28}, 0);
    EXPECT_EQ(Print().Bitmap, expected);
    // The cursor's corner lies half a pen (9 / 2 = 4) before the pointer: 60 - 4 = 56 and 28 - 4 =
    // 24.
    EXPECT_EQ(QPoint(cursor.PosX, cursor.PosY), QPoint(56, 24));
    RightRelease({60, 28});
    MoveTo({100, 60}); // pen up: nothing painted
    EXPECT_EQ(Print().Bitmap, expected);
    EXPECT_EQ(Print().Bitmap.constBits(), pixels);

    // White pen over the black line.
    F()->ButtonDrawingColor->click();
    EXPECT_EQ(pen->PenColor(), TPenDrawingController::kWhite);
    // Column 30 is black at row 50 in the original, so 255 there can only come from the white pen.
    RightPress({30, 50});
    RightRelease({30, 50});
    EXPECT_EQ(Print().Bitmap.constScanLine(50)[30], 255);

    const QString text = Finish(F()->ButtonDrawingCansel);
    EXPECT_FALSE(active);
    EXPECT_FALSE(F()->ButtonDrawingSave->isEnabled());
    EXPECT_TRUE(text.contains(LangText(QStringLiteral("Undoing_changes"))));
    EXPECT_TRUE(text.contains(LangText(QStringLiteral("Operation_completed_successfully"))));
    EXPECT_EQ(Print().Bitmap, Original());
    EXPECT_EQ(original, Original());
    // The cursor is hidden.
    for (int y = 0; y < cursor.Alpha.height(); ++y)
        for (int x = 0; x < cursor.Alpha.width(); ++x)
            ASSERT_EQ(cursor.Alpha.constScanLine(y)[x], 0);
    // Outside drawing mode the right button does not paint.
    RightPress({20, 20});
    EXPECT_EQ(Print().Bitmap, Original());
}

TEST_F(EditingPage, ClicksOutsideThePicturePaintNothing) {
    printing->SetZoom(100);
    F()->ButtonDrawingEnable->click();
    F()->SpinEdditPenSize->setValue(15);
    // Each point is within 7 pixels of the picture, the reach of a pen of 15: at x = -3 the
    // footprint would cover columns up to 4. The pen's centre decides, not the overlap.
    const QPoint outside[] = {{-3, 10}, {10, -2}, {121, 40}, {60, 83}};
    for (const QPoint p : outside) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        // Outside the picture but still inside the viewport; otherwise the press would not reach
        // the view and the test would prove nothing.
        ASSERT_TRUE(printing->viewport()->rect().contains(Screen(p)));
        RightPress(p);
        RightRelease(p);
        EXPECT_EQ(Print().Bitmap, original);
    }
}

TEST_F(EditingPage, KeptDrawingsBecomeThe8BitOriginalAndSurviveLaterCorrections) {
    F()->ButtonDrawingEnable->click();
    F()->SpinEdditPenSize->setValue(4);
    RightPress({80, 10});
    MoveTo({80, 30});
    RightRelease({80, 30});
    const QImage painted = Print().Bitmap;
    // Without a visible stroke the comparisons below would pass even if nothing had been kept.
    ASSERT_NE(painted, Original());
    const QString text = Finish(F()->ButtonDrawingSave);
    EXPECT_TRUE(text.contains(LangText(QStringLiteral("Saving_changes"))));
    EXPECT_EQ(original, painted);
    EXPECT_EQ(original.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(original.depth(), 8);

    effects->SetImageEffects({0, 3, 0});
    F()->ButtonApplyImageEffects->click();
    EXPECT_EQ(Print().Bitmap, Expected(painted, {0, 3, 0}));
    // Back to zero, the result must still hold the strokes but none of the earlier thickening of
    // 3.
    effects->SetImageEffects({});
    F()->ButtonApplyImageEffects->click();
    EXPECT_EQ(Print().Bitmap, Expected(painted, {}));
}

TEST_F(EditingPage, ApplyWithoutAnOriginalReportsIt) {
    // Emptied after the controllers were built, so the button has to look at the original at the
    // time of the click.
    original = QImage();
    F()->ButtonApplyImageEffects->click();
    EXPECT_TRUE(form3->isVisible());
    EXPECT_TRUE(form3->Text().contains(LangText(QStringLiteral("Error_original_image_missing"))));
    // The refused correction leaves the shown picture as it was.
    EXPECT_EQ(Print().Bitmap, Original());
}
