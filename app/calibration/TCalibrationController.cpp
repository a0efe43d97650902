/*
 * Connects the calibration and editing pages, the two image views and the shared marker set. Right
 * clicks in the calibration view choose a current point, the set buttons link it to the camera
 * position, and the generate button passes the source picture and markers to a worker thread. Its
 * result comes back through a queued signal and becomes the print image, the transform results and
 * the scale that later turn print-view clicks into camera moves. The marker set is held by
 * reference, so changes made here show wherever else it is used. The hooks for status text, camera
 * position, resolution and travel are optional and are tested before each call.
 */
#include "calibration/TCalibrationController.h"

#include "calibration/CalibrationRules.h"
#include "calibration/MarkerManager.h"
#include "calibration/MarkerTypes.h"
#include "calibration/TCalibrationPage.h"
#include "calibration/TEditingPage.h"
#include "calibration/TransformImageThread.h"
#include "shell/ErrorText.h"
#include "shell/FileDialogFilter.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Messenger.h"
#include "shell/ProgramEvents.h"
#include "ui/LayeredImageView.h"
#include "ui_TCalibrationPage.h"
#include "ui_TEditingPage.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace qor {

namespace {
const QString kSeparator = QStringLiteral("-----");
QString Fmt(const char* id) {
    return LangText(QString::fromLatin1(id));
}
} // namespace

TCalibrationController::TCalibrationController(TCalibrationPage* calibrationPage, TEditingPage* editingPage,
                                               TLayeredImageView* calibration, TLayeredImageView* printing,
                                               IMessenger* messenger, TMarkerSet& markerSet,
                                               TCursorManager& cursors, QObject* parent)
    : QObject(parent), FCalibrationPage(calibrationPage), FEditingPage(editingPage),
      FCalibration(calibration), FPrinting(printing), FMessenger(messenger), FMarkerSet(markerSet),
      FCursors(cursors) {
    // A white picture of one pixel gives PrintOriginalImage valid content before the first
    // generation replaces it.
    PrintOriginalImage = QImage(1, 1, QImage::Format_Grayscale8);
    PrintOriginalImage.fill(255);
    // Gives an empty string when the dialog is cancelled, which both AIX button handlers take as a
    // request to do nothing.
    ChooseAixFile = [this](bool save) {
        const QString filter = DialogFilter(LangText(QStringLiteral("AIX_files")));
        QFileDialog dialog(FCalibrationPage,
                           LangText(save ? QStringLiteral("Save_AIX_file") : QStringLiteral("Select_file")),
                           QString(), filter);
        dialog.setDefaultSuffix(QStringLiteral("aix"));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Opening accepts only a file that exists, while saving must also allow a new name.
        if (!save)
            dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    auto* c = FCalibrationPage->Form();
    FCursors.SetMarkerIndicators(c->spPngImageView3, c->spPngImageView4, c->spPngImageView1);
    // The labels are passed by position and do not follow their numbers (27 comes before 26, 32
    // before 31, 38 before 37), so sorting the list would send values to other labels.
    FCursors.SetInfoLabels({c->Label24, c->Label25, c->Label27, c->Label26, c->Label29, c->Label30,
                            c->Label32, c->Label31, c->Label35, c->Label36, c->Label38, c->Label37,
                            c->LCursorX, c->LCursorY});
    connect(c->ButtonSetLB, &QAbstractButton::clicked, this, &TCalibrationController::ButtonSetLBClick);
    connect(c->ButtonSetRB, &QAbstractButton::clicked, this, &TCalibrationController::ButtonSetRBClick);
    connect(c->ButtonSetLT, &QAbstractButton::clicked, this, &TCalibrationController::ButtonSetLTClick);
    connect(c->ButtonResetLB, &QAbstractButton::clicked, this, &TCalibrationController::ButtonResetLBClick);
    connect(c->ButtonResetRB, &QAbstractButton::clicked, this, &TCalibrationController::ButtonResetRBClick);
    connect(c->ButtonResetLT, &QAbstractButton::clicked, this, &TCalibrationController::ButtonResetLTClick);
    connect(c->spSkinButton14, &QAbstractButton::clicked, this, [this] {
        const QString f = ChooseAixFile(true);
        if (!f.isEmpty())
            SaveAix(f);
    });
    connect(c->spSkinButton18, &QAbstractButton::clicked, this, [this] {
        const QString f = ChooseAixFile(false);
        if (f.isEmpty())
            return;
        // LoadAix hands its error back instead of showing it, unlike SaveAix, so the message has
        // to be printed here.
        if (const TResult<void> r = LoadAix(f); !r) {
            FMessenger->OpenMessageWindow();
            FMessenger->PrintLine(LangFormat(QStringLiteral("Error_s"), {ErrorText(r.Error())}));
            FMessenger->CloseEnabled(true);
        }
    });
    connect(FEditingPage->Form()->ButtonGeneratePrintImage, &QAbstractButton::clicked, this,
            &TCalibrationController::ButtonGeneratePrintImageClick);
    connect(FCalibration, &TLayeredImageView::BitmapMouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { IEVCalibrationMouseDown(b, p); });
    connect(FCalibration, &TLayeredImageView::BitmapMouseMove, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint p) { IEVCalibrationMouseMove(p); });
    connect(FPrinting, &TLayeredImageView::BitmapMouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { IEVPrintingMouseDown(b, p); });
    connect(FPrinting, &TLayeredImageView::BitmapMouseMove, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint p) { IEVPrintingMouseMove(p); });
}

