/*
 * Measures how many carriage steps a camera pixel is worth and uses that to drive the carriage
 * from right-button drags. Mouse pixels of the shown frame go through toCamera into the camera's
 * own axes and are kept in the shared map FMap, whose result GoToResult passes on. A training
 * round is a ticked box, a right press and a release, in that order; outside a round the release
 * moves the carriage, and the timer can do so during the drag. New scales go through the two
 * edits, whose handlers copy them to the map and save them in the selected profile.
 */
#include "camera/TTrainingController.h"

#include "camera/ProfileCombo.h"
#include "camera/SightOverlay.h"
#include "camera/TCameraController.h"
#include "camera/TTrainingPage.h"
#include "camera/VisionRules.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"
#include "shell/Messenger.h"
#include "ui/LayeredImageView.h"
#include "ui_TTrainingPage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <cmath>

namespace qor {

namespace {
const QColor kCrossColour(0x00, 0xFF, 0x00);
constexpr int kCrossAlpha = 150;
// Reach from the centre in layer pixels, so a cross spans 30 to each side.
constexpr int kCrossArm = 30;
} // namespace

TTrainingController::TTrainingController(TTrainingPage* page, TCameraController* camera,
                                         QTimer* timerTraining, TCameraMachineMap& map, QString profileFile,
                                         QObject* parent)
    : QObject(parent), FPage(page), FCamera(camera), FTimer(timerTraining), FMap(map),
      FProfiles(std::move(profileFile), TProfileFileLayout::Training(), &IsValidCVProfileName) {
    Ui::TTrainingPage* f = page->Form();
    FTraining = f->CheckBoxcbEnableTraining;
    FLiveTracking = f->CheckBoxLiveTracking;
    FSight2 = f->CBUseCustomSight2;
    FScaleX = f->EditSightScaleX;
    FScaleY = f->EditSightScaleY;
    FProfileBox = f->CBoxProfileTrain;
    // The hooks look up FMessenger when they are called, so SetMessenger may come after
    // construction; until then both questions are answered with false.
    FProfileCombo = std::make_unique<TProfileCombo>(
        FProfiles, FProfileBox, QStringLiteral("Adding_train_profile"),
        TProfileCombo::THooks{[this](const QString& name) { LoadTrainProfileSettings(name); },
                              [this](const QString& name) { SaveTrainProfileSettings(name); },
                              [this](const QString& caption, QString& name) {
                                  return FMessenger && FMessenger->AskProfileName(caption, name);
                              },
                              [this](const QString& text, bool confirmation) {
                                  return FMessenger && FMessenger->ShowMessage(text, confirmation);
                              }});
    // Seeds the map from the text the form starts with; the change signals are connected only
    // further down.
    EditSightScaleXChange();
    EditSightScaleYChange();

    connect(camera, &TCameraController::FrameOriented, this, &TTrainingController::pinScaleAxes);
    TLayeredImageView* view = camera->View();
    connect(view, &TLayeredImageView::BitmapMouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { IEVCameraMouseDown(b, p); });
    connect(view, &TLayeredImageView::BitmapMouseMove, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint p) { IEVCameraMouseMove(p); });
    connect(view, &TLayeredImageView::BitmapMouseUp, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { IEVCameraMouseUp(b, p); });
    connect(FTraining, &QAbstractButton::toggled, this, &TTrainingController::CheckBoxcbEnableTrainingClick);
    connect(FScaleX, &QLineEdit::textChanged, this, &TTrainingController::EditSightScaleXChange);
    connect(FScaleY, &QLineEdit::textChanged, this, &TTrainingController::EditSightScaleYChange);
    // The sight is redrawn before the signal goes out, so listeners find the layer already
    // switched.
    connect(FSight2, &QAbstractButton::toggled, this, [this](bool on) {
        FCamera->RefreshDynamicSight(); // the crosses, or the sight again
        emit Sight2Toggled(on);
    });
    connect(FProfileBox, &QComboBox::currentIndexChanged, this, &TTrainingController::CBoxProfileTrainChange);
    connect(f->BtnAddProfileTrain, &QAbstractButton::clicked, this,
            &TTrainingController::BtnAddProfileTrainClick);
    connect(f->BtnDeleteProfileTrain, &QAbstractButton::clicked, this,
            &TTrainingController::BtnDeleteProfileTrainClick);
    // The timer may be null; this class sets its pace and listens, but does not start it.
    if (FTimer) {
        FTimer->setInterval(100);
        connect(FTimer, &QTimer::timeout, this, &TTrainingController::TimerTrainingTimer);
    }
}

bool TTrainingController::Sight2() const {
    return FSight2->isChecked();
}

