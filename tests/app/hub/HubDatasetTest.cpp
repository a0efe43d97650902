// The dataset panel in the main window started as `QOR --emulator`: Ctrl+D brings it out, "Создать"
// freezes the emulated camera's frame while capture goes on, right-button gestures add and remove
// circles, "Сохранить" stores the frame with its labels and live video returns; the upload addresses
// are settings, and a pack-and-send run leaves the window working.
#include "../dataset/DatasetRig.h"
#include "HubRig.h"
#include "camera/TCameraController.h"
#include "dataset/TDatasetController.h"
#include "shell/LangDictionary.h"
#include "ui/LayeredImageView.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

using namespace qor;
using namespace hubtest;

namespace {

// Drives the dataset panel through the real main window: SetUp starts the window and the emulated
// camera, the helpers turn offsets from the view's middle into mouse gestures, and the tests check
// both the widgets and the dataset manager behind them. Positions are bitmap pixels relative to
// origin, so they do not depend on the frame or window size.
class HubDataset : public ::testing::Test {
protected:
    void SetUp() override {
        form = StartMainWindow();
        // A failed assertion here skips the test body but not TearDown, which is why TearDown
        // tests form before closing it.
        ASSERT_TRUE(WaitFor([this] { return form->ControllerOnline; }, 30000));
        camera = form->CameraController();
        dataset = form->Dataset();
        ASSERT_TRUE(camera && dataset);
        ASSERT_TRUE(camera->StartCamera(QStringLiteral("Emulated camera")));
        // At a fixed zoom of 100 one bitmap pixel takes one screen pixel, so a drag of 40 pixels
        // gives a diameter of 40. Auto fit would scale the gestures and break the radii expected
        // below. Events are processed before origin is read so that the view has settled.
        camera->View()->SetAutoFit(false);
        camera->View()->SetZoom(100);
        QApplication::processEvents();
        origin = camera->View()->ScreenToBitmapPixel(Viewport()->rect().center());
    }
    void TearDown() override {
        if (form)
            CloseMainWindow(form);
    }
    QWidget* Viewport() { return camera->View()->viewport(); }
    QPoint Screen(QPoint offset) {
        // The added half aims at the middle of the bitmap pixel instead of its corner. The result
        // is still rounded to whole screen pixels, so checks on circle positions allow an error of
        // 1.0.
        return camera->View()->BitmapToScreen(QPointF(origin + offset) + QPointF(0.5, 0.5)).toPoint();
    }
    // The two ends are opposite ends of a diameter: the circle's centre is their midpoint and its
    // radius half their distance. The move through the midpoint makes it a drag with an
    // intermediate position, as a hand would produce.
    void RightDrag(QPoint from, QPoint to) {
        QTest::mousePress(Viewport(), Qt::RightButton, {}, Screen(from));
        QTest::mouseMove(Viewport(), Screen((from + to) / 2));
        QTest::mouseMove(Viewport(), Screen(to));
        QTest::mouseRelease(Viewport(), Qt::RightButton, {}, Screen(to));
    }
    // Ctrl+D where the operator's keys go: the focus widget of the active main window.
    void CtrlD() {
        // Qt reports a focus widget only for the active window, so the window is activated first;
        // the form itself takes the key when nothing in it has focus.
        QApplication::setActiveWindow(form.get());
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(target, Qt::Key_D, Qt::ControlModifier);
    }
    // Counts from the moment of the call, so frames shown earlier do not satisfy it. The assertion
    // leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    void NextFrames(int n) {
        const int shown = camera->FramesShown();
        ASSERT_TRUE(WaitFor([&] { return camera->FramesShown() >= shown + n; }, 20000));
    }

    THome home;
    TOperator op;
    // Declared after home and op so that it is destroyed before them.
    std::unique_ptr<TForm1> form;
    // Both pointers are fetched from the form in SetUp only. A test that replaces the window must
    // fetch them again before using them.
    TCameraController* camera = nullptr;
    TDatasetController* dataset = nullptr;
    QPoint origin;
};

} // namespace