void TCalibrationController::Status(const QString& panel, const QString& text) {
    if (ShowStatus)
        ShowStatus(panel, text);
}

void TCalibrationController::DrawCalibrationCursors() {
    FCursors.DrawCursors(FCalibration, FMarkerSet);
}

// ---- calibration view ------------------------------------------------------------------------------

void TCalibrationController::IEVCalibrationMouseDown(Qt::MouseButton button, QPoint p) {
    if (button != Qt::RightButton)
        return;
    const QImage& image = FCalibration->Layer(0).Bitmap;
    bool ok = false;
    // A missing hook or text that is not a number leaves ok false, and SnapSearchHalf is then
    // given 0 as the resolution.
    const double dpi = ResolutionText ? ResolutionText().trimmed().toDouble(&ok) : 0.0;
    const int half = SnapSearchHalf(ok ? dpi : 0.0);
    const bool snap = FCalibrationPage->Form()->cbSnapToCenterCalibration->isChecked();
    bool snapped = false;
    // The wait cursor is pushed and popped under the same condition; an unmatched override would
    // leave the application's cursor changed.
    if (snap)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    const QPoint at = SnapClickToPad(image, p, half, snap, &snapped);
    if (snap)
        QApplication::restoreOverrideCursor();
    const int H = image.height();
    FMarkerSet.Current.X = at.x();
    // Marker rows count upwards from the bottom while picture rows count down from the top: with H
    // = 1000, picture row 0 becomes 999 and row 999 becomes 0.
    FMarkerSet.Current.Y = H - 1 - at.y();
    // The flags are set before the drawing call because the marker set passed to it carries them.
    FMarkerSet.CursorsEnabled = true;
    FMarkerSet.CursorCurrentEnabled = true;
    DrawCalibrationCursors();
    Status(QStringLiteral("StatusPanelImage"),
           QString::asprintf("X=%d px  Y=%d px%s", at.x(), at.y(), snapped ? " (A)" : ""));
}

void TCalibrationController::IEVCalibrationMouseMove(QPoint p) {
    const int H = FCalibration->Layer(0).Height();
    Status(QStringLiteral("StatusPanelImage"), QString::asprintf("X=%d px  Y=%d px", p.x(), H - 1 - p.y()));
}

void TCalibrationController::ButtonSetClick(TExtendedPoint& M) {
    // Without a CameraPosition hook the marker is offered the position (0, 0).
    const QPoint cam = CameraPosition ? CameraPosition() : QPoint();
    // BindMarker decides whether the link is made; only when it reports true does the set count as
    // differing from its AIX file. The cursors are redrawn in both cases.
    if (BindMarker(FMarkerSet, M, cam)) {
        AixModified = true;
        UpdateStatusPanelAIXPath();
    }
    DrawCalibrationCursors();
}

// Clears one marker's image point, camera position or link through ResetMarker and marks the AIX
// data as modified without testing whether anything changed.
void TCalibrationController::ButtonResetClick(TExtendedPoint& M) {
    ResetMarker(M);
    DrawCalibrationCursors();
    AixModified = true;
    UpdateStatusPanelAIXPath();
}

