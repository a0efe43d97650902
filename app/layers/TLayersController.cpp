/*
 * Drives the import page: brings pictures, Gerber and Excellon files into the main view's layer
 * stack, edits the layers there and merges them into the calibration view. Pictures are read at
 * once; Gerber and Excellon add an empty layer and give its index to a worker thread, whose queued
 * Completed signal fills or removes that layer. The list box runs opposite to the stack and is
 * rebuilt from it after a change of order. FFilling is set while the program changes the list, so
 * that the list's signals are not taken for the operator's actions.
 */
#include "layers/TLayersController.h"

#include "layers/ImageImport.h"
#include "layers/LayerCanvas.h"
#include "layers/LayerConversionThread.h"
#include "layers/LayerNameUtils.h"
#include "layers/LayerPlacement.h"
#include "layers/TImportPage.h"
#include "rastra/rastra.h"
#include "shell/Dialogs.h"
#include "shell/ErrorText.h"
#include "shell/FileDialogFilter.h"
#include "shell/ImageLimits.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Messenger.h"
#include "shell/ProgramDir.h"
#include "ui/LayeredImageView.h"
#include "ui_TImportPage.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTransform>

#include <exception>
#include <stdexcept>

namespace qor {

namespace {
const QString kSeparator = QStringLiteral("-----");
}

TLayersController::TLayersController(TImportPage* page, TLayeredImageView* layers,
                                     TLayeredImageView* calibration, QAbstractButton* mergeButton,
                                     IMessenger* messenger, TForm7* form7, QObject* parent)
    : QObject(parent), ProgramDirectory(ProgramDir()), ScratchDirectory(ScratchDir()), FPage(page),
      FLayers(layers), FCalibration(calibration), FMessenger(messenger), FForm7(form7) {
    // Cancelling gives an empty path, which the import handlers take as nothing to do.
    ChooseOpenFile = [this](const QString& title, const QString& filter, const QString& ext) {
        QFileDialog dialog(FPage, title, QString(), filter);
        dialog.setDefaultSuffix(ext);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    ShowErrorBox = [this](const QString& text) {
        // The box belongs to the message window while that is shown, so that it does not open
        // behind it.
        QMessageBox::critical(FMessenger->MessageWindowShown() ? FMessenger->MessageWindow() : FPage,
                              QString(), text);
    };
    auto* f = FPage->Form();
    connect(f->BImageImport, &QAbstractButton::clicked, this, &TLayersController::BImageImportClick);
    connect(f->BGerberImport, &QAbstractButton::clicked, this, &TLayersController::BGerberImportClick);
    connect(f->BExcellonImport, &QAbstractButton::clicked, this, &TLayersController::BExcellonImportClick);
    // The button is optional; without one, the click handler is simply not connected here.
    if (mergeButton)
        connect(mergeButton, &QAbstractButton::clicked, this, &TLayersController::ButtonImportImageClick);
    // Entering either converter option clears the other: at most one is on.
    connect(f->CheckBoxFilterX2, &QAbstractButton::toggled, this, [f](bool on) {
        // Only switching on does anything. Clearing the other box raises its toggled(false), which
        // is ignored, so the two handlers cannot call each other in a circle.
        if (on)
            f->CheckBoxUseGerbv->setChecked(false);
    });
    connect(f->CheckBoxUseGerbv, &QAbstractButton::toggled, this, [f](bool on) {
        if (on)
            f->CheckBoxFilterX2->setChecked(false);
    });
    connect(f->ListBoxImageLayers, &QListWidget::itemChanged, this, [this, f](QListWidgetItem* item) {
        // Filling the list raises itemChanged as well; without the FFilling test every refresh
        // would run the visibility handler for rows the operator never touched.
        if (!FFilling)
            ListBoxImageLayersClickCheck(f->ListBoxImageLayers->row(item), item->checkState() == Qt::Checked);
    });
    // Clicking the row that is already current raises no currentRowChanged, so clicks are handled
    // too; this is how the operator gets back to that layer after the view has changed its own
    // choice. A click on another row runs the handler twice, the second time for the same layer.
    connect(f->ListBoxImageLayers, &QListWidget::itemClicked, this, [this, f](QListWidgetItem* item) {
        ListBoxImageLayersListBoxClick(f->ListBoxImageLayers->row(item));
    });
    // The operator moving the highlight with the keyboard chooses a layer as a click does; rows the
    // program selects itself leave the view's current layer alone.
    connect(f->ListBoxImageLayers, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!FFilling && row >= 0)
            ListBoxImageLayersListBoxClick(row);
    });
    connect(f->ButtonLayerUp, &QAbstractButton::clicked, this, &TLayersController::ButtonLayerUpClick);
    connect(f->ButtonLayerDown, &QAbstractButton::clicked, this, &TLayersController::ButtonLayerDownClick);
    connect(f->ButtonLayerDelete, &QAbstractButton::clicked, this,
            &TLayersController::ButtonLayerDeleteClick);
    connect(f->ComboBoxLayerAlpha, &QComboBox::currentIndexChanged, this,
            &TLayersController::ComboBoxLayerAlphaChange);
    connect(f->ComboBoxBackColor, &QComboBox::currentIndexChanged, this,
            &TLayersController::ComboBoxBackColorChange);
    connect(f->spSkinButton5, &QAbstractButton::clicked, this, &TLayersController::NegativeClick);
    connect(f->spSkinButton6, &QAbstractButton::clicked, this, &TLayersController::MirrorXClick);
    connect(f->spSkinButton7, &QAbstractButton::clicked, this, &TLayersController::MirrorYClick);
    connect(f->spSkinButton20, &QAbstractButton::clicked, this, &TLayersController::RotateClick);