TEST_F(HubDataset, MarkingAFrozenFrameOfTheEmulatedCameraAndSavingIt) {
    TImageDataSetManager& m = dataset->Manager();
    QWidget* panel = Control<QWidget>(*form, "PanelDS");
    EXPECT_EQ(m.CurrentWorkMode(), wmCNC);
    EXPECT_FALSE(panel->isVisibleTo(form.get()));
    CtrlD();
    ASSERT_EQ(m.CurrentWorkMode(), wmIdle);
    EXPECT_TRUE(panel->isVisibleTo(form.get()));
    ASSERT_NO_FATAL_FAILURE(NextFrames(2));

    Control<QAbstractButton>(*form, "BtnCreateDS")->click();
    ASSERT_TRUE(m.IsMarkingActive());
    EXPECT_TRUE(Control<QAbstractButton>(*form, "BtnSaveDS")->isEnabled());
    EXPECT_FALSE(Control<QAbstractButton>(*form, "BtnPackAndSendDS")->isEnabled());
    // Frozen: capture goes on, the view keeps its frame.
    const QImage frozen = camera->View()->Layer(0).Bitmap.copy();
    // Two counters separate a frozen view from a stalled camera: dropped frames must grow by 5
    // while the shown count stands still.
    const int shown = camera->FramesShown(), dropped = camera->FramesDropped();
    ASSERT_TRUE(WaitFor([&] { return camera->FramesDropped() >= dropped + 5; }, 20000));
    EXPECT_EQ(camera->FramesShown(), shown);
    EXPECT_EQ(camera->View()->Layer(0).Bitmap, frozen);

    RightDrag({-60, -20}, {-20, -20}); // centre (-40, -20), radius 20
    RightDrag({30, -20}, {50, -20});   // centre (40, -20), radius 10
    RightDrag({0, 60}, {3, 60});       // a diameter of 3: nothing
    ASSERT_EQ(m.Points().size(), 2);
    EXPECT_NEAR(m.Points()[0].CenterX, origin.x() - 40, 1.0);
    EXPECT_NEAR(m.Points()[0].Radius, 20, 1.0);
    // The circles are drawn on the overlay: the red ring at the first circle's left edge.
    const TImageLayer& overlay = camera->View()->Layer(2);
    EXPECT_TRUE(overlay.Visible);
    const QPoint ring = origin + QPoint(-60, -20);
    EXPECT_GT(qAlpha(overlay.Alpha.pixel(ring)) + qGray(overlay.Alpha.pixel(ring)), 0);
    EXPECT_EQ(QColor(overlay.Bitmap.pixel(ring)), QColor(Qt::red));

    // Both old centres lie about 56.6 from (0, 20), outside the new radius of 50, but the circles
    // overlap because 56.6 is less than 50 + 20 and 50 + 10. Overlap is thus enough for the new
    // circle to replace them.
    RightDrag({-50, 20}, {50, 20}); // centre (0, 20), radius 50: covers both
    ASSERT_EQ(m.Points().size(), 1);
    EXPECT_NEAR(m.Points()[0].Radius, 50, 1.0);
    RightDrag({0, 20}, {0, 20}); // a click inside radius + 5 removes it
    EXPECT_TRUE(m.Points().isEmpty());
    RightDrag({-100, -50}, {-100, -50 + 60}); // radius 30
    ASSERT_EQ(m.Points().size(), 1);
    // Adding and removing circles must leave the frame layer untouched, since they are drawn on
    // the overlay.
    EXPECT_EQ(camera->View()->Layer(0).Bitmap, frozen);

    Control<QAbstractButton>(*form, "BtnSaveDS")->click();
    EXPECT_EQ(m.CurrentWorkMode(), wmIdle);
    const QStringList names = m.GetImageList();
    ASSERT_EQ(names.size(), 1);
    QFile labels(m.TxtPath(names.first()));
    ASSERT_TRUE(labels.open(QIODevice::ReadOnly));
    const QList<QByteArray> parts = labels.readAll().trimmed().split(' ');
    ASSERT_EQ(parts.size(), 5);
    // Label values are fractions of the frame size, so they are multiplied back to pixels. The
    // stored width is the diameter enlarged by 1.15: 2 * 30 * 1.15 = 69 pixels.
    EXPECT_NEAR(parts[1].toDouble() * frozen.width(), origin.x() - 100, 1.0);
    EXPECT_NEAR(parts[3].toDouble() * frozen.width(), 2 * 30 * 1.15, 1.5);
    auto* list = Control<QListWidget>(*form, "ListBoxFileListDS");
    ASSERT_EQ(list->count(), 1);
    EXPECT_NE(list->item(0)->foreground().color(), QColor(Qt::red)) << "a marked frame";
    EXPECT_EQ(list->currentRow(), 0);
    // Live video is back.
    ASSERT_NO_FATAL_FAILURE(NextFrames(2));

    // Re-opening it shows the stored frame with its circle; Ctrl+D leaves without a question.
    list->setCurrentRow(-1);
    // Saving left row 0 current, and selecting the current row again emits no change signal, hence
    // the cleared selection just before.
    list->setCurrentRow(0);
    ASSERT_TRUE(m.IsMarkingActive());
    EXPECT_EQ(m.EditingFileName, names.first());
    ASSERT_EQ(m.Points().size(), 1);
    // Loading has to undo the 1.15 margin: 69 / 2 / 1.15 gives 30 again. Without that the radius
    // would come back as 34.5.
    EXPECT_NEAR(m.Points()[0].Radius, 30, 0.01);
    // The first Ctrl+D ends only the marking and keeps the panel in idle mode; it takes a second
    // one to return to wmCNC and hide the panel.
    CtrlD();
    EXPECT_EQ(m.CurrentWorkMode(), wmIdle);
    EXPECT_TRUE(op.Messages.isEmpty()) << op.Messages.join('|').toStdString();
    CtrlD();
    EXPECT_EQ(m.CurrentWorkMode(), wmCNC);
    EXPECT_FALSE(panel->isVisibleTo(form.get()));
}