void TCalibrationController::ButtonSetLBClick() {
    ButtonSetClick(FMarkerSet.LB);
}
void TCalibrationController::ButtonSetRBClick() {
    ButtonSetClick(FMarkerSet.RB);
}
void TCalibrationController::ButtonSetLTClick() {
    ButtonSetClick(FMarkerSet.LT);
}
void TCalibrationController::ButtonResetLBClick() {
    ButtonResetClick(FMarkerSet.LB);
}
void TCalibrationController::ButtonResetRBClick() {
    ButtonResetClick(FMarkerSet.RB);
}
void TCalibrationController::ButtonResetLTClick() {
    ButtonResetClick(FMarkerSet.LT);
}

// Writes the markers and only then adopts the file as the current one. On failure the error is
// shown here, and AixPath and AixModified keep their values, so the status still describes the
// earlier file.
void TCalibrationController::SaveAix(const QString& fileName) {
    if (const TResult<void> r = FMarkerSet.SaveToIniFileAIX(fileName); !r) {
        // A file that could not be written is not the session's AIX file.
        FMessenger->OpenMessageWindow();
        FMessenger->PrintLine(LangFormat(QStringLiteral("Error_s"), {ErrorText(r.Error())}));
        FMessenger->CloseEnabled(true);
        return;
    }
    // Pending events are handled here, so other slots may run before the path and the modified
    // flag are updated.
    QApplication::processEvents();
    AixPath = fileName;
    AixModified = false;
    UpdateStatusPanelAIXPath();
}

TResult<void> TCalibrationController::LoadAix(const QString& fileName) {
    // A missing or damaged file changes nothing.
    if (TResult<void> r = FMarkerSet.LoadFromIniFileAIX(fileName); !r)
        return r;
    QApplication::processEvents();
    // The markers have just been replaced, so the view is redrawn before the new path is reported.
    DrawCalibrationCursors();
    AixPath = fileName;
    AixModified = false;
    UpdateStatusPanelAIXPath();
    // A calibration made for another picture (another resolution) is kept but does not fit this one.
    const QImage& image = FCalibration->Layer(0).Bitmap;
    // A picture of one pixel or less in either direction counts as no picture, so there is nothing
    // to compare the markers with. The outcome of the comparison is only shown: the load still
    // succeeds and the markers stay.
    if (image.width() > 1 && image.height() > 1)
        ReportMarkersOutside(MarkersOutsideImage(FMarkerSet, image.size()), image.size());
    return {};
}

// Prints one line per entry with the picture's size and returns true when it reported something.
// Generation uses that result to stop, while LoadAix ignores it. An empty list opens no window.
bool TCalibrationController::ReportMarkersOutside(const QStringList& outside, QSize image) {
    if (outside.isEmpty())
        return false;
    FMessenger->OpenMessageWindow();
    for (const QString& m : outside)
        FMessenger->PrintLine(Fmt("Marker_outside_calibration_image") + QStringLiteral(": ") + m +
                              QStringLiteral(", ") + Fmt("Calibration_image_size") +
                              QStringLiteral(" %1 × %2").arg(image.width()).arg(image.height()));
    FMessenger->PrintLine(Fmt("Rebind_or_load_matching_calibration"));
    FMessenger->PrintLine(kSeparator);
    FMessenger->CloseEnabled(true);
    return true;
}

void TCalibrationController::UpdateStatusPanelAIXPath() {
    Status(QStringLiteral("StatusPanelAIXPath"), AixStatusText(AixPath, AixModified));
}

void TCalibrationController::CalibrationPageShown() {
    FMarkerSet.CursorsEnabled = true;
    // The current point is hidden until the next right click sets it again. Both views store their
    // point in the same Current field, so one left over from the print view would be in the other
    // picture's pixels.
    FMarkerSet.CursorCurrentEnabled = false;
    DrawCalibrationCursors();
}

// Both flags are cleared even when no redraw is requested; the argument only decides whether the
// print view is repainted at once.
void TCalibrationController::OtherPageShown(bool redrawPrintView) {
    FMarkerSet.CursorsEnabled = false;
    FMarkerSet.CursorCurrentEnabled = false;
    if (redrawPrintView)
        FCursors.DrawCursors(FPrinting, FMarkerSet);
}

void TCalibrationController::LayersMerged() {
    // Only the current point is hidden; CursorsEnabled keeps the value set by the last page
    // change.
    FMarkerSet.CursorCurrentEnabled = false;
    DrawCalibrationCursors();
}

// ---- generation ------------------------------------------------------------------------------------