    FLayers->SetMouseInteraction(miMoveLayers);
    // The view asks for its hint text through this function, so the hint is worked out afresh from
    // the layers' present positions.
    FLayers->SetInteractionHint([this](int code, int x, int y) { return InteractionHint(code, x, y); });
    connect(FLayers, &TLayeredImageView::LayerNotify, this,
            [this](int layer, TLayerNotify what) { LayerNotify(layer, what); });
    connect(FLayers, &TLayeredImageView::BitmapMouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint p) {
                // A right click shows the position only when labels were given and, if
                // ImportTabShowing is set, only while it returns true.
                if (button != Qt::RightButton || !FCursorX || (ImportTabShowing && !ImportTabShowing()))
                    return;
                // Coordinates count from the background's lower left corner, with Y growing
                // upwards. With a background 1000 high at PosY 0, a click at y 999 shows "Y: 0"
                // and one at y 0 shows "Y: 999".
                const TImageLayer& bg = FLayers->Layer(0);
                FCursorX->setText(QStringLiteral("X: %1").arg(p.x() - bg.PosX));
                FCursorY->setText(QStringLiteral("Y: %1").arg(bg.Height() + bg.PosY - p.y() - 1));
            });
    connect(FLayers, &TLayeredImageView::BitmapMouseUp, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
                const int cur = FLayers->LayersCurrent();
                // The background has no row in the list, so a click that leaves it current keeps
                // the old highlight and only changes the path shown.
                if (cur > 0) {
                    // The row is set before the transparency is shown, because the combo's handler
                    // works on the layer of the selected row. In the other order a changed index
                    // would alter the layer that was selected before.
                    SelectListItem(FLayers->LayersCount() - 1 - cur);
                    ShowLayerTransparency(cur);
                }
                Status(QStringLiteral("StatusPanelimagePath"),
                       ParseLayerName(FLayers->CurrentLayer().Name).FullName);
            });
    // Marks Delete and these Ctrl combinations as handled without doing anything for them.
    connect(FLayers, &TLayeredImageView::KeyDown, this, [](QKeyEvent* e) {
        const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
        if (e->key() == Qt::Key_Delete || (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_V ||
                                                    e->key() == Qt::Key_X || e->key() == Qt::Key_Z)))
            e->accept();
    });

    // Start-up canvas: 1000 x 1000, filled by the colour combo.
    QImage canvas(1000, 1000, QImage::Format_Grayscale8);
    canvas.fill(255);
    FLayers->Layers().Layer(0).SetBitmap(canvas);
    // The combo's signal fires only when its index changes later, so the first fill is asked for
    // here.
    FillBackground(FLayers->Layers(), f->ComboBoxBackColor->currentIndex());
    FLayers->Update();
}

// The click handler tests only the X label before it writes to both, so give both labels or
// neither.
void TLayersController::SetCursorLabels(QLabel* x, QLabel* y) {
    FCursorX = x;
    FCursorY = y;
}

// The status bar is reached through an optional function; without it the text is dropped.
void TLayersController::Status(const QString& panel, const QString& text) {
    if (ShowStatus)
        ShowStatus(panel, text);
}

void TLayersController::Say(const QString& line) {
    FMessenger->PrintLine(line);
}

// The arguments go to LangFormat as one list, so integers, doubles and C strings can be mixed. A
// qUtf8Printable pointer made in the call stays valid until the caller's statement ends, which
// covers the printing.
template <typename... Args>
void TLayersController::SayF(const char* id, Args... args) {
    FMessenger->PrintLine(LangFormat(QString::fromLatin1(id), {args...}));
}

// Spaces around the number are allowed, but the rest must be a whole number: " 600 " gives 600,
// while an empty field or "600 dpi" gives the fallback. Gerber and Excellon imports pass different
// fallbacks.
int TLayersController::GerberDpi(int fallback) const {
    bool ok = false;
    const int dpi = FPage->Form()->EGerberDPI->text().trimmed().toInt(&ok);
    return ok ? dpi : fallback;
}

