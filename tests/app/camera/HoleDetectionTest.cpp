// Hole detection and training on the camera panel driven offscreen: the one-shot centring with the
// circle search on synthetic frames, the neural path through a stand-in detector with known answers
// (bottom-up frames in, boxes and targets out), the periodic search and its failures, the profiles of
// both pages, and the right-button drag.
#include "CameraRig.h"
#include "RecordingMessenger.h"
#include "camera/THoleDetectionController.h"
#include "camera/THoleDetectionPage.h"
#include "camera/TTrainingController.h"
#include "camera/TTrainingPage.h"
#include "shell/LangFormat.h"
#include "shell/ProgramEvents.h"
#include "ui_THoleDetectionPage.h"
#include "ui_TTrainingPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <stdexcept>

using namespace qor;
using namespace qortest;

namespace {

// ---- the stand-in detector ----
struct TFakeDetector {
    // What the detector saw of the frame: the first stored row's first pixel and the last row's.
    uchar FirstRow[3] = {};
    uchar LastRow[3] = {};
    int Width = 0, Height = 0, Stride = 0;
    double Threshold = 0;
    bool Found = true;
    double X = 0, Y = 0, Conf = 0;
    std::vector<THoleDetection> All;
    std::atomic<int> Calls{0};
    std::atomic<int> FailNext{0}; // 1: throw, 2: report more than the room given
};
TFakeDetector* gFake = nullptr;

void see(const void* pixels, int32_t w, int32_t h, int32_t stride, double threshold) {
    const auto* p = static_cast<const uchar*>(pixels);
    std::copy_n(p, 3, gFake->FirstRow);
    std::copy_n(p + std::ptrdiff_t(h - 1) * stride, 3, gFake->LastRow);
    gFake->Width = w;
    gFake->Height = h;
    gFake->Stride = stride;
    gFake->Threshold = threshold;
}

int32_t fakeInit(const char*, char* message, int32_t size) {
    qstrncpy(message, "fake model loaded", size_t(size));
    return 0;
}

bool fakeSearchHole(const void* pixels, int32_t w, int32_t h, int32_t stride, double threshold, double* x,
                    double* y, double* conf) {
    see(pixels, w, h, stride, threshold);
    ++gFake->Calls;
    if (!gFake->Found)
        return false;
    *x = gFake->X;
    *y = gFake->Y;
    *conf = gFake->Conf;
    return true;
}

int32_t fakeSearchAll(const void* pixels, int32_t w, int32_t h, int32_t stride, double threshold, int32_t max,
                      THoleDetection* out, int32_t* count) {
    see(pixels, w, h, stride, threshold);
    ++gFake->Calls;
    const int fail = gFake->FailNext.exchange(0);
    if (fail == 1)
        throw std::runtime_error("detector crashed");
    if (fail == 2) {
        *count = max + 1;
        return 0;
    }
    const int n = std::min<int>(max, int(gFake->All.size()));
    std::copy_n(gFake->All.begin(), n, out);
    *count = n;
    return 0;
}

int AlphaAt(const TImageLayer& l, int x, int y) {
    return l.Alpha.isNull() ? 255 : qGray(l.Alpha.pixel(x, y));
}

TOcelleApi FakeApi() {
    return {&fakeInit, &fakeSearchHole, &fakeSearchAll};
}

// ---- frames ----
struct TScene {
    QColor Top = QColor(255, 0, 0), Bottom = QColor(0, 0, 255);
    QPoint Hole{-1, -1}; // dark disc of radius 60 on light grey when set
};
TScene gScene;

bool SceneFrame(int w, int h, QImage& frame) {
    if (gScene.Hole.x() >= 0)
        frame.fill(QColor(200, 200, 200));
    QPainter p(&frame);
    if (gScene.Hole.x() >= 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 30, 30));
        p.drawEllipse(QPointF(gScene.Hole) + QPointF(0.5, 0.5), 60, 60);
    } else {
        p.fillRect(0, 0, w, h / 2, gScene.Top);
        p.fillRect(0, h / 2, w, h - h / 2, gScene.Bottom);
    }
    return true;
}