void TCalibrationController::ConnectEvents(TProgramEvents* events) {
    // A null pointer is accepted: it is stored, nothing is connected, and drawing() then reports
    // false.
    FEvents = events;
    if (!events)
        return;
    QAbstractButton* generate = FEditingPage->Form()->ButtonGeneratePrintImage;
    // The button is the context object of both connections, so Qt drops them when it is destroyed
    // and the captured pointer is not used afterwards.
    connect(events, &TProgramEvents::PrintStarted, generate, [generate] { generate->setEnabled(false); });
    connect(events, &TProgramEvents::PrintEnded, generate, [generate] { generate->setEnabled(true); });
}

bool TCalibrationController::drawing() const {
    return FEvents && FEvents->Drawing();
}

// Runs its checks in order (no print running, a real source picture, usable markers, markers
// inside the picture) and stops with a message at the first that fails. When all pass it starts
// the transform and returns at once; TransformCompleted does the rest.
void TCalibrationController::ButtonGeneratePrintImageClick() {
    // The button is disabled during a print once ConnectEvents has run; this test also stops a
    // call that arrives without a click.
    if (drawing()) {
        FMessenger->OpenMessageWindow();
        FMessenger->PrintLine(Fmt("Generate_New_Image_Denied"));
        FMessenger->CloseEnabled(true);
        return;
    }
    const QImage& source = FCalibration->Layer(0).Bitmap;
    if (source.width() <= 1 || source.height() <= 1) {
        FMessenger->OpenMessageWindow();
        FMessenger->PrintLine(Fmt("No_source_image_for_conversion"));
        FMessenger->PrintLine(Fmt("Import_and_merge_layers_first"));
        FMessenger->PrintLine(kSeparator);
        FMessenger->CloseEnabled(true);
        return;
    }
    if (!FMarkerSet.IsValidForTransform()) {
        FMessenger->OpenMessageWindow();
        FMessenger->PrintLine(Fmt("Cannot_perform_conversion_possible_reasons"));
        FMessenger->PrintLine(Fmt("Marker_points_on_same_line"));
        FMessenger->PrintLine(Fmt("Not_all_points_specified"));
        FMessenger->PrintLine(kSeparator);
        FMessenger->CloseEnabled(true);
        return;
    }
    if (ReportMarkersOutside(MarkersOutsideImage(FMarkerSet, source.size()), source.size()))
        return;
    // No CloseEnabled(true) follows on this path; TransformCompleted gives it at the end, for
    // success and failure alike.
    FMessenger->OpenMessageWindow();
    FMessenger->PrintLine(Fmt("Generating_print_image"));
    FMessenger->PrintLine(kSeparator);
    // Lets the window paint its first lines before the work begins.
    QApplication::processEvents();
    const TInterpolation interp = InterpolationForIndex(FEditingPage->Form()->CBoxInterpol->currentIndex());
    FGenerating = true;
    auto* thread = new TTransformImageThread(source, FMarkerSet, interp.InterpolX, Fmt("Conversion_error"));
    // The queued connection runs TransformCompleted in the controller's thread, where widgets may
    // be touched. It must be made before start(), or a quick transform could finish unheard. The
    // thread object has no parent, so TransformCompleted is what disposes of it.
    connect(
        thread, &TTransformImageThread::OnComplete, this, [this, thread] { TransformCompleted(thread); },
        Qt::QueuedConnection);
    thread->start();
}

