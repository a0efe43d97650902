#include "dataset/TDatasetController.h"

#include "camera/CameraLayers.h"
#include "camera/SightOverlay.h"
#include "camera/TCameraController.h"
#include "dataset/DatasetNames.h"
#include "dataset/MarkingRules.h"
#include "dataset/TDatasetPage.h"
#include "shell/ErrorText.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"
#include "shell/Messenger.h"
#include "ui/LayeredImageView.h"
#include "ui_TDatasetPage.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <cmath>

namespace qor {

namespace {
const QString kDefaultNick = QStringLiteral("Vexa");
} // namespace

TDatasetController::TDatasetController(TDatasetPage* page, TCameraController* camera, const QString& folder,
                                       QObject* parent)
    : QObject(parent), FPage(page), FCamera(camera) {
    Ui::TDatasetPage* ui = FPage->Form();
    FManager = std::make_unique<TImageDataSetManager>(ui->EditUserNickDS->text(), folder);
    FManager->OnModeChange = [this](TWorkModeDS mode) { DataSetModeChanged(mode); };
    FNickEdit = ui->EditUserNickDS;
    FNickEdit->installEventFilter(this);
    connect(ui->EditUserNickDS, &QLineEdit::textChanged, this, &TDatasetController::onNickChanged);
    connect(ui->BtnCreateDS, &QAbstractButton::clicked, this, &TDatasetController::BtnCreateDSClick);
    connect(ui->BtnSaveDS, &QAbstractButton::clicked, this, &TDatasetController::BtnSaveDSClick);
    connect(ui->BtnCancelDS, &QAbstractButton::clicked, this, &TDatasetController::BtnCancelDSClick);
    connect(ui->BtnDeleteDS, &QAbstractButton::clicked, this, &TDatasetController::BtnDeleteDSClick);
    connect(ui->BtnPackAndSendDS, &QAbstractButton::clicked, this,
            &TDatasetController::BtnPackAndSendDSClick);
    connect(ui->ListBoxFileListDS, &QListWidget::currentRowChanged, this, [this] {
        if (!FSelecting)
            ListBoxFileListDSListBoxClick();
    });
    connect(&FUpload, &TDatasetUploadRun::Line, this, &TDatasetController::onUploadLine);
    connect(&FUpload, &TDatasetUploadRun::Progress, this, [this](qint64 pos, qint64 max) {
        QProgressBar* bar = FPage->Form()->ProgressBarSendDS;
        bar->setMaximum(int(qMin<qint64>(max, INT_MAX)));
        bar->setValue(int(qMin(pos, max)));
    });
    connect(&FUpload, &TDatasetUploadRun::Finished, this, &TDatasetController::onUploadFinished);
    if (TLayeredImageView* view = FCamera->View()) {
        connect(view, &TLayeredImageView::BitmapMouseDown, this,
                [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { IEVCameraMouseDown(b, p); });
        connect(view, &TLayeredImageView::BitmapMouseMove, this,
                [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint p) { IEVCameraMouseMove(p); });
        connect(view, &TLayeredImageView::BitmapMouseUp, this,
                [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { IEVCameraMouseUp(b, p); });
    }
    updateButtons();
}

TDatasetController::~TDatasetController() {
    FUpload.Cancel();
    FUpload.Wait();
}

void TDatasetController::Start() {
    FManager->SetCurrentWorkMode(wmCNC);
    DataSetModeChanged(wmCNC);
}

void TDatasetController::ToggleMode() {
    FManager->SetCurrentWorkMode(FManager->CurrentWorkMode() == wmIdle ? wmCNC : wmIdle);
}

bool TDatasetController::confirm(const QString& text) {
    if (FMessenger)
        return FMessenger->ShowMessage(text, true);
    return QMessageBox::question(FPage, QString(), text) == QMessageBox::Yes;
}

void TDatasetController::inform(const QString& text) {
    if (FMessenger)
        FMessenger->ShowMessage(text, false);
    else
        QMessageBox::information(FPage, QString(), text);
}

void TDatasetController::Log(const QString& line) {
    FPage->Form()->MemoLogDS->appendPlainText(line);
    LogInfo(QStringLiteral("dataset: ") + line);
}

const QImage& TDatasetController::frame() const {
    return FCamera->View()->Layer(0).Bitmap;
}

bool TDatasetController::frameShown() const {
    TLayeredImageView* view = FCamera->View();
    return view && view->LayersCount() > 0 && view->Layer(0).Width() > 0 && !frame().isNull();
}

bool TDatasetController::saveCurrent() {
    if (const TResult<void> r = FManager->SavePair(frame()); !r) {
        Log(LangText(QStringLiteral("SaveError")) + ErrorText(r.Error()));
        return false;
    }
    return true;
}

void TDatasetController::updateButtons() {
    Ui::TDatasetPage* ui = FPage->Form();
    const TWorkModeDS mode = FManager->CurrentWorkMode();
    const bool busy = FUpload.Running();
    ui->BtnSaveDS->setEnabled(mode == wmMarking && !busy);
    ui->BtnDeleteDS->setEnabled(mode == wmMarking && !busy);
    // While a run goes, "Отмена" stops it after the archive being sent.
    ui->BtnCancelDS->setEnabled(mode == wmMarking || busy);
    ui->BtnPackAndSendDS->setEnabled(mode == wmIdle && !busy);
    ui->BtnCreateDS->setEnabled(mode == wmIdle && !busy);
    ui->ListBoxFileListDS->setEnabled(!busy);
}

// ---- modes ----

void TDatasetController::DataSetModeChanged(TWorkModeDS mode) {
    Ui::TDatasetPage* ui = FPage->Form();
    if (mode == wmIdle && FManager->Modified) {
        if (confirm(LangText(QStringLiteral("SaveBeforeExit"))) && frameShown())
            saveCurrent();
        FManager->Modified = false;
    }
    ui->PanelDS->setVisible(mode != wmCNC);
    ui->LabelDatasetPanelHidden->setVisible(mode == wmCNC); // the page says how to bring the panel out
    if (mode == wmIdle) {
        UpdateDataSetFileList();
        ResetToCameraMode();
        FCamera->DrawSightCircles();
    }
    updateButtons();
    if (mode == wmMarking) {
        TLayeredImageView* view = FCamera->View();
        if (view->LayersCount() >= 3)
            view->Layer(2).Visible = true;
        DrawAllPoints();
    }
}

void TDatasetController::ResetToCameraMode() {
    FManager->SetCurrentWorkMode(wmIdle);
    FManager->ActivePoint = TImageDataPoint();
    FDragging = false;
    FCamera->ResumeLive();
}

// ---- the list ----

void TDatasetController::UpdateDataSetFileList() {
    Ui::TDatasetPage* ui = FPage->Form();
    FSelecting = true;
    ui->ListBoxFileListDS->clear();
    int unmarked = 0;
    const QStringList names = FManager->GetImageList();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, ui->ListBoxFileListDS);
        QFile txt(FManager->TxtPath(name));
        const bool marked =
            txt.size() > 5 && txt.open(QIODevice::ReadOnly) && !txt.readAll().trimmed().isEmpty();
        if (!marked) {
            item->setForeground(Qt::red);
            ++unmarked;
        }
    }
    ui->ListBoxFileListDS->setCurrentRow(-1);
    FSelecting = false;
    int zips = 0;
    for (const QFileInfo& f :
         QDir(FManager->Path()).entryInfoList({QStringLiteral("*_part*.zip")}, QDir::Files))
        zips += f.isFile() ? 1 : 0;
    ui->LabelCountDS->setText(
        LangFormat(QStringLiteral("FilesEmptyCount"), {int(names.size()), unmarked, zips}));
}

void TDatasetController::selectName(const QString& name) {
    Ui::TDatasetPage* ui = FPage->Form();
    const auto found = ui->ListBoxFileListDS->findItems(name, Qt::MatchExactly);
    FSelecting = true;
    ui->ListBoxFileListDS->setCurrentRow(found.isEmpty() ? -1 : ui->ListBoxFileListDS->row(found.first()));
    FSelecting = false;
    FLastDSIndex = ui->ListBoxFileListDS->currentRow();
}

void TDatasetController::clearSelection() {
    FSelecting = true;
    FPage->Form()->ListBoxFileListDS->setCurrentRow(-1);
    FSelecting = false;
    FLastDSIndex = -1;
}

void TDatasetController::ListBoxFileListDSListBoxClick() {
    Ui::TDatasetPage* ui = FPage->Form();
    int index = ui->ListBoxFileListDS->currentRow();
    if (index < 0)
        return;
    QString name = ui->ListBoxFileListDS->item(index)->text();
    if (index == FLastDSIndex && name == FManager->EditingFileName && FManager->IsMarkingActive())
        return;
    if (FManager->Modified) {
        const int answer =
            AskYesNoCancel ? AskYesNoCancel(LangText(QStringLiteral("SaveMarkupConfirmation"))) : 1;
        if (answer == 2) {
            FSelecting = true;
            ui->ListBoxFileListDS->setCurrentRow(FLastDSIndex);
            FSelecting = false;
            return;
        }
        if (answer == 0) {
            const bool named = !FManager->EditingFileName.isEmpty();
            if (frameShown() && saveCurrent())
                Log(LangText(named ? QStringLiteral("ChangesSaved") : QStringLiteral("NewFrameCreated")));
            FManager->Modified = false;
            UpdateDataSetFileList();
            selectName(name);
            index = ui->ListBoxFileListDS->currentRow();
            if (index < 0)
                return;
        } else {
            FManager->Modified = false;
        }
    }
    const QString jpg = FManager->JpgPath(name);
    if (!QFileInfo::exists(jpg))
        return;
    QImage picture;
    if (!picture.load(jpg)) {
        Log(LangText(QStringLiteral("FileNotFound")) + QStringLiteral(" ") + QDir::toNativeSeparators(jpg));
        return;
    }
    FManager->SetCurrentWorkMode(wmMarking);
    FManager->EditingFileName = name;
    TLayeredImageView* view = FCamera->View();
    view->Layer(0).SetBitmap(picture);
    view->Layer(0).PosX = view->Layer(0).PosY = 0;
    ResizeOverlayLayers(view->Layers(), picture.width(), picture.height());
    if (view->LayersCount() >= 2) {
        view->Layer(1).FillAlpha(0);
        view->Layer(1).Visible = false;
    }
    if (QFileInfo::exists(FManager->TxtPath(name))) {
        FManager->LoadPoints(name, picture.width(), picture.height());
    } else {
        FManager->ClearPoints();
        FManager->Modified = false;
    }
    DrawAllPoints();
    FLastDSIndex = index;
    Log(LangFormat(QStringLiteral("FileLoaded"), {name}));
}

// ---- buttons ----

void TDatasetController::BtnCreateDSClick() {
    FManager->SetCurrentWorkMode(wmMarking); // the view stops taking frames: this one stays
    FManager->EditingFileName.clear();
    FManager->ClearPoints();
    clearSelection();
    TLayeredImageView* view = FCamera->View();
    if (frameShown())
        ResizeOverlayLayers(view->Layers(), frame().width(), frame().height());
    if (view->LayersCount() >= 3) {
        view->Layer(2).Visible = true;
        view->Layer(2).FillAlpha(0);
        view->Layer(1).FillAlpha(0);
        view->Layer(1).Visible = false;
    }
    DrawAllPoints();
    FManager->Modified = true;
    view->Update();
}

void TDatasetController::BtnSaveDSClick() {
    if (!frameShown()) {
        Log(LangText(QStringLiteral("NoImageToSave")));
        return;
    }
    const bool named = !FManager->EditingFileName.isEmpty();
    if (!saveCurrent())
        return;
    const QString name = FManager->EditingFileName;
    Log(LangText(named ? QStringLiteral("ChangesSaved") : QStringLiteral("NewFrameCreated")) +
        QStringLiteral(": ") + name);
    FManager->Modified = false;
    FManager->EditingFileName.clear();
    FManager->SetCurrentWorkMode(wmIdle);
    UpdateDataSetFileList();
    selectName(name);
}

void TDatasetController::BtnCancelDSClick() {
    if (FUpload.Running()) {
        FUpload.Cancel();
        return;
    }
    FManager->Modified = false;
    FManager->SetCurrentWorkMode(wmIdle);
    clearSelection();
    Log(LangText(QStringLiteral("ActionCancelled")));
}

void TDatasetController::BtnDeleteDSClick() {
    Ui::TDatasetPage* ui = FPage->Form();
    const int index = ui->ListBoxFileListDS->currentRow();
    if (index < 0) {
        inform(LangText(QStringLiteral("SelectFileToDelete")));
        return;
    }
    const QString name = ui->ListBoxFileListDS->item(index)->text();
    if (!confirm(LangText(QStringLiteral("DeleteFileConfirmation")) + QStringLiteral(" ") + name +
                 QStringLiteral("?")))
        return;
    if (name == FManager->EditingFileName) {
        FManager->Modified = false;
        FManager->EditingFileName.clear();
    }
    if (!FManager->DeletePair(name)) {
        inform(LangText(QStringLiteral("DeleteError")) + QStringLiteral(": ") +
               QDir::toNativeSeparators(FManager->Path()));
        return;
    }
    FManager->SetCurrentWorkMode(wmIdle);
    clearSelection();
    DataSetModeChanged(wmIdle);
    Log(LangText(QStringLiteral("FileDeleted")) + QStringLiteral(": ") + name);
}

void TDatasetController::BtnPackAndSendDSClick() {
    if (FUpload.Running())
        return;
    Ui::TDatasetPage* ui = FPage->Form();
    TUploadConfig config;
    config.Folder = FManager->Path();
    config.Nick = FManager->UserNick();
    config.Endpoint = ui->EditDSUploadURL->text().trimmed();
    config.ManualPage = ui->EditDSManualURL->text().trimmed();
    ui->ProgressBarSendDS->setValue(0);
    ui->ProgressBarSendDS->setVisible(true);
    FUpload.Start(config);
    updateButtons();
}

void TDatasetController::onUploadLine(const TUploadLine& line) {
    QString text = line.Prefix;
    if (!line.Id.isEmpty())
        text += line.Number >= 0 ? LangFormat(line.Id, {line.Number}) : LangText(line.Id);
    Log(text + line.Tail);
}

void TDatasetController::onUploadFinished() {
    FPage->Form()->ProgressBarSendDS->setVisible(false);
    updateButtons();
    UpdateDataSetFileList();
}

// ---- the nick ----

bool TDatasetController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FNickEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).isPrint() && !NickCharAllowed(text.at(0)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

void TDatasetController::onNickChanged() {
    QLineEdit* edit = FPage->Form()->EditUserNickDS;
    const QString clean = FilterNick(edit->text());
    if (clean != edit->text()) {
        const QSignalBlocker block(edit);
        edit->setText(clean);
        edit->setCursorPosition(int(clean.size()));
    }
    // New frames and archives carry the nick as it is now; an empty field keeps the default.
    FManager->SetUserNick(clean.isEmpty() ? kDefaultNick : clean);
}

// ---- marking ----

void TDatasetController::IEVCameraMouseDown(Qt::MouseButton button, QPoint pixel) {
    if (button != Qt::RightButton || !FManager->IsMarkingActive())
        return;
    const QPointF at(pixel);
    const int hit = CircleHitAt(FManager->Points(), at);
    if (hit >= 0) {
        FManager->DeletePoint(hit);
        DrawAllPoints();
    }
    FMouseDownPos = at;
    FDragging = true;
    FManager->ActivePoint = TImageDataPoint{at.x(), at.y(), 0, 0};
}

void TDatasetController::IEVCameraMouseMove(QPoint pixel) {
    if (!FDragging || !FManager->IsMarkingActive())
        return;
    const int classId = FManager->ActivePoint.ClassID;
    FManager->ActivePoint = CircleOnDiameter(FMouseDownPos, QPointF(pixel));
    FManager->ActivePoint.ClassID = classId;
    DrawAllPoints();
}

void TDatasetController::IEVCameraMouseUp(Qt::MouseButton button, QPoint pixel) {
    if (button != Qt::RightButton || !FDragging)
        return;
    FDragging = false;
    if (!FManager->IsMarkingActive())
        return;
    TImageDataPoint drawn = CircleOnDiameter(FMouseDownPos, QPointF(pixel));
    drawn.ClassID = FManager->ActivePoint.ClassID;
    if (CircleLargeEnough(drawn)) {
        for (int i : CirclesOverlapping(FManager->Points(), drawn))
            FManager->DeletePoint(i);
        FManager->AddPoint(drawn);
    }
    FManager->ActivePoint.Radius = 0;
    DrawAllPoints();
}

bool TDatasetController::DrawOverlay() {
    if (!FManager->IsMarkingActive())
        return false;
    DrawAllPoints();
    return true;
}

void TDatasetController::DrawAllPoints() {
    TLayeredImageView* view = FCamera->View();
    if (!view || view->LayersCount() < 3)
        return;
    TImageLayer& layer = view->Layer(2);
    QSize size(layer.Width(), layer.Height());
    if (frameShown())
        size = frame().size();
    if (size.isEmpty())
        return;
    QImage overlay(size, QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    {
        QPainter p(&overlay);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
        const int alpha = qBound(0, FCamera->Sight().Opacity, 255);
        QColor red(Qt::red), lime(0, 255, 0);
        red.setAlpha(alpha);
        lime.setAlpha(alpha);
        auto draw = [&](const TImageDataPoint& pt) {
            const double r = pt.Radius, b = pt.Radius * kLabelBoxScale;
            p.setPen(QPen(red, 2));
            p.drawEllipse(QRect(QPoint(qRound(pt.CenterX - r), qRound(pt.CenterY - r)),
                                QPoint(qRound(pt.CenterX + r), qRound(pt.CenterY + r))));
            p.setPen(QPen(lime, 3));
            p.drawRect(QRect(QPoint(qRound(pt.CenterX - b), qRound(pt.CenterY - b)),
                             QPoint(qRound(pt.CenterX + b), qRound(pt.CenterY + b))));
        };
        for (const TImageDataPoint& pt : FManager->Points())
            draw(pt);
        if (FManager->ActivePoint.Radius > 1)
            draw(FManager->ActivePoint);
    }
    SetOverlayLayer(layer, overlay);
    layer.PosX = layer.PosY = 0;
    layer.Visible = true;
    view->Update();
}

} // namespace qor