class HoleDetection : public ::testing::Test {
protected:
    void SetUp() override {
        gFake = &fake;
        gScene = TScene();
        rig = std::make_unique<TCameraRig>(Formats({{640, 480}, {641, 481}}), SceneFrame);
        for (QAbstractButton* b : {rig->P()->CBRotateH, rig->P()->CBRotateV})
            b->setChecked(false);
        rig->P()->CBCamRotate->setCurrentIndex(0);
        makeControllers();
    }
    void TearDown() override {
        holes.reset();
        training.reset();
        rig.reset();
        gFake = nullptr;
    }
    void makeControllers() {
        holes.reset();
        training.reset();
        const QString dir = rig->dir.path();
        training = std::make_unique<TTrainingController>(&trainingPage, rig->ctl.get(), &trainingTimer, map,
                                                         dir + QStringLiteral("/settings_train.ini"));
        holes = std::make_unique<THoleDetectionController>(&holePage, rig->ctl.get(), &holeTimer,
                                                           rig->P()->StatusPanelVideoInfo, map,
                                                           dir + QStringLiteral("/settings_vision.ini"));
        events.RaiseOnline(true);
        holes->ConnectEvents(&events);
        training->ConnectEvents(&events);
        holes->SetMessenger(&messenger);
        training->SetMessenger(&messenger);
        holes->CarriagePosition = training->CarriagePosition = [this] { return carriage; };
        holes->GoTo = training->GoTo = [this](int x, int y) { moves << QPoint(x, y); };
        holes->Sight2Checked = [this] { return training->Sight2(); };
        rig->ctl->OverlayBefore = [this](QPainter& p) {
            holes->DrawDetections(p, QSize(p.device()->width(), p.device()->height()));
        };
        rig->ctl->OverlayForced = [this] { return holes->DetectionsShown(); };
        rig->ctl->OverlayReplaced = [this] { return training->DrawTrainLayer(); };
        holes->LoadCVProfileList();
        training->LoadTrainProfileList();
    }
    Ui::THoleDetectionPage* H() { return holePage.Form(); }
    Ui::TTrainingPage* T() { return trainingPage.Form(); }
    void StartVideo(int resolution) {
        rig->Start(0, resolution);
        rig->Frame();
    }
    bool WaitSearches(int n) {
        return QTest::qWaitFor([&] { return holes->SearchesEnded() >= n; }, 10000);
    }

    TFakeDetector fake;
    std::unique_ptr<TCameraRig> rig;
    THoleDetectionPage holePage;
    TTrainingPage trainingPage;
    QTimer holeTimer, trainingTimer;
    TCameraMachineMap map;
    std::unique_ptr<THoleDetectionController> holes;
    std::unique_ptr<TTrainingController> training;
    TProgramEvents events;
    TRecordingMessenger messenger;
    bool& confirm = messenger.Confirm;
    QPoint carriage{1000, 2000};
    QList<QPoint> moves;
    QStringList& names = messenger.Names;
    QStringList& messages = messenger.Messages;
};

TEST_F(HoleDetection, NeuralCentringHandsTheDetectorABottomUpFrameAndTurnsItsAnswerTopDown) {
    map.ScaleX = map.ScaleY = 1.0;
    holes->Ocelle = FakeApi();
    H()->pcCVMethod->setCurrentIndex(1);
    H()->tbCVNeuralThreshold->setValue(40);
    StartVideo(0);
    fake.X = 400;
    fake.Y = 100; // from the bottom: row 380 from the top
    fake.Conf = 0.87;
    H()->btnSnapToCameraCenter->click();
    // Bottom row first, blue-green-red bytes: the frame is red above and blue below.
    EXPECT_EQ(fake.Width, 640);
    EXPECT_EQ(fake.Height, 480);
    EXPECT_EQ(fake.Stride, 640 * 3);
    EXPECT_EQ(std::vector<int>(fake.FirstRow, fake.FirstRow + 3), std::vector<int>({255, 0, 0}));
    EXPECT_EQ(std::vector<int>(fake.LastRow, fake.LastRow + 3), std::vector<int>({0, 0, 255}));
    EXPECT_DOUBLE_EQ(fake.Threshold, 0.40);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0], QPoint(1000 + (320 - 400), 2000 + (240 - 380)));
    EXPECT_EQ(rig->P()->StatusPanelVideoInfo->text(),
              LangFormat(QStringLiteral("AI_hole_found"), {400.0, 380.0, 87.0, 40.0}));

    // Nothing found, offline, or no frame: nothing moves.
    fake.Found = false;
    H()->btnSnapToCameraCenter->click();
    fake.Found = true;
    events.RaiseOnline(false);
    H()->btnSnapToCameraCenter->click();
    EXPECT_EQ(moves.size(), 1);
}