// A null view stands for the main view. The size panel follows the main view only, and keeps its
// text when no valid size comes back.
void TLayersController::UpdateCanvasSize(TLayeredImageView* view, int padding) {
    if (!view)
        view = FLayers;
    // The qor:: is needed: inside the class the plain name finds the member function, which hides
    // the free one.
    const QSize size =
        qor::UpdateCanvasSize(view->Layers(), padding, FPage->Form()->ComboBoxBackColor->currentIndex());
    view->Update();
    if (view == FLayers && size.isValid())
        Status(QStringLiteral("StatusPanelImageInfoWH"), SizeText(size.width(), size.height()));
}

void TLayersController::CenterLayerRelativeToBase(int L) {
    qor::CenterLayerRelativeToBase(FLayers->Layers(), L);
    FLayers->Update();
}

void TLayersController::CenterAndAlignLayer(int L) {
    ReportSkippedAlignment(qor::CenterAndAlignLayer(FLayers->Layers(), L));
    FLayers->Update();
}

// An empty list opens nothing, so callers can pass every result straight in. A message window that
// is already shown is used as it is, so during an import the lines join its report; after
// mirroring, one is opened for them if needed.
void TLayersController::ReportSkippedAlignment(const QList<TError>& skipped) {
    if (!skipped.isEmpty()) {
        if (!FMessenger->MessageWindowShown())
            FMessenger->OpenMessageWindow();
        for (const TError& line : skipped)
            Say(ErrorText(line));
        FMessenger->CloseEnabled(true);
    }
}