void TCalibrationController::TransformCompleted(TTransformImageThread* thread) {
    // The completion signal can arrive while the thread is still winding down, and a QThread must
    // not be destroyed while running. deleteLater keeps the object alive for the reads below; it
    // is not used after Output().
    thread->wait();
    thread->deleteLater();
    FGenerating = false;
    // A failure returns before anything is stored, so the earlier print image, results and scale
    // remain in use.
    if (!thread->Success()) {
        FMessenger->PrintLine(LangFormat(QStringLiteral("Processing_error_s"), {thread->ErrorMessage()}));
        FMessenger->CloseEnabled(true);
        emit GenerationFinished(false);
        return;
    }
    // Store the result: the print original and layer 0 of the print view.
    FMarkerSet.Results = thread->Results();
    FMarkerSet.IsTransformed = true;
    PrintOriginalImage = thread->Output();
    FPrinting->Clear();
    FPrinting->SetLayersCurrent(0);
    FPrinting->Layer(0).SetBitmap(PrintOriginalImage);
    FCalibration->SetLayersCurrent(0);
    TImageLayer& calib = FCalibration->Layer(0);
    // The source layer is brought to 8-bit grey as well; one already in that format is left as it
    // is, sparing a needless replacement.
    if (calib.Bitmap.format() != QImage::Format_Grayscale8)
        calib.SetBitmap(calib.Bitmap.convertToFormat(QImage::Format_Grayscale8));

    const TInterpolation interp = InterpolationForIndex(FEditingPage->Form()->CBoxInterpol->currentIndex());
    // The scale belongs to the picture just stored and is set before the cursors are drawn and
    // before print-view clicks are converted to camera positions.
    FMarkerSet.ScaleImage = interp.Factor;
    FPrinting->Layer(0).Name = interp.Name;
    FCursors.DrawCursors(FPrinting, FMarkerSet);
    FPrinting->Fit();
    QApplication::processEvents();

    FMessenger->PrintLine(FMarkerSet.GetTransformReport());
    FMessenger->PrintLine(Fmt("IMAGE_SCALE"));
    // Kept in a named variable because the %s below reads its bytes through a bare pointer;
    // QString::asprintf expects UTF-8 there.
    const QByteArray name = interp.Name.toUtf8();
    // The sign of InterpolX picks the wording: 2 reports an interpolation, -2 a reduction and 0 no
    // change.
    if (interp.InterpolX >= 1)
        FMessenger->PrintLine(
            LangFormat(QStringLiteral("Scaling_s_interpolation_by_f"), {interp.Name, interp.Factor}));
    else if (interp.InterpolX < 0)
        FMessenger->PrintLine(
            LangFormat(QStringLiteral("Scaling_s_reduction_to_f"), {interp.Name, interp.Factor}));
    else
        FMessenger->PrintLine(LangFormat(QStringLiteral("Scaling_s_no_change"), {interp.Name}));
    Status(QStringLiteral("StatusPanelImageInfoWH"),
           QString::asprintf("%d×%d px  (Interp: %s)", PrintOriginalImage.width(),
                             PrintOriginalImage.height(), name.constData()));
    // The hook runs after the image, results and scale are in place but before the final message;
    // GenerationFinished is emitted last, once the window may be closed.
    if (GenerationSucceeded)
        GenerationSucceeded();
    FMessenger->PrintLine(kSeparator);
    FMessenger->PrintLine(Fmt("Done_image_ready_for_printing"));
    FMessenger->CloseEnabled(true);
    emit GenerationFinished(true);
}

// ---- print view ------------------------------------------------------------------------------------

void TCalibrationController::IEVPrintingMouseDown(Qt::MouseButton button, QPoint p) {
    // During a print the view ignores clicks entirely, so neither the status nor the current point
    // changes.
    if (drawing())
        return;
    const int H = FPrinting->Layer(0).Height();
    const int r = H - 1 - p.y();
    Status(QStringLiteral("StatusPanelImage"), QString::asprintf("X=%d px, Y=%d px", p.x(), r));
    if (button != Qt::RightButton)
        return;
    // Here Current holds print-image pixels, with the row counted from the bottom as GetCameraY
    // expects.
    FMarkerSet.Current.X = p.x();
    FMarkerSet.Current.Y = r;
    // The current point is shown alone, without the three markers, which refer to the calibration
    // picture.
    FMarkerSet.CursorsEnabled = false;
    FMarkerSet.CursorCurrentEnabled = true;
    FCursors.DrawCursors(FPrinting, FMarkerSet);
    // The camera travels only when the machine is online and a GoTo hook is set. A missing
    // EditingPageShowing hook counts as the page being shown, whereas missing events block the
    // move.
    if ((!EditingPageShowing || EditingPageShowing()) && FEvents && FEvents->Online() && GoTo)
        GoTo(FMarkerSet.GetCameraX(p.x()), FMarkerSet.GetCameraY(r));
}

void TCalibrationController::IEVPrintingMouseMove(QPoint p) {
    if (drawing())
        return;
    // The row is shown from the bottom, as in the click handler: with a height of 500, picture row
    // 499 reads as 0.
    const int H = FPrinting->Layer(0).Height();
    Status(QStringLiteral("StatusPanelImage"), QString::asprintf("X=%d px  Y=%d px", p.x(), H - 1 - p.y()));
}

} // namespace qor