// With the hook unset the position reads as 0, 0.
QPoint TTrainingController::carriage() const {
    return CarriagePosition ? CarriagePosition() : QPoint();
}

// Pixels of the shown frame in the camera's own axes, where the scales hold.
QPoint TTrainingController::toCamera(QPoint shown) const {
    TLayeredImageView* view = FCamera->View();
    const QImage& frame = view->Layer(0).Bitmap;
    return FCamera->Orientation().ToCamera(shown, frame.size());
}

void TTrainingController::pinScaleAxes(const TViewOrientation& shown) {
    // Runs for oriented frames and for profile loads; a false answer ends it here, so neither the
    // log nor the profile is written again.
    if (!FMap.PinScaleAxes(shown))
        return;
    // Once: the profile then says which view its scales hold in, and turning or mirroring the view
    // afterwards keeps them driving the carriage the same way.
    const QString name = FProfiles.List().CurrentName();
    LogInfo(QStringLiteral("settings_train.ini: the scales of profile \"%1\" hold in the view shown "
                           "(mirrors %2 %3, rotation %4)")
                .arg(name)
                .arg(shown.MirrorH ? 1 : 0)
                .arg(shown.MirrorV ? 1 : 0)
                .arg(shown.Rotation));
    // With no profile selected the axes are kept in the map alone.
    if (FProfiles.List().HasCurrent())
        SaveTrainProfileSettings(name);
}

// Offline, or with no GoTo hook, the move is dropped rather than queued; the computed target
// merely stays in the map.
void TTrainingController::GoToResult() {
    if (!(FEvents && FEvents->Online()) || !GoTo)
        return;
    GoTo(FMap.ResultMachine.x(), FMap.ResultMachine.y());
}

// ---- training and dragging ----

void TTrainingController::CheckBoxcbEnableTrainingClick(bool on) {
    // Machine point A is taken when the box is ticked, not at the press. The carriage has to move
    // between ticking and the release, or points A and B coincide.
    if (on)
        FMap.MachineA = carriage();
}

void TTrainingController::IEVCameraMouseDown(Qt::MouseButton button, QPoint pixel) {
    // While the dataset is being marked, a right press changes nothing here: no drag begins and
    // the view keeps its mouse mode.
    if (button == Qt::RightButton && DatasetMarking && DatasetMarking())
        return;
    TLayeredImageView* view = FCamera->View();
    // Only the left button scrolls, so the picture stays still under a right-button drag.
    view->SetMouseInteraction(button == Qt::LeftButton ? miScroll : miNone);
    // Any press rewrites the flag: a left press in the middle of a right drag ends that drag, and
    // the right release after it does nothing.
    FRightDragActive = button == Qt::RightButton;
    if (!FRightDragActive)
        return;
    RaiseMotionRequest();
    // No explicit grab: the press already routes the release to the view's viewport wherever the
    // pointer goes, and a grab of the scroll view itself would swallow that release for good.
    FPointerPixel = pixel;
    if (FTraining->isChecked()) {
        FMap.CameraA = toCamera(pixel);
    } else {
        // Fixed once per drag. Timer ticks and the release change only the target pixel, so a
        // carriage already moving does not shift the reference.
        FMap.RefPixel = toCamera(pixel);
        FMap.RefMachine = carriage();
    }
}

// Only remembers the pointer; the timer turns it into moves, so a fast mouse does not send one
// command per event.
void TTrainingController::IEVCameraMouseMove(QPoint pixel) {
    if (FRightDragActive)
        FPointerPixel = pixel;
}

void TTrainingController::IEVCameraMouseUp(Qt::MouseButton button, QPoint pixel) {
    if (button != Qt::RightButton || (DatasetMarking && DatasetMarking()))
        return;
    // Read before it is cleared, because the code below must know whether this release ends a
    // drag.
    const bool dragged = FRightDragActive;
    FRightDragActive = false;
    FPointerPixel = pixel;
    if (!dragged)
        return; // the button went down elsewhere
    if (FTraining->isChecked()) {
        // The release supplies point B of both machine and camera, which completes the four points
        // that ComputeScales works from.
        FMap.MachineB = carriage();
        FMap.CameraB = toCamera(pixel);
        FMap.ComputeScales();
        StoreTrainedScales(FMap.ScaleX, FMap.ScaleY);
        // Ends the round, so the next right drag moves the carriage; the click handler ignores
        // unticking and leaves point A alone.
        FTraining->setChecked(false);
        // Comes after the scales are stored, so the window shows the rounded values now in the
        // map.
        showResult();
    } else {
        FMap.TargetPixel = toCamera(pixel);
        FMap.MapPixelToMachine(FCamera->Orientation());
        GoToResult();
    }
}