TEST_F(HubDataset, TheUploadAddressesAreSettingsEmptyByDefault) {
    auto* url = Control<QLineEdit>(*form, "EditDSUploadURL");
    auto* manual = Control<QLineEdit>(*form, "EditDSManualURL");
    EXPECT_TRUE(url->text().isEmpty());
    EXPECT_TRUE(manual->text().isEmpty());
    url->setText(QStringLiteral("http://127.0.0.1:9/uploadds.php"));
    manual->setText(QStringLiteral("http://127.0.0.1:9/manual"));
    // The second window starts in the same home, so the texts can only come from stored settings.
    CloseMainWindow(form);
    form = StartMainWindow();
    EXPECT_EQ(Control<QLineEdit>(*form, "EditDSUploadURL")->text(), "http://127.0.0.1:9/uploadds.php");
    EXPECT_EQ(Control<QLineEdit>(*form, "EditDSManualURL")->text(), "http://127.0.0.1:9/manual");
}

TEST_F(HubDataset, PackAndSendRunsInTheBackgroundWithTheButtonsThatWouldDisturbItDisabled) {
    dstest::TUploadServer server;
    server.DelayMs = 500; // the window is looked at while the request is open
    TImageDataSetManager& m = dataset->Manager();
    CtrlD();
    ASSERT_NO_FATAL_FAILURE(NextFrames(2));
    // Saved without drawing a circle, so a frame with no marks is also accepted into the list and
    // sent.
    Control<QAbstractButton>(*form, "BtnCreateDS")->click();
    Control<QAbstractButton>(*form, "BtnSaveDS")->click();
    ASSERT_EQ(m.GetImageList().size(), 1);
    Control<QLineEdit>(*form, "EditDSUploadURL")->setText(server.Url());
    auto* create = Control<QAbstractButton>(*form, "BtnCreateDS");
    auto* send = Control<QAbstractButton>(*form, "BtnPackAndSendDS");
    auto* bar = Control<QWidget>(*form, "ProgressBarSendDS");
    send->click();
    // Nothing is waited for after the click, so the buttons must already be switched when it
    // returns, while the delayed reply keeps the upload running.
    EXPECT_FALSE(create->isEnabled());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(Control<QAbstractButton>(*form, "BtnCancelDS")->isEnabled());
    EXPECT_TRUE(bar->isVisibleTo(form.get()));
    ASSERT_TRUE(WaitFor([&] { return !dataset->Upload().Running(); }, 30000));
    EXPECT_TRUE(create->isEnabled());
    EXPECT_TRUE(send->isEnabled());
    EXPECT_FALSE(bar->isVisibleTo(form.get()));
    EXPECT_EQ(server.FormsSeen().size(), 1u);
    // A delivered set is removed from the folder, which is also why the counter label ends at 0/0.
    EXPECT_TRUE(QDir(m.Path()).entryList(QDir::Files).isEmpty());
    const QString log = Control<QPlainTextEdit>(*form, "MemoLogDS")->toPlainText();
    EXPECT_TRUE(log.contains(LangText(QStringLiteral("Delivered")) + QStringLiteral(": Vexa_")))
        << log.toStdString();
    EXPECT_TRUE(Control<QLabel>(*form, "LabelCountDS")->text().contains(QStringLiteral("0/0")));
}
