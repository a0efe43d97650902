/*
 * Finds drilled holes in the camera picture, either once to move the carriage onto a hole, or
 * repeatedly with the neural detector to mark the hits on the overlay. The timer calls
 * chkCVUseNeuralClick, which copies the current frame and starts a worker; the worker queues its
 * result to searchDone, which stores it for DrawDetections. The sliders, the method page and the
 * model path form one parameter set that a vision profile loads and saves. FProfileLoading holds
 * back saving and model loading while a profile is being read.
 */
#include "camera/THoleDetectionController.h"

#include "camera/ProfileCombo.h"
#include "camera/TCameraController.h"
#include "camera/THoleDetectionPage.h"
#include "shell/FileDialogFilter.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"
#include "shell/Messenger.h"
#include "shell/ProgramDir.h"
#include "ui/LayeredImageView.h"
#include "ui_THoleDetectionPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <exception>

namespace qor {

namespace {
const QColor kBoxColour(0x00, 0xFF, 0x00); // lime
const QColor kTextColour(0xFF, 0x00, 0x00);

// The hourglass for the length of a scope.
struct TWaitCursor {
    // Qt stacks override cursors, so each set must be paired with a restore; the destructor gives
    // it on early returns too.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};
} // namespace

THoleDetectionController::THoleDetectionController(THoleDetectionPage* page, TCameraController* camera,
                                                   QTimer* timerHoleAI, QLabel* videoInfo,
                                                   TCameraMachineMap& map, QString profileFile,
                                                   QObject* parent)
    : QObject(parent), FPage(page), FCamera(camera), FTimer(timerHoleAI), FVideoInfo(videoInfo), FMap(map),
      FProfiles(std::move(profileFile), TProfileFileLayout::Vision(), &IsValidCVProfileName) {
    Ui::THoleDetectionPage* f = page->Form();
    FBlur = f->tbCamSensBlur;
    FThreshold = f->tbCamSensThreshold;
    FMinR = f->tbCamSensMinR;
    FMaxR = f->tbCamSensMaxR;
    FNeuralThreshold = f->tbCVNeuralThreshold;
    FNeuralPath = f->edtCVNeuralPath;
    FMethod = f->pcCVMethod;
    FUseNeural = f->chkCVUseNeural;
    FNeuralStatus = f->spSkinStatusPanel3;
    FProfileBox = f->CBoxProfileCV;
    // FMessenger is looked up at call time, so it may be set after construction; without one both
    // questions answer false.
    FProfileCombo = std::make_unique<TProfileCombo>(
        FProfiles, FProfileBox, QStringLiteral("Adding_vision_profile"),
        TProfileCombo::THooks{[this](const QString& name) { LoadCVProfileSettings(name); },
                              [this](const QString& name) { SaveCVProfileSettings(name); },
                              [this](const QString& caption, QString& name) {
                                  return FMessenger && FMessenger->AskProfileName(caption, name);
                              },
                              [this](const QString& text, bool confirmation) {
                                  return FMessenger && FMessenger->ShowMessage(text, confirmation);
                              }});

    // The values of a fresh settings file.
    TCVParams start;
    start.Blur = 3;
    start.Threshold = 15;
    start.MinRadius = 35;
    start.MaxRadius = 164;
    start.Method = int(TCVMethod::cmHough);
    // The start values go in before the signals are connected, so they are not saved to a profile.
    showParams(start);
    FNeuralPath->setText(start.NeuralPath);

    for (QSlider* s : {FBlur, FThreshold, FMinR, FMaxR, FNeuralThreshold})
        connect(s, &QSlider::valueChanged, this, [this, s] { CamSensChange(s); });
    connect(FMethod, &QTabWidget::currentChanged, this, [this] {
        CamSensChange(FMethod);
        ShowModelState(); // the neural page says at once whether its model and engine work
    });
    connect(FNeuralPath, &QLineEdit::textChanged, this, &THoleDetectionController::edtCVNeuralPathChange);
    connect(FUseNeural, &QAbstractButton::toggled, this, &THoleDetectionController::chkCVUseNeuralClick);
    connect(f->btnSnapToCameraCenter, &QAbstractButton::clicked, this,
            &THoleDetectionController::btnSnapToCameraCenterClick);
    connect(f->btnBrowseModel, &QAbstractButton::clicked, this,
            &THoleDetectionController::btnBrowseModelClick);
    connect(FProfileBox, &QComboBox::currentIndexChanged, this,
            &THoleDetectionController::CBoxProfileCVChange);
    connect(f->BtnAddProfileCV, &QAbstractButton::clicked, this,
            &THoleDetectionController::BtnAddProfileCVClick);
    connect(f->BtnDeleteProfileCV, &QAbstractButton::clicked, this,
            &THoleDetectionController::BtnDeleteProfileCVClick);
    FPage->installEventFilter(this);
    if (FTimer) {
        FTimer->setInterval(1000);
        // The timer and the check box share one handler, which starts, continues or stops the
        // search by the state of the box.
        connect(FTimer, &QTimer::timeout, this, &THoleDetectionController::chkCVUseNeuralClick);
    }
}

bool THoleDetectionController::eventFilter(QObject* watched, QEvent* event) {
    // Checks the model again each time the page opens, so a file that came or went meanwhile is
    // noticed.
    if (watched == FPage && event->type() == QEvent::Show)
        ShowModelState();
    return QObject::eventFilter(watched, event);
}

THoleDetectionController::~THoleDetectionController() {
    if (FTimer)
        FTimer->stop();
    if (FWorker)
        FWorker->wait(); // its result is dropped with this object
}

TCVParams THoleDetectionController::Params() const {
    TCVParams p;
    p.Blur = FBlur->value();
    p.Threshold = FThreshold->value();
    p.MinRadius = FMinR->value();
    p.MaxRadius = FMaxR->value();
    p.NeuralThreshold = FNeuralThreshold->value();
    p.NeuralPath = FNeuralPath->text();
    p.Method = FMethod->currentIndex();
    return p;
}

// Fills the controls with their signals blocked, so that no slider applies the radius rule or
// saves a half-filled set. The labels normally follow those signals and are therefore renewed at
// the end. The model path is not shown here; callers set it themselves.
void THoleDetectionController::showParams(const TCVParams& p) {
    const std::pair<QSlider*, int> values[] = {{FBlur, p.Blur},
                                               {FThreshold, p.Threshold},
                                               {FMaxR, p.MaxRadius},
                                               {FMinR, p.MinRadius},
                                               {FNeuralThreshold, p.NeuralThreshold}};
    for (const auto& [slider, value] : values) {
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    {
        const QSignalBlocker block(FMethod);
        FMethod->setCurrentIndex(p.Method);
    }
    showLabels();
}

void THoleDetectionController::showLabels() {
    Ui::THoleDetectionPage* f = FPage->Form();
    // Read back from the controls, so the labels show what the sliders accepted after clamping to
    // their ranges.
    const TCVLabels l = CVLabels(Params());
    f->lbCamSensBlur->setText(l.Blur);
    f->lbCamSensThreshold->setText(l.Threshold);
    f->lbCamSensMinR->setText(l.MinRadius);
    f->lbCamSensMaxR->setText(l.MaxRadius);
    f->lbCVNeuralThreshold->setText(l.NeuralThreshold);
}

// ---- one-shot centring ----

void THoleDetectionController::btnSnapToCameraCenterClick() {
    // Searches the current layer's frame by the chosen method, turns the hole's pixel position
    // into a carriage target and moves there. The result is a carriage move, so nothing is
    // searched without the event service or a connection.
    if (!(FEvents && FEvents->Online()))
        return;
    TLayeredImageView* view = FCamera->View();
    if (view->LayersCount() < 1)
        return;
    const QImage frame = view->Layer(view->LayersCurrent()).Bitmap;
    if (frame.isNull())
        return;
    const QPoint centre = FrameCentre(frame.width(), frame.height());
    if (centre.x() < 1 || centre.y() < 1)
        return;
    const TWaitCursor wait;
    const TCVParams p = Params();
    QPointF hole;
    QString text;
    // A search that finds nothing says so: an earlier result must not stay in the status.
    auto notFound = [this](const QString& message) {
        if (FVideoInfo)
            FVideoInfo->setText(message);
    };
    if (p.Method == int(TCVMethod::cmHough)) {
        QPoint h;
        if (!HoughFindHole(frame, {BlurKernel(p.Blur), p.Threshold, p.MinRadius, p.MaxRadius}, h))
            return notFound(LangText(QStringLiteral("Hough_hole_not_found")));
        hole = h;
        text = LangFormat(QStringLiteral("Hough_hole_found"), {double(h.x()), double(h.y())});
    } else {
        TNeuralHit hit;
        // The slider counts in per cent and the detector takes a fraction: 45 becomes 0.45, and
        // the message below multiplies it back.
        const double threshold = p.NeuralThreshold / 100.0;
        // The message carries the neural status along, since a missing or unready model may be why
        // nothing was found.
        if (!NeuralFindHole(Ocelle, frame, threshold, hit))
            return notFound(LangFormat(QStringLiteral("AI_hole_not_found_s"), {FNeuralStatus->text()}));
        hole = QPointF(hit.X, hit.Y);
        text =
            LangFormat(QStringLiteral("AI_hole_found"), {hit.X, hit.Y, hit.Conf * 100.0, threshold * 100.0});
    }
    // Without the hook the carriage counts as standing at 0, 0.
    const QPoint carriage = CarriagePosition ? CarriagePosition() : QPoint();
    const QPoint target = HoleCentringTarget(FMap, frame.size(), hole, carriage, FCamera->Orientation());
    if (GoTo)
        GoTo(target.x(), target.y());
    if (FVideoInfo)
        FVideoInfo->setText(text);
    emit Centred(target);
}

// ---- periodic neural search ----

void THoleDetectionController::chkCVUseNeuralClick() {
    // With the training crosses on, everything stays as it is; Sight2Changed stops and restarts
    // the timer.
    if (Sight2Checked && Sight2Checked())
        return;
    if (!FUseNeural->isChecked()) {
        if (FTimer)
            FTimer->stop();
        FFoundCount = 0;
        // A search may still be running here. The isRunning test below keeps a second one from
        // starting beside it, and DetectionsShown hides a late result while the box is clear.
        FHoleAIBusy = false;
        FCamera->RefreshDynamicSight();
        return;
    }
    // The code goes on after starting the timer, so ticking the box searches at once and not only
    // after the first interval.
    if (FTimer && !FTimer->isActive())
        FTimer->start();
    // One search at a time, also when the box was unchecked and checked again during a search.
    if (FHoleAIBusy || (FWorker && FWorker->isRunning()))
        return;
    TLayeredImageView* view = FCamera->View();
    // Without video the timer runs on, and a later tick begins the search once there is a picture.
    if (view->LayersCount() < 1 || !FCamera->VideoRunning())
        return;
    const QImage& frame = view->Layer(view->LayersCurrent()).Bitmap;
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    FHoleAIBusy = true;
    try {
        // The worker gets its own copy of the frame, since the view can take a new one during the
        // search. The shared pointer lets the worker release the pixels itself.
        auto copy = std::make_shared<TBottomUpFrame>(BottomUp(frame));
        if (copy->Rows.isNull()) {
            FHoleAIBusy = false;
            return;
        }
        const double threshold = FNeuralThreshold->value() / 100.0;
        // Copied, like the threshold, so that the worker reads no members or widgets belonging to
        // the GUI thread.
        const TOcelleApi api = Ocelle;
        QPointer<THoleDetectionController> self(this);
        QThread* worker = QThread::create([self, api, copy, threshold] {
            std::vector<THoleDetection> found;
            QString error;
            // An exception leaving the thread's function would end the program. It becomes an
            // error text instead, and searchDone still runs and releases the busy flag.
            try {
                found = NeuralFindAll(api, *copy, threshold);
            } catch (const std::exception& e) {
                error = QString::fromLocal8Bit(e.what());
            } catch (...) {
                error = QStringLiteral("unknown error");
            }
            copy->Rows = QImage(); // the copy goes here, on the worker
            // The call is queued, so searchDone runs in this object's thread between other events
            // and can touch the overlay without locks.
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, found = std::move(found), error]() mutable {
                        if (self)
                            self->searchDone(std::move(found), error);
                    },
                    Qt::QueuedConnection);
        });
        // The thread object is deleted after it ends; FWorker, a QPointer, then turns null by
        // itself, so later tests of it stay valid.
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        FWorker = worker;
        worker->start();
    } catch (const std::exception& e) {
        // No searchDone will follow from here, so the flag must be released by hand or every later
        // tick would return early.
        FHoleAIBusy = false;
        LogError(QStringLiteral("hole search: ") + QString::fromLocal8Bit(e.what()));
    }
}

void THoleDetectionController::searchDone(std::vector<THoleDetection> found, const QString& error) {
    // The busy flag is released whatever happened, so a failed search never stops the later ones.
    FHoleAIBusy = false;
    ++FSearchesEnded;
    // A failed search leaves the count and the detections as they were, so the boxes of the last
    // good search remain.
    if (!error.isEmpty()) {
        LogError(QStringLiteral("hole search failed: ") + error);
        emit SearchEnded(false);
        return;
    }
    // Just the first FFoundCount entries of the fixed array are current; entries behind them may
    // be left from an earlier, longer result.
    FFoundCount = int(found.size());
    std::copy(found.begin(), found.end(), FDetections.begin());
    if (!(Sight2Checked && Sight2Checked()))
        FCamera->RefreshDynamicSight();
    emit SearchEnded(true);
}

bool THoleDetectionController::DetectionsShown() const {
    return FUseNeural->isChecked() && FFoundCount > 0;
}

void THoleDetectionController::DrawDetections(QPainter& painter, QSize size) const {
    if (!DetectionsShown())
        return;
    // The boxes and their labels share the sight's opacity, so they fade together with it.
    const int opacity = FCamera->Sight().Clamped().Opacity;
    QColor box = kBoxColour, text = kTextColour;
    box.setAlpha(opacity);
    text.setAlpha(opacity);
    QFont font = painter.font();
    font.setPointSize(9);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    painter.save();
    painter.setFont(font);
    const int textHeight = QFontMetrics(font).boundingRect(QStringLiteral("0")).height();
    for (int i = 0; i < FFoundCount; ++i) {
        const THoleDetection& d = FDetections[size_t(i)];
        const TBoxEdges e = DetectionBoxEdges(d.X, d.Y, d.W, d.H, size.height());
        painter.setPen(QPen(box, 2));
        painter.setBrush(Qt::NoBrush);
        // A QRect made from two points includes both corners.
        painter.drawRect(QRect(QPoint(e.Left, e.Top), QPoint(e.Right, e.Bottom)));
        // Conf is a fraction: 0.87 is shown as 87%.
        const QString label = QString::asprintf("%.0f%%", double(d.Conf) * 100.0);
        // The label goes 2 pixels above the box if it fits. With a text height of 14 and a top
        // edge of 10, y is -6, so it moves to 2 pixels below the bottom edge.
        int y = e.Top - textHeight - 2;
        if (y < 0)
            y = e.Bottom + 2;
        QRect bg = QFontMetrics(font).boundingRect(label);
        bg.moveTopLeft(QPoint(e.Left, y));
        painter.fillRect(bg, box);
        painter.setPen(text);
        painter.drawText(bg, Qt::AlignLeft | Qt::AlignTop, label);
    }
    painter.restore();
}

void THoleDetectionController::Sight2Changed(bool on) {
    // Touches the timer alone: a search already running still ends in searchDone, which keeps its
    // result without refreshing the sight. After switching off, the next search comes a full
    // interval later.
    if (!FTimer)
        return;
    if (on)
        FTimer->stop();
    else if (FUseNeural->isChecked())
        FTimer->start();
}

// ---- parameters ----

void THoleDetectionController::CamSensChange(QObject* sender) {
    // Common end of a parameter change: applies the radius rule, renews the labels and saves the
    // whole set. The sender matters for the radius rule alone, so LoadCVProfileSettings can pass
    // FThreshold just to run the rest.
    int minR = FMinR->value(), maxR = FMaxR->value();
    if (sender == FMinR || sender == FMaxR) {
        ApplyRadiusRule(minR, maxR, sender == FMinR ? TRadiusMoved::rmMin : TRadiusMoved::rmMax);
        // Setting a radius would otherwise call this handler again with that slider as the sender.
        const QSignalBlocker b1(FMinR), b2(FMaxR);
        FMaxR->setValue(maxR);
        FMinR->setValue(minR);
    }
    showLabels();
    if (FProfileLoading)
        return;
    // Without a selected profile the values live in the controls alone.
    if (FProfiles.List().HasCurrent())
        SaveCVProfileSettings(FProfiles.List().CurrentName());
}

QString THoleDetectionController::modelPath() const {
    const QString text = FNeuralPath->text().trimmed();
    // fromNativeSeparators converts backslashes on Windows only, while btnBrowseModelClick stores
    // relative paths with them on any platform. So models\a.onnx is turned into models/a.onnx by
    // hand first.
    const QString path =
        QDir::fromNativeSeparators(QString(text).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (QDir::isAbsolutePath(path))
        return path;
    // A relative name is the program folder's file; an installed program also looks at the model that
    // ships with the package.
    const QString own = QDir(ProgramDir()).filePath(path);
    const QString shipped = InstalledDataDir();
    if (!QFileInfo::exists(own) && !shipped.isEmpty() && QFileInfo::exists(QDir(shipped).filePath(path)))
        return QDir(shipped).filePath(path);
    // Also returned when neither file exists, so the message about a missing file names the
    // program folder's path.
    return own;
}

void THoleDetectionController::edtCVNeuralPathChange() {
    // On the other method page a path change waits: switching to the neural page saves all values
    // and loads the model.
    if (FMethod->currentIndex() != int(TCVMethod::cmNeural) || FProfileLoading)
        return;
    ShowModelState();
    CamSensChange(FNeuralPath);
}

void THoleDetectionController::ShowModelState() {
    if (FMethod->currentIndex() != int(TCVMethod::cmNeural) || FProfileLoading)
        return;
    const QString path = modelPath();
    // An empty field would lead modelPath to a folder, so it is tested apart; isFile turns folders
    // away as well.
    if (!FNeuralPath->text().trimmed().isEmpty() && QFileInfo(path).isFile()) {
        FNeuralStatus->setText(LangText(QStringLiteral("LoadingAI")));
        // setText alone would show the text after returning to the event loop, which the load
        // below holds up; repaint draws it now.
        FNeuralStatus->repaint();
        const QString state = NeuralLoadModel(Ocelle, QDir::toNativeSeparators(path));
        FNeuralStatus->setText(state);
        // Readiness is read from the wording of the returned text, so this test must change
        // together with the engine's message.
        FModelLoaded =
            state.startsWith(QStringLiteral("Model ")) && state.endsWith(QStringLiteral(", ready."));
    } else {
        FModelLoaded = false;
        FNeuralStatus->setText(
            FNeuralPath->text().trimmed().isEmpty()
                ? LangText(QStringLiteral("FileNotFound"))
                : LangFormat(QStringLiteral("Model_file_not_found_s"), {QDir::toNativeSeparators(path)}));
    }
}

void THoleDetectionController::btnBrowseModelClick() {
    // Without a current profile there is nowhere to save the choice, so the dialog does not open.
    if (!FProfiles.List().HasCurrent())
        return;
    const QString file =
        QFileDialog::getOpenFileName(FPage->window(), QString(), QFileInfo(modelPath()).absolutePath(),
                                     DialogFilter(QStringLiteral("ONNX Model|*.onnx|All Files (*.*)|*.*")));
    if (file.isEmpty())
        return;
    // A model below the program folder is kept as a relative path, so the profile still fits when
    // the folder moves. With /opt/app as the folder, /opt/app/models/a.onnx becomes models\a.onnx.
    // The closing slash keeps /opt/app2 from matching.
    const QString dir = QDir(ProgramDir()).absolutePath() + QLatin1Char('/');
    const QString chosen =
        file.startsWith(dir, Qt::CaseInsensitive)
            ? QDir::toNativeSeparators(file.mid(dir.size())).replace(QLatin1Char('/'), QLatin1Char('\\'))
            : QDir::toNativeSeparators(file);
    // setText with an unchanged text sends no signal, so the handler is called directly; choosing
    // the same file again reloads the model.
    if (FNeuralPath->text() == chosen)
        edtCVNeuralPathChange();
    else
        FNeuralPath->setText(chosen); // runs the change handler
}

// ---- profiles ----

void THoleDetectionController::SaveCVProfileSettings(const QString& name) {
    WriteCVProfile(FProfiles.Ini(), name, Params());
    FProfiles.Update();
}

void THoleDetectionController::LoadCVProfileSettings(const QString& name) {
    FProfileLoading = true;
    QStringList problems;
    TCVParams p = ReadCVProfile(FProfiles.Ini(), name, &problems);
    // Problems are logged and do not stop the load: the values that ReadCVProfile returned are
    // used anyway.
    for (const QString& problem : problems)
        LogWarning(QStringLiteral("settings_vision.ini: ") + problem);
    p.NeuralPath = ResolveZavAdezuvidPath(p.NeuralPath, ProgramDir());
    showParams(p);
    {
        const QSignalBlocker block(FNeuralPath);
        FNeuralPath->setText(p.NeuralPath);
    }
    // The flag must fall before CamSensChange, which would otherwise return without saving. That
    // save writes the values as the controls accepted them, with the resolved model path, to the
    // current profile.
    FProfileLoading = false;
    CamSensChange(FThreshold);
    // The page and path signals were blocked above, so this direct call is what loads the new
    // profile's model.
    if (FMethod->currentIndex() == int(TCVMethod::cmNeural))
        edtCVNeuralPathChange();
}

void THoleDetectionController::LoadCVProfileList() {
    // TProfileCombo does the list work here and in the next three handlers, and comes back through
    // the constructor's hooks to load or save the values.
    FProfileCombo->LoadList();
}

void THoleDetectionController::CBoxProfileCVChange(int index) {
    FProfileCombo->Select(index);
}

void THoleDetectionController::BtnAddProfileCVClick() {
    FProfileCombo->Add();
}

void THoleDetectionController::BtnDeleteProfileCVClick() {
    FProfileCombo->Delete();
}

} // namespace qor