TEST_F(HoleDetection, ADamagedModelShowsTheDetectorsTextAndNeverMovesOrDraws) {
    map.ScaleX = map.ScaleY = 1.0;
    H()->pcCVMethod->setCurrentIndex(1);
    StartVideo(0);
    // A model file that exists but holds no model: the library's own text shows.
    QDir(ProgramDir()).mkpath(QStringLiteral("ZavAdezuvid"));
    QFile model(ProgramPath(QStringLiteral("ZavAdezuvid/ZavAdezuvid_v3.onnx")));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.close();
    H()->edtCVNeuralPath->setText(QStringLiteral("ZavAdezuvid\\ZavAdezuvid_v3.onnx"));
    EXPECT_EQ(H()->spSkinStatusPanel3->text(),
              QStringLiteral("Cannot load model ZavAdezuvid_v3.onnx: not a readable ONNX model. "
                             "STUB: Logic disabled. Pure DLL mode."));
    H()->edtCVNeuralPath->setText(QStringLiteral("ZavAdezuvid\\missing.onnx"));
    // A model path that names no file says which file it looked for.
    const QString missing = H()->spSkinStatusPanel3->text();
    EXPECT_TRUE(missing.startsWith(LangFormat(QStringLiteral("Model_file_not_found_s"), {QString()})))
        << missing.toStdString();
    EXPECT_TRUE(missing.endsWith(QStringLiteral("missing.onnx"))) << missing.toStdString();

    H()->btnSnapToCameraCenter->click();
    H()->chkCVUseNeural->setChecked(true);
    ASSERT_TRUE(WaitSearches(1));
    EXPECT_EQ(holes->FoundCount(), 0);
    EXPECT_FALSE(holes->DetectionsShown());
    EXPECT_TRUE(moves.isEmpty());
}

TEST_F(HoleDetection, PeriodicSearchDrawsBoxesAndAFailedSearchNeverStopsTheNextOnes) {
    holes->Ocelle = FakeApi();
    rig->S()->CBShowSight->setChecked(false); // the boxes show even without the sight
    StartVideo(0);
    fake.All = {{100.f, 380.f, 40.f, 40.f, 0.9f}, {500.f, 100.f, 60.f, 30.f, 0.55f}};
    H()->chkCVUseNeural->setChecked(true);
    EXPECT_TRUE(holeTimer.isActive());
    ASSERT_TRUE(WaitSearches(1));
    ASSERT_EQ(holes->FoundCount(), 2);
    TImageLayer& overlay = rig->View()->Layer(2);
    ASSERT_TRUE(overlay.Visible);
    // Box 1: left 80, right 120, top 480 - 400 = 80, bottom 480 - 360 = 120: its left edge at
    // mid-height is lime and drawn in the overlay's alpha, its inside is clear.
    EXPECT_EQ(overlay.Bitmap.pixelColor(80, 100), QColor(0, 255, 0));
    EXPECT_GT(AlphaAt(overlay, 80, 100), 0);
    EXPECT_EQ(AlphaAt(overlay, 100, 100), 0);
    // Box 2: left 470, top 480 - 115 = 365.
    EXPECT_EQ(overlay.Bitmap.pixelColor(470, 380), QColor(0, 255, 0));

    // A detector that throws, then one that overflows its room: each search ends, is logged, and the
    // next tick searches again and draws.
    for (int failure : {1, 2}) {
        const int ended = holes->SearchesEnded();
        fake.FailNext = failure;
        holes->chkCVUseNeuralClick();
        ASSERT_TRUE(WaitSearches(ended + 1)) << failure;
        EXPECT_FALSE(holes->HoleAIBusy()) << failure;
        fake.All = {{320.f, 240.f, 20.f, 20.f, 0.7f}};
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                holes->chkCVUseNeuralClick();
                return holes->SearchesEnded() >= ended + 2;
            },
            10000))
            << failure;
        EXPECT_EQ(holes->FoundCount(), 1) << failure;
        fake.All = {{100.f, 380.f, 40.f, 40.f, 0.9f}, {500.f, 100.f, 60.f, 30.f, 0.55f}};
    }

    // "Прицел 2" pauses the search; unchecking the box removes every box at once.
    T()->CBUseCustomSight2->setChecked(true);
    holes->Sight2Changed(true);
    EXPECT_FALSE(holeTimer.isActive());
    T()->CBUseCustomSight2->setChecked(false);
    holes->Sight2Changed(false);
    EXPECT_TRUE(holeTimer.isActive());
    H()->chkCVUseNeural->setChecked(false);
    EXPECT_FALSE(holeTimer.isActive());
    EXPECT_EQ(holes->FoundCount(), 0);
    EXPECT_FALSE(overlay.Visible);
}