// The scales are taken by value on purpose: the edit handlers overwrite the map's fields while
// this runs.
void TTrainingController::StoreTrainedScales(double scaleX, double scaleY) {
    // Set before the edits change, because their handlers save the axes together with the scales
    // and would otherwise write the old axes.
    FMap.ScaleAxes = {}; // measured in the camera's own axes
    FMap.ScaleAxesPending = false;
    // The edits take the scales rounded to 5 decimals; their handlers copy them into the map and save
    // them into the selected profile.
    const double x = std::round(scaleX * 1e5) / 1e5, y = std::round(scaleY * 1e5) / 1e5;
    FScaleX->setText(TIniFile::FormatFloat(x));
    FScaleY->setText(TIniFile::FormatFloat(y));
    // Qt sends no textChanged when the new text equals the old one, so the map is also set
    // directly; otherwise it could keep the unrounded scale.
    FMap.ScaleX = x;
    FMap.ScaleY = y;
}

// Whether the keys exist is asked of the profile, since a missing one also reads as a plausible
// 1.0. Non-zero is asked of the map, since the edits accept 0.
bool TTrainingController::HasTrainedScale() {
    if (!FProfiles.List().HasCurrent())
        return false;
    const QString name = FProfiles.List().CurrentName();
    return FProfiles.Ini().ValueExists(name, QStringLiteral("ScaleX")) &&
           FProfiles.Ini().ValueExists(name, QStringLiteral("ScaleY")) && FMap.ScaleX != 0 &&
           FMap.ScaleY != 0;
}

void TTrainingController::showResult() {
    IMessenger* f3 = FMessenger;
    if (!f3)
        return;
    f3->OpenMessageWindow();
    f3->PrintLine(LangText(QStringLiteral("Training_completed")));
    f3->PrintLine(LangFormat(QStringLiteral("X_scale_f"), {FMap.ScaleX}));
    f3->PrintLine(LangFormat(QStringLiteral("Y_scale_f"), {FMap.ScaleY}));
    f3->PrintLine(LangFormat(QStringLiteral("Camera_A_X_d_Y_d"), {FMap.CameraA.x(), FMap.CameraA.y()}));
    f3->PrintLine(LangFormat(QStringLiteral("Camera_B_X_d_Y_d"), {FMap.CameraB.x(), FMap.CameraB.y()}));
    f3->PrintLine(LangFormat(QStringLiteral("Machine_A_X_d_Y_d"), {FMap.MachineA.x(), FMap.MachineA.y()}));
    f3->PrintLine(LangFormat(QStringLiteral("Machine_B_X_d_Y_d"), {FMap.MachineB.x(), FMap.MachineB.y()}));
    f3->CloseEnabled(true);
}

// Runs for typing, for a profile load and for a finished training round alike; text that parses to
// infinity or NaN is refused like half-typed text.
void TTrainingController::EditSightScaleXChange() {
    double v = 0;
    if (!TIniFile::ParseFloat(FScaleX->text().trimmed(), v) || !std::isfinite(v))
        return; // half-typed text leaves the map as it was
    FMap.ScaleX = v;
    // A load sets this edit while the map still holds the previous profile's Y scale; saving at
    // that moment would write a mix of two profiles.
    if (!FTrainProfileLoading && FProfiles.List().HasCurrent())
        SaveTrainProfileSettings(FProfiles.List().CurrentName());
}

void TTrainingController::EditSightScaleYChange() {
    double v = 0;
    if (!TIniFile::ParseFloat(FScaleY->text().trimmed(), v) || !std::isfinite(v))
        return;
    FMap.ScaleY = v;
    // A load sets this edit second and the flag is still up then, so what was just read is not
    // written back.
    if (!FTrainProfileLoading && FProfiles.List().HasCurrent())
        SaveTrainProfileSettings(FProfiles.List().CurrentName());
}

void TTrainingController::TimerTrainingTimer() {
    // Left out during a training round, where the drag is a measurement and must not move the
    // carriage.
    if (!FTraining->isChecked() && FRightDragActive && FLiveTracking->isChecked()) {
        // Uses the last remembered pixel, so a pointer held still repeats the same target on each
        // tick.
        FMap.TargetPixel = toCamera(FPointerPixel);
        FMap.MapPixelToMachine(FCamera->Orientation());
        if (FEvents && FEvents->Online()) {
            GoToResult();
            RaiseMotionRequest();
        }
    }
    // Reported on each tick, whether or not a drag is active or the motion flag is up.
    if (OnCarriageMove) {
        const QPoint c = carriage();
        OnCarriageMove(c.x(), c.y());
    }
}