// Clearing the list loses the current row, so callers select a row again afterwards.
void TLayersController::RefreshLayerList() {
    QListWidget* list = FPage->Form()->ListBoxImageLayers;
    FFilling = true;
    list->clear();
    for (const TLayerListItem& it : qor::RefreshLayerList(FLayers->Layers())) {
        // Given the list as parent, the item joins it at once; the flags and the tick set next
        // therefore already raise itemChanged, which FFilling silences.
        auto* item = new QListWidgetItem(it.Text, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(it.Checked ? Qt::Checked : Qt::Unchecked);
    }
    FFilling = false;
    FLayers->Update();
}

// Moves the highlight only; the view's current layer stays as it is. A caller that wants both
// calls ListBoxImageLayersListBoxClick as well. A row outside the list, such as -1 for an empty
// one, is ignored.
void TLayersController::SelectListItem(int item) {
    QListWidget* list = FPage->Form()->ListBoxImageLayers;
    if (item >= 0 && item < list->count()) {
        FFilling = true;
        list->setCurrentRow(item);
        FFilling = false;
    }
}

int TLayersController::SelectedLayer() const {
    const int item = FPage->Form()->ListBoxImageLayers->currentRow();
    // With four layers, rows 0, 1 and 2 are layers 3, 2 and 1. Without the test, row -1 would come
    // out as layer 4, one past the end of the stack.
    return item < 0 ? -1 : LayerForListItem(FLayers->LayersCount(), item);
}

// ---- picture import ------------------------------------------------------------------------------

void TLayersController::BImageImportClick() {
    const QString path =
        ChooseOpenFile(LangText(QStringLiteral("Open_image")), DialogFilter(ImageImportFilter()), QString());
    if (!path.isEmpty())
        ImportImage(path);
}

// Reads, dithers and adds the picture within this one call, with no worker thread. The layer joins
// the stack only after both reading and dithering have worked, so a failure has nothing to undo.
void TLayersController::ImportImage(const QString& path) {
    FMessenger->OpenMessageWindow();
    Say(LangText(QStringLiteral("Importing_image")));
    Say(kSeparator);
    SayF("File_s", qUtf8Printable(LayerFileNamePart(path)));
    // Lets the message window paint its first lines before the reading blocks this thread.
    QApplication::processEvents();
    QImage picture;
    const TPictureReadResult read = ReadPicture(path, picture);
    QImage mono;
    if (read.Status == TPictureRead::prOk) {
        Say(LangText(QStringLiteral("Image_dimensions")));
        SayF("Width_d_pixels", picture.width());
        SayF("Height_d_pixels", picture.height());
        Say(LangText(QStringLiteral("Converting_to_monochrome")));
        mono = DitherToMonochrome(picture);
        picture = QImage(); // the decoded copy is not needed any more
    }
    if (!mono.isNull()) {
        TImageLayer layer(std::move(mono));
        // The name is written directly in the form ParseLayerName reads: visible, opaque, both
        // offsets 0, then the path after "#".
        layer.Name = QStringLiteral("VNX0Y0#") + path;
        const int index = FLayers->Layers().Add(layer);
        Say(LangText(QStringLiteral("Centering_layer_relative_to_base_layer")));
        CenterLayerRelativeToBase(index);
        Status(QStringLiteral("StatusPanelImageInfoWH"), SizeText(read.Size.width(), read.Size.height()));
        // The canvas is sized after the layer has its place, and the view is fitted after that, so
        // that it fits the new canvas.
        UpdateCanvasSize(FLayers, qor::CanvasPadding);
        FLayers->Fit();
        Say(LangText(QStringLiteral("Image_import_success")));
        RefreshLayerList();
        if (FPage->Form()->ListBoxImageLayers->count() > 0) {
            // Row 0 is the last layer of the stack. SelectListItem moves the highlight silently,
            // so the click handler is called to make that layer current in the view too.
            SelectListItem(0);
            ListBoxImageLayersListBoxClick(0);
        }
    } else {
        // The stack stays as it was: the layer is only added once the picture is read. A picture that
        // was read but could not be converted ran out of memory.
        if (read.Status == TPictureRead::prUnsupported)
            Say(LangText(QStringLiteral("Error_unsupported_file_format")));
        else
            Say(NotEnoughMemoryText(read.Size));
        FMessenger->CloseEnabled(true);
    }
    Say(kSeparator);
    Say(LangText(QStringLiteral("Done")));
    FMessenger->CloseEnabled(true);
}

// ---- Gerber and Excellon -------------------------------------------------------------------------

namespace {
// Extensions the CAD programs in use give their Gerber and Excellon files (Protel and Altium, KiCad,
// Eagle, Sprint-Layout, P-CAD, OrCAD and others), so that a board's folder does not look empty.
const char* const kGerberPatterns =
    "*.gbr;*.gtl;*.gbl;*.gts;*.gbs;*.gto;*.gbo;*.gtp;*.gbp;*.gko;*.gm1;*.gml;*.g1;*.g2;*.g3;*.g4;*.gp1;"
    "*.gp2;*.gd1;*.cmp;*.sol;*.plc;*.pls;*.stc;*.sts;*.crc;*.crs;*.pho;*.ger;*.art;*.gbx;*.top;*.bot";
const char* const kExcellonPatterns = "*.drl;*.txt;*.nc;*.exc;*.xln;*.drill;*.drd;*.tap;*.xnc;*.dri;*.txd";

// The patterns appear twice, once in the text to be read and once as the filter proper, with "|"
// between the parts. For title T and patterns "*.drl;*.nc" the result starts "T
// (*.drl;*.nc)|*.drl;*.nc|", followed by the all-files entry. Callers pass it through DialogFilter
// before the Qt dialog gets it.
QString FilterOf(const QString& title, const char* patterns) {
    const QString p = QLatin1String(patterns);
    return title + QStringLiteral(" (") + p + QStringLiteral(")|") + p + QLatin1Char('|') +
           LangText(QStringLiteral("All_files"));
}
} // namespace

QString TLayersController::GerberFilter() {
    return FilterOf(LangText(QStringLiteral("Gerber_files")), kGerberPatterns);
}

QString TLayersController::ExcellonFilter() {
    return FilterOf(LangText(QStringLiteral("Excellon_files")), kExcellonPatterns);
}

void TLayersController::BGerberImportClick() {
    const QString filter = GerberFilter();
    const QString path =
        ChooseOpenFile(LangText(QStringLiteral("Open_Gerber_file")), DialogFilter(filter), QString());
    if (path.isEmpty())
        return;
    auto* f = FPage->Form();
    // With either converter option on, non-Latin letters in the program's folder stop the import
    // here, before an empty layer has been added.
    if ((f->CheckBoxFilterX2->isChecked() || f->CheckBoxUseGerbv->isChecked()) &&
        HasNonLatin(ProgramDirectory)) {
        // The dictionary writes a line break as the two characters "\" and "n"; they become a real
        // line break here.
        FMessenger->ShowMessage(LangText(QStringLiteral("NonLatinPathWarning"))
                                    .replace(QLatin1String("\\n"), QLatin1String("\n")),
                                false);
        return;
    }
    ImportGerber(path);
}

void TLayersController::ImportGerber(const QString& path) {
    auto* f = FPage->Form();
    FMessenger->OpenMessageWindow();
    Say(LangText(QStringLiteral("Importing_Gerber_file")));
    Say(kSeparator);
    SayF("File_s", qUtf8Printable(LayerFileNamePart(path)));
    const int dpi = GerberDpi(1024);
    SayF("Resolution_d_DPI", dpi);
    const QString tempDir = ScratchDirectory;
    QDir().mkpath(tempDir);
    const QString output = QDir(tempDir).filePath(QStringLiteral("gerber.bmp"));
    Say(LangText(QStringLiteral("Starting_background_conversion")));
    // The empty layer is added before the conversion starts, so that the thread can carry its
    // index; ConversionCompleted later fills the layer or removes it.
    const int index = FLayers->Layers().Add(TImageLayer());
    auto* thread = new TGerberConversionThread(path, output, dpi, index, f->CheckBoxFilterX2->isChecked(),
                                               f->CheckBoxUseGerbv->isChecked());
    // A GerbvPath function, when set, decides where gerbv is; otherwise it is looked for from the
    // program's folder. The path has to be in place before the thread starts.
    thread->SetGerbvPath(GerbvPath ? GerbvPath() : FindGerbv(ProgramDirectory));
    // Queued, so that the handler runs in this object's thread and not in the worker, since it
    // touches widgets and the layer stack. The flag passed on tells it which thread class it may
    // cast to.
    connect(
        thread, &TLayerConversionThread::Completed, this,
        [this, thread] { ConversionCompleted(thread, true); }, Qt::QueuedConnection);
    StartConversion(thread);
}

void TLayersController::BExcellonImportClick() {
    const QString filter = ExcellonFilter();
    const QString path = ChooseOpenFile(LangText(QStringLiteral("Open_Excellon_file")), DialogFilter(filter),
                                        QStringLiteral("drl"));
    if (!path.isEmpty())
        ImportExcellon(path, true);
}

// With showOptions false the option window is not opened, but the values it holds are still used.
// Without a window at all, the fixed values in the constructor call below apply.
void TLayersController::ImportExcellon(const QString& path, bool showOptions) {
    if (showOptions && FForm7)
        FForm7->exec(); // the values count however the window was closed
    const QString tempDir = ScratchDirectory;
    QDir().mkpath(tempDir);
    // The time to the millisecond keeps successive imports from writing to the same file: at
    // 14:05:09 and 37 ms the name ends in "140509_37.bmp".
    const QString output = QDir(tempDir).filePath(
        QStringLiteral("temp_excellon_") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral("_") +
        QString::number(QDateTime::currentMSecsSinceEpoch() % 1000) + QStringLiteral(".bmp"));
    const int dpi = GerberDpi(720);
    FMessenger->OpenMessageWindow();
    SayF("Importing_Excellon_file_s", qUtf8Printable(LayerFileNamePart(path)));
    Say(kSeparator);
    const int index = FLayers->Layers().Add(TImageLayer());
    auto* thread = new TExcellonConversionThread(
        path, output, dpi, false, FForm7 ? FForm7->UniformDrills() : false, true,
        FForm7 ? FForm7->UniformDrillDiameter() : 0.5, FForm7 ? FForm7->Border() : 0,
        FForm7 ? FForm7->InvertPolarity() : false, index);
    connect(
        thread, &TLayerConversionThread::Completed, this,
        [this, thread] { ConversionCompleted(thread, false); }, Qt::QueuedConnection);
    StartConversion(thread);
}

// The busy flag is set before the thread runs and cleared in Finish. SourceSize is connected
// before start(), so that an early signal is not lost, and queued, because it prints to the
// message window. The size is shown in units of 1024 bytes: 2048 bytes give 2.0.
void TLayersController::StartConversion(TLayerConversionThread* thread) {
    FBusy = true;
    connect(
        thread, &TLayerConversionThread::SourceSize, this,
        [this](qint64 bytes) { SayF("Source_file_size", static_cast<double>(bytes) / 1024.0); },
        Qt::QueuedConnection);
    thread->start();
}

void TLayersController::ConversionCompleted(TLayerConversionThread* thread, bool gerber) {
    // Completed can arrive while the thread is still leaving its run function. Waiting makes its
    // results final and lets Finish delete it without destroying a running thread.
    thread->wait();
    if (!thread->ToolError().isEmpty() && ShowErrorBox)
        ShowErrorBox(thread->ToolError());
    const int index = thread->LayerIndex();
    TLayerStack& stack = FLayers->Layers();
    const int code = thread->ResultCode();
    bool ok = false;
    // The bounds protect the background, layer 0, and skip an index that is not in the stack.
    auto removeLayer = [&] {
        if (index > 0 && index < stack.Count())
            stack.Remove(index);
        FLayers->Update();
    };
    // The cast is made only when the gerber flag is true, as an Excellon thread is another class.
    const bool gerbvMode = gerber && static_cast<TGerberConversionThread*>(thread)->UseGerbvMode();
    TConvertedPicture converted = TakeConvertedPicture(*thread);
    const TPictureReadResult read = converted.Read;
    // Tested before the general failure, so that the message can name the size that did not fit.
    // If the code is 0 but the index is not in the stack, none of the branches runs and the import
    // ends as not ok.
    if (code != 0 && read.Status == TPictureRead::prTooLarge) {
        Say(NotEnoughMemoryText(read.Size));
        removeLayer();
    } else if (code != 0) {
        Say(ErrorText(ConversionFailure(code)));
        removeLayer();
    } else if (index > 0 && index < stack.Count()) {
        Say(LangText(QStringLiteral("Processing_image")));
        QImage picture = std::move(converted.Picture);
        // A too large picture can also come with code 0, when it shows up only on reading the
        // output file.
        if (read.Status == TPictureRead::prTooLarge) {
            removeLayer();
            Say(NotEnoughMemoryText(read.Size));
        } else if (picture.isNull() || (gerbvMode && picture.width() == 1 && picture.height() == 1)) {
            // In gerbv mode a picture of 1 x 1 pixel counts as an empty drawing and is reported as
            // no image, apart from a picture that could not be read at all.
            removeLayer();
            Say(LangText(picture.isNull() ? QStringLiteral("Error_unsupported_file_format")
                                          : QStringLiteral("No_image_detected")));
        } else {
            const TLayerNameInfo info = ConvertedLayerInfo(*thread);
            Say(LangText(QStringLiteral("Image_dimensions")));
            SayF("Width_d_pixels", picture.width());
            SayF("Height_d_pixels", picture.height());
            if (!gerber)
                SayF("Hole_count", static_cast<TExcellonConversionThread*>(thread)->DrillCount());
            Say(LangText(QStringLiteral("Converting_to_monochrome")));
            if (gerbvMode)
                Say(LangText(QStringLiteral("Centering_layer_relative_to_base_layer")));
            // In gerbv mode the layer is only centred on the base layer; otherwise it is aligned
            // by the source origin held in its name.
            const TPlacedLayer placed =
                PlaceConvertedLayer(stack, index, std::move(picture), info, gerbvMode);
            // The picture has been moved away by now, so its size comes from the result.
            const QSize size = placed.SourceSize;
            if (!placed.Ok) {
                removeLayer();
                Say(NotEnoughMemoryText(size));
                // This early way out goes through Finish too; otherwise the busy flag would stay
                // set and the thread would not be deleted.
                return Finish(thread, false);
            }
            ReportSkippedAlignment(placed.Skipped);
            FLayers->Update();
            Status(QStringLiteral("StatusPanelImageInfoWH"), SizeText(size.width(), size.height()));
            // Comes after the placing, which decides how much room the layers need, and before
            // Fit, which shows the new canvas.
            UpdateCanvasSize(FLayers, qor::CanvasPadding);
            FLayers->Fit();
            // The layer holds what the file had; a file without its end code may have been cut short.
            if (thread->Warnings() & RASTRA_WARN_NO_END_CODE)
                SayF("File_may_be_incomplete_s", gerber ? "M02" : "M30");
            Say(LangText(gerber ? QStringLiteral("Gerber_layer_import_success")
                                : QStringLiteral("Excellon_layer_import_success")));
            RefreshLayerList();
            if (FPage->Form()->ListBoxImageLayers->count() > 0) {
                SelectListItem(0);
                ListBoxImageLayersListBoxClick(0);
            }
            ok = true;
        }
    }
    Finish(thread, ok);
}

// The common end of a conversion, good or bad: removes its files, closes the report, releases the
// thread and tells the listeners. After this call the thread pointer must not be kept.
void TLayersController::Finish(TLayerConversionThread* thread, bool ok) {
    // Only the files this conversion made are removed: the folder may hold other conversions' files.
    for (const QString& file : thread->TemporaryFiles())
        QFile::remove(file);
    Say(kSeparator);
    Say(LangText(QStringLiteral("Done")));
    FMessenger->CloseEnabled(true);
    if (QWidget* window = FMessenger->MessageWindow())
        window->raise();
    // Deleted later, from the event loop, because this runs inside a slot called by the thread
    // object's own signal.
    thread->deleteLater();
    // Cleared before the signal, so that a receiver starting the next import does not have its
    // busy flag wiped out here.
    FBusy = false;
    emit ConversionFinished(ok);
}

// ---- merge -----------------------------------------------------------------------------------------

void TLayersController::MergeLayers() {
    FMessenger->OpenMessageWindow();
    // A count of 1 is the background alone, which is nothing to merge.
    if (FLayers->LayersCount() <= 1) {
        Say(LangText(QStringLiteral("No_layers_to_merge")));
        Say(kSeparator);
        FMessenger->CloseEnabled(true);
        return;
    }
    try {
        Say(LangText(QStringLiteral("Merging_layers")));
        Say(kSeparator);
        QApplication::processEvents();
        Say(LangText(QStringLiteral("Canvas_size_updated")));
        Say(LangText(QStringLiteral("Merging_all_layers")));
        const QImage merged =
            MergeForCalibration(FLayers->Layers(), FPage->Form()->ComboBoxBackColor->currentIndex());
        // Thrown so that the catch below reports it like other failures. The calibration view is
        // cleared only after this test, so a failed merge keeps its old picture.
        if (merged.isNull())
            throw std::runtime_error("out of memory");
        // Layer 0 is written straight afterwards, so Clear has to leave a background layer in
        // place.
        FCalibration->Clear();
        FCalibration->Layers().Layer(0).SetBitmap(merged);
        FCalibration->Fit();
        FCalibration->Update();
        Status(QStringLiteral("StatusPanelImageInfoWH"), SizeText(merged.width(), merged.height()));
        // Called once the calibration view is complete. It runs inside the try, so a standard
        // exception from it is also reported as a merge error.
        if (OnMerged)
            OnMerged();
        Say(LangText(QStringLiteral("Layers_merged_successfully")));
        SayF("Merged_image_dimensions", merged.width(), merged.height());
        Say(kSeparator);
        Say(LangText(QStringLiteral("Done")));
    } catch (const std::exception& e) {
        SayF("Error_merging_layers_s", e.what());
    }
    FMessenger->CloseEnabled(true);
}

// ---- list and buttons ------------------------------------------------------------------------------

void TLayersController::ListBoxImageLayersClickCheck(int item, bool checked) {
    const int L = LayerForListItem(FLayers->LayersCount(), item);
    // Keeps out the background and row -1, which would map to one past the last layer.
    if (L <= 0 || L >= FLayers->LayersCount())
        return;
    SetLayerVisibility(FLayers->Layer(L), checked);
    FLayers->Update();
}

void TLayersController::ListBoxImageLayersListBoxClick(int item) {
    const int L = LayerForListItem(FLayers->LayersCount(), item);
    if (L <= 0 || L >= FLayers->LayersCount())
        return;
    // The old selection is dropped first, so that this layer is the only one selected.
    FLayers->Layers().DeselectAll();
    FLayers->SetLayersCurrent(L);
    FLayers->Layer(L).Selected = true;
    const TLayerNameInfo info = ParseLayerName(FLayers->Layer(L).Name);
    // The list must already stand on this row: if the combo's index changes, its handler sets the
    // transparency of the row's layer, not of L.
    ShowLayerTransparency(L);
    FLayers->Update();
    Status(QStringLiteral("StatusPanelimagePath"), info.FullName);
}

void TLayersController::ShowLayerTransparency(int L) {
    // The change handler runs when the index moves; it finds the layer already of that kind.
    FPage->Form()->ComboBoxLayerAlpha->setCurrentIndex(
        IndexForTransparency(ParseLayerName(FLayers->Layer(L).Name).TransparencyType));
}

void TLayersController::ButtonLayerUpClick() {
    const int item = FPage->Form()->ListBoxImageLayers->currentRow();
    const int n = FLayers->LayersCount();
    const int L = LayerForListItem(n, item);
    // The top row and a missing selection end here. With four layers, row 1 is layer 2; it moves
    // to 3, and the highlight follows it to row 0.
    if (item <= 0 || L <= 0 || L >= n - 1)
        return;
    FLayers->Layers().Move(L, L + 1);
    RefreshLayerList();
    SelectListItem(item - 1);
}

void TLayersController::ButtonLayerDownClick() {
    QListWidget* list = FPage->Form()->ListBoxImageLayers;
    const int item = list->currentRow();
    const int L = LayerForListItem(FLayers->LayersCount(), item);
    // A layer at 1 cannot go lower, as the background has to stay at 0. With four layers, row 1 is
    // layer 2; it moves to 1, and the highlight goes to row 2.
    if (item < 0 || item >= list->count() - 1 || L <= 1)
        return;
    FLayers->Layers().Move(L, L - 1);
    RefreshLayerList();
    SelectListItem(item + 1);
}

void TLayersController::ButtonLayerDeleteClick() {
    QListWidget* list = FPage->Form()->ListBoxImageLayers;
    const int item = list->currentRow();
    const int L = LayerForListItem(FLayers->LayersCount(), item);
    if (item < 0 || L <= 0 || L >= FLayers->LayersCount())
        return;
    // Only the closing quote is added here, so the dictionary text has to end with the opening
    // one.
    const QString question =
        LangText(QStringLiteral("Confirm_layer_deletion")) + list->item(item)->text() + QStringLiteral("\"?");
    if (!FMessenger->ShowMessage(question, true))
        return;
    FLayers->Layers().Remove(L);
    // The canvas is worked out again, since the removed layer may have been what gave it its size.
    UpdateCanvasSize(FLayers, qor::CanvasPadding);
    RefreshLayerList();
    // The layer now in the selected row becomes the current one, its transparency shown.
    const int next = qMin(item, list->count() - 1);
    // Deleting the last of three rows, item 2, leaves two, so row 1 is chosen. Deleting the only
    // row gives -1, which selects nothing, and the path of the view's current layer is shown
    // instead.
    SelectListItem(next);
    if (next >= 0)
        ListBoxImageLayersListBoxClick(next);
    else
        Status(QStringLiteral("StatusPanelimagePath"), ParseLayerName(FLayers->CurrentLayer().Name).FullName);
}

void TLayersController::ComboBoxLayerAlphaChange(int index) {
    // Works on the row selected in the list, not on the view's current layer. With no row selected
    // the result is -1 and nothing changes.
    const int L = SelectedLayer();
    if (L <= 0 || L >= FLayers->LayersCount())
        return;
    SetLayerTransparency(FLayers->Layer(L), TransparencyForIndex(index));
    FLayers->Update();
}

void TLayersController::ComboBoxBackColorChange(int index) {
    FillBackground(FLayers->Layers(), index);
    FLayers->Update();
}

// Returns true when the operation must stop, after telling the operator why. A current index below
// 1 is refused, which covers both the background and no current layer.
bool TLayersController::RefuseBackground() {
    if (FLayers->LayersCurrent() >= 1)
        return false;
    FMessenger->OpenMessageWindow();
    Say(LangText(QStringLiteral("Operation_cannot_be_applied_to_background_layer")));
    FMessenger->CloseEnabled(true);
    return true;
}

void TLayersController::NegativeClick() {
    if (RefuseBackground())
        return;
    InvertLayer(FLayers->CurrentLayer());
    FLayers->Update();
}

void TLayersController::MirrorCurrentLayer(bool horizontal) {
    if (RefuseBackground())
        return;
    // The layer is aligned again after the flip, and the steps that could not be done are listed
    // in the message window.
    ReportSkippedAlignment(MirrorLayer(FLayers->Layers(), FLayers->LayersCurrent(), horizontal));
    FLayers->Update();
}

void TLayersController::MirrorXClick() {
    MirrorCurrentLayer(true);
}

void TLayersController::MirrorYClick() {
    MirrorCurrentLayer(false);
}

void TLayersController::RotateClick() {
    if (RefuseBackground())
        return;
    RotateLayer(FLayers->Layers(), FLayers->LayersCurrent());
    // A quarter turn swaps the layer's sides, so it may need a different canvas. This call also
    // redraws the view.
    UpdateCanvasSize(FLayers, qor::CanvasPadding);
}

// ---- view events -----------------------------------------------------------------------------------

void TLayersController::LayerNotify(int layer, int what) {
    // The index comes from the view's signal and is checked before the layer is looked up.
    if (!FLayers->Layers().IsValidIndex(layer))
        return;
    const TImageLayer& l = FLayers->Layer(layer);
    const QString name = l.Name;
    const int hash = name.indexOf(QLatin1Char('#'));
    // A name such as "VNX0Y0#C:\pcb\top.gbr" is shown as "top.gbr"; one without "#", or of at most
    // two characters, is shown whole.
    Status(QStringLiteral("StatusPanelImage"),
           hash < 0 || name.size() <= 2 ? name : LayerFileNamePart(name.mid(hash + 1)));
    // The background's size is shown with 100 split off: 1100 x 900 reads "1000(+100) × 800(+100)
    // px". Other layers show their plain size.
    Status(QStringLiteral("StatusPanelImageInfoWH"),
           layer > 0 ? SizeText(l.Width(), l.Height())
                     : QString::asprintf("%d(+100) × %d(+100) px", l.Width() - 100, l.Height() - 100));
    // Only these two events can change the room the layers take up, so the canvas is left alone
    // after others.
    if (what == lnMoved || what == lnResized)
        UpdateCanvasSize(FLayers, qor::CanvasPadding);
}

QString TLayersController::InteractionHint(int code, int x, int y) const {
    auto fmt = [](const char* id, int a, int b) { return LangFormat(QString::fromLatin1(id), {a, b}); };
    // Hints count Y upwards from the canvas's bottom edge. For a point this is H - 1 - y, so with
    // H 1000 the lowest row, 999, gives 0.
    const int H = FLayers->Layer(0).Height();
    if (code == icMoveLayer || code == icResizeLayer) {
        const int cur = FLayers->LayersCurrent();
        if (cur > 0) {
            const TImageLayer& l = FLayers->Layer(cur);
            // The gap below the layer: with H 1000, a layer 200 high at PosY 300 has its lower
            // edge 500 above the bottom.
            return fmt("Bottom_left_corner", l.PosX, H - l.Height() - l.PosY) + QLatin1Char('\n') +
                   fmt("Size_d_x_d", l.Width(), l.Height());
        }
        if (cur == 0)
            return fmt("Background_layer", x, H - 1 - y);
        return fmt("Position", x, H - 1 - y);
    }
    return LangFormat(QStringLiteral("Operation_d_X_d_Y_d"), {code, x, y});
}

} // namespace qor