TEST_F(HoleDetection, HoughCentringOnAnOddFrameAndAHoleAtTheCentre) {
    map.ScaleX = 0.5;
    map.ScaleY = -0.5;
    H()->pcCVMethod->setCurrentIndex(0);
    gScene.Hole = QPoint(420, 180);
    StartVideo(1); // 641 x 481: the centre is (320, 240)
    ASSERT_EQ(rig->View()->Layer(0).Bitmap.size(), QSize(641, 481));
    H()->btnSnapToCameraCenter->click();
    ASSERT_EQ(moves.size(), 1);
    // 100 px right, 60 px up of the centre: X by -50 steps, Y by -30 steps.
    EXPECT_NEAR(moves[0].x(), 1000 - 50, 1);
    EXPECT_NEAR(moves[0].y(), 2000 - 30, 1);
    EXPECT_TRUE(rig->P()->StatusPanelVideoInfo->text().contains(QStringLiteral("X=42")));

    gScene.Hole = QPoint(320, 240);
    rig->Frame();
    H()->btnSnapToCameraCenter->click();
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves[1], carriage);
}

TEST_F(HoleDetection, TrackBarsKeepTheRadiiApartAndProfilesRoundTrip) {
    H()->tbCamSensMinR->setValue(35);
    H()->tbCamSensMaxR->setValue(5);
    EXPECT_EQ(H()->tbCamSensMinR->value(), 4);
    H()->tbCamSensMinR->setValue(100);
    EXPECT_EQ(H()->tbCamSensMaxR->value(), 101);
    EXPECT_EQ(H()->lbCamSensMaxR->text(), "101 px");

    names = QStringList{QStringLiteral("profiles"), QStringLiteral("Board A"), QStringLiteral("board a"),
                        QStringLiteral("Board B")};
    H()->BtnAddProfileCV->click();
    EXPECT_EQ(messages.takeFirst(), LangText(QStringLiteral("Invalid_profile_name")));
    H()->BtnAddProfileCV->click();
    H()->BtnAddProfileCV->click();
    EXPECT_EQ(messages.takeFirst(), LangText(QStringLiteral("Profile_already_exists")));
    H()->tbCamSensThreshold->setValue(44); // saved into "Board A" at once
    H()->BtnAddProfileCV->click();         // "Board B" with the same values
    H()->tbCamSensThreshold->setValue(77);
    H()->CBoxProfileCV->setCurrentIndex(0);
    EXPECT_EQ(H()->tbCamSensThreshold->value(), 44);

    names = QStringList{QStringLiteral("Fast")};
    T()->BtnAddProfileTrain->click();
    T()->EditSightScaleX->setText(QStringLiteral("0.123456789"));
    T()->EditSightScaleY->setText(QStringLiteral("-0.5"));

    // A fresh start reads both files back, with the selections.
    T()->EditSightScaleX->setText(QStringLiteral("0.123456789"));
    makeControllers();
    EXPECT_EQ(H()->CBoxProfileCV->currentText(), QStringLiteral("Board A"));
    EXPECT_EQ(H()->CBoxProfileCV->count(), 2);
    EXPECT_EQ(H()->tbCamSensThreshold->value(), 44);
    EXPECT_EQ(T()->CBoxProfileTrain->currentText(), QStringLiteral("Fast"));
    EXPECT_DOUBLE_EQ(map.ScaleX, 0.123456789);
    EXPECT_DOUBLE_EQ(map.ScaleY, -0.5);

    // Deleting asks first; "no" keeps the profile, "yes" removes it and selects the first left.
    confirm = false;
    H()->BtnDeleteProfileCV->click();
    EXPECT_EQ(H()->CBoxProfileCV->count(), 2);
    EXPECT_TRUE(messages.takeLast().contains(QStringLiteral("\"Board A\"?")));
    confirm = true;
    H()->BtnDeleteProfileCV->click();
    EXPECT_EQ(H()->CBoxProfileCV->count(), 1);
    EXPECT_EQ(H()->CBoxProfileCV->currentText(), QStringLiteral("Board B"));
    EXPECT_EQ(H()->tbCamSensThreshold->value(), 77);
    T()->BtnDeleteProfileTrain->click();
    makeControllers();
    EXPECT_EQ(H()->CBoxProfileCV->count(), 1);
    EXPECT_EQ(T()->CBoxProfileTrain->count(), 0);
}