// ---- the training crosses ----

bool TTrainingController::DrawTrainLayer() {
    if (!FSight2->isChecked())
        return false;
    TLayeredImageView* view = FCamera->View();
    if (view->LayersCount() < 3 || !FCamera->VideoRunning())
        return true;
    TImageLayer& layer = view->Layer(2);
    const int w = layer.Width(), h = layer.Height();
    // An image of zero size cannot be painted on, so an empty layer still gets one pixel.
    QImage img(qMax(1, w), qMax(1, h), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // Source mode replaces pixels instead of blending them, so the alpha stays 150 where the two
    // lines of a cross overlap.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::Antialiasing, false);
    QColor cross = kCrossColour;
    cross.setAlpha(kCrossAlpha);
    p.setPen(QPen(cross, 3));
    // Upper right and lower left: on a 640 by 480 layer the centres are 595, 34 and 45, 446.
    const QPoint c1(RoundEven(0.93 * w), RoundEven(0.07 * h));
    const QPoint c2(RoundEven(0.07 * w), RoundEven(0.93 * h));
    for (const QPoint& c : {c1, c2}) {
        p.drawLine(c.x() - kCrossArm, c.y(), c.x() + kCrossArm, c.y());
        p.drawLine(c.x(), c.y() - kCrossArm, c.x(), c.y() + kCrossArm);
    }
    QFont font(QStringLiteral("Tahoma"));
    font.setBold(true);
    // 6 % of the height, for example 29 pixels at 480; the minimum of 1 is there because Qt
    // rejects a pixel size of 0.
    font.setPixelSize(qMax(1, RoundEven(0.06 * h)));
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(QColor(0xFF, 0x00, 0x00));
    const int fh = font.pixelSize();
    const QString l1 = LangText(QStringLiteral("Pos_Name_1")), l2 = LangText(QStringLiteral("Pos_Name_2"));
    const int w1 = p.fontMetrics().horizontalAdvance(l1);
    // The first label ends 10 pixels left of its centre and starts 35 below it, just under the arm
    // of 30.
    p.drawText(QRect(c1.x() - 10 - w1, c1.y() + 35, w1, fh * 2), Qt::AlignRight | Qt::AlignTop, l1);
    // The second label sits above its cross: at height 480 its top is 446 - 59 = 387, and 29
    // pixels of text reach 416, where the arm begins.
    p.drawText(QRect(c2.x() + 10, c2.y() - (fh + 30), p.fontMetrics().horizontalAdvance(l2) + 1, fh * 2),
               Qt::AlignLeft | Qt::AlignTop, l2);
    // The painter has to finish before the image is handed on.
    p.end();
    layer.Visible = true;
    SetOverlayLayer(layer, img);
    view->Update();
    return true;
}

// ---- profiles ----

void TTrainingController::SaveTrainProfileSettings(const QString& name) {
    WriteTrainProfile(FProfiles.Ini(), name,
                      {FMap.ScaleX, FMap.ScaleY, FMap.ScaleAxes, FMap.ScaleAxesPending});
    FProfiles.Update();
}

void TTrainingController::LoadTrainProfileSettings(const QString& name) {
    QStringList problems;
    const TTrainScales s = ReadTrainProfile(FProfiles.Ini(), name, &problems);
    for (const QString& problem : problems)
        LogWarning(QStringLiteral("settings_train.ini: ") + problem);
    // The handlers still run and copy the scales into the map; the flag only stops them from
    // saving.
    FTrainProfileLoading = true;
    FMap.ScaleAxes = s.Axes;
    FMap.ScaleAxesPending = s.AxesPending;
    FScaleX->setText(TIniFile::FormatFloat(s.ScaleX));
    FScaleY->setText(TIniFile::FormatFloat(s.ScaleY));
    FTrainProfileLoading = false;
    // With video running the view is known now.
    if (FCamera->VideoRunning())
        pinScaleAxes(FCamera->Orientation());
}

// Defaulted here, where TProfileCombo is a complete type; the header only declares it.
TTrainingController::~TTrainingController() = default;

// This and the handlers below leave the list work to FProfileCombo, which loads and saves through
// the hooks given in the constructor.
void TTrainingController::LoadTrainProfileList() {
    FProfileCombo->LoadList();
}

void TTrainingController::CBoxProfileTrainChange(int index) {
    FProfileCombo->Select(index);
}

void TTrainingController::BtnAddProfileTrainClick() {
    FProfileCombo->Add();
}

void TTrainingController::BtnDeleteProfileTrainClick() {
    FProfileCombo->Delete();
}

} // namespace qor