TEST_F(HoleDetection, RightDragMovesByTheScalesAndTrainingMeasuresThem) {
    StartVideo(0);
    TLayeredImageView* view = rig->View();
    T()->EditSightScaleX->setText(QStringLiteral("-2.5"));
    T()->EditSightScaleY->setText(QStringLiteral("2.5"));
    carriage = {5000, 5000};
    emit view->BitmapMouseDown(Qt::RightButton, {}, QPoint(320, 240));
    EXPECT_EQ(view->MouseInteraction(), miNone);
    emit view->BitmapMouseUp(Qt::RightButton, {}, QPoint(330, 236));
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0], QPoint(4975, 4990));
    emit view->BitmapMouseDown(Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(view->MouseInteraction(), miScroll);

    // "Постоянный контроль": every tick while the button is held follows the pointer.
    T()->CheckBoxLiveTracking->setChecked(true);
    emit view->BitmapMouseDown(Qt::RightButton, {}, QPoint(320, 240));
    emit view->BitmapMouseMove(Qt::RightButton, {}, QPoint(340, 240));
    training->TimerTrainingTimer();
    emit view->BitmapMouseMove(Qt::RightButton, {}, QPoint(360, 250));
    training->TimerTrainingTimer();
    ASSERT_EQ(moves.size(), 3);
    EXPECT_EQ(moves[1], QPoint(5000 - 50, 5000));
    EXPECT_EQ(moves[2], QPoint(5000 - 100, 5000 + 25));
    emit view->BitmapMouseUp(Qt::RightButton, {}, QPoint(360, 250));
    training->TimerTrainingTimer();
    EXPECT_EQ(moves.size(), 4); // the release itself, then no more

    // A training round: scales from the carriage and pixel changes, rounded to 5 decimals.
    carriage = {1000, 2000};
    T()->CheckBoxcbEnableTraining->setChecked(true);
    emit view->BitmapMouseDown(Qt::RightButton, {}, QPoint(100, 100));
    carriage = {1300, 1900};
    emit view->BitmapMouseUp(Qt::RightButton, {}, QPoint(400, 130));
    EXPECT_FALSE(T()->CheckBoxcbEnableTraining->isChecked());
    EXPECT_DOUBLE_EQ(map.ScaleX, 1.0);
    EXPECT_DOUBLE_EQ(map.ScaleY, -3.33333);
    EXPECT_EQ(T()->EditSightScaleY->text(), TIniFile::FormatFloat(-3.33333));
    EXPECT_EQ(moves.size(), 4);
}

TEST_F(HoleDetection, Sight2DrawsTheTwoCrossesInsteadOfTheSight) {
    rig->S()->CBShowSight->setChecked(true);
    StartVideo(0);
    T()->CBUseCustomSight2->setChecked(true);
    TImageLayer& overlay = rig->View()->Layer(2);
    ASSERT_TRUE(overlay.Visible);
    // Cross 1 at (595, 34), cross 2 at (45, 446); the frame centre (the sight's crosshair) is clear.
    EXPECT_EQ(overlay.Bitmap.pixelColor(595 + 20, 34), QColor(0, 255, 0));
    EXPECT_EQ(AlphaAt(overlay, 595 + 20, 34), 150);
    EXPECT_EQ(overlay.Bitmap.pixelColor(45, 446 - 20), QColor(0, 255, 0));
    EXPECT_EQ(AlphaAt(overlay, 320, 240), 0);
    T()->CBUseCustomSight2->setChecked(false);
    EXPECT_GT(AlphaAt(overlay, 320, 240), 0); // the sight is back
}

} // namespace
