// The main window's part of the page "Проект": the project controller and its hooks, and the
// question about unsaved work at close.
#include "calibration/ImageEffects.h"
#include "calibration/TCalibrationController.h"
#include "calibration/TEditingPage.h"
#include "calibration/TImageEffectsController.h"
#include "hub/TForm1.h"
#include "layers/TLayersController.h"
#include "print/TPrintController.h"
#include "project/TProjectController.h"
#include "project/TProjectPage.h"
#include "shell/Dialogs.h"
#include "shell/FileDialogFilter.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "ui/LayeredImageView.h"
#include "ui_TEditingPage.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace qor {

// The hooks hold this and look up the other controllers when they are called, so those controllers
// need to exist only by the first call. The page, the three views and the messenger are handed
// over at once and must exist before this runs.
void TForm1::createProject() {
    FProjectController = new TProjectController(FProjectPage, FViewCalibration, FViewPrinting, FViewLayers,
                                                FMessenger.get(), MarkerSet, this);
    TProjectController* pc = FProjectController;
    // This is the mirror of ApplyImageSettings: a field added to one needs its line in the other,
    // or it is lost between save and load.
    pc->GetImageSettings = [this] {
        TImageSettings s;
        const TImageEffects e = FImageEffectsController->ImageEffects();
        s.NoiseReductionKS = e.NoiseReductionKS;
        s.DilateKSX = e.DilateKSX;
        s.DilateKSY = e.DilateKSY;
        // The choice is kept as its position in the combo box, so reordering the entries changes
        // what a stored number means.
        s.Interpol = FEditingPage->Form()->CBoxInterpol->currentIndex();
        s.StatusPanelAIXPath = FAixStatus->text();
        s.AIXFullPath = FCalibrationController->AixPath;
        s.AIXFileModified = FCalibrationController->AixModified;
        return s;
    };
    pc->ApplyImageSettings = [this](const TImageSettings& s) {
        // The braces fill the effects by position: noise reduction, then X, then Y dilation.
        FImageEffectsController->SetImageEffects({s.NoiseReductionKS, s.DilateKSX, s.DilateKSY});
        FEditingPage->Form()->CBoxInterpol->setCurrentIndex(s.Interpol);
        FAixStatus->setText(s.StatusPanelAIXPath);
        FCalibrationController->AixPath = s.AIXFullPath;
        FCalibrationController->AixModified = s.AIXFileModified;
        // The refresh comes last, once the path, the modified flag and the label text are the
        // restored ones.
        FCalibrationController->UpdateStatusPanelAIXPath();
    };
    pc->GetPrintOriginal = [this] { return FCalibrationController->PrintOriginalImage; };
    pc->SetPrintOriginal = [this](const QImage& i) { FCalibrationController->PrintOriginalImage = i; };
    pc->GetActiveView = [this] { return FPrintTabs->currentIndex(); };
    pc->ApplyActiveView = [this](int index) {
        // An index that no tab has leaves the current tab alone: with three tabs 0 to 2 are
        // accepted, and -1 (what currentIndex gives without tabs) is ignored.
        if (index >= 0 && index < FPrintTabs->count())
            FPrintTabs->setCurrentIndex(index);
    };
    pc->ShowQorPath = [this](const QString& f) { FQorStatus->setText(f); };
    pc->ProjectLoaded = [this] {
        FCalibrationController->DrawCalibrationCursors();
        FLayersController->RefreshLayerList();
        FPrintController->UpdateExpectedTime(); // the loaded print image's job time
    };
    // An empty result means that the user cancelled; askAboutUnsavedWork relies on this.
    pc->ChooseFile = [this, pc](bool save) {
        const QString filter = DialogFilter(LangText(QStringLiteral("QOR_project_files")));
        const QString title =
            LangText(save ? QStringLiteral("Save_project") : QStringLiteral("Open_project"));
        QFileDialog d(this, title, QString(), filter);
        d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // A name typed without an extension gets this one: "board" becomes "board.qor".
        d.setDefaultSuffix(QStringLiteral("qor"));
        // Saving offers the open project's file (also when asked at close).
        if (save && !pc->CurrentFile().isEmpty())
            d.selectFile(pc->CurrentFile());
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first()
                                                                             : QString();
    };
    // Closing the box without an answer counts as No, since just Yes gives true.
    pc->ConfirmSkipped = [this](const QStringList& skipped) {
        return QMessageBox::question(this, QStringLiteral("QOR"),
                                     LangFormat(QStringLiteral("Project_skipped_question_s"),
                                                {skipped.join(QStringLiteral(", "))})) == QMessageBox::Yes;
    };
    LoadProjectFile = [pc](const QString& f) { return pc->LoadProjectNow(f); };
    pc->MarkSaved(); // the empty job of the start is nothing to lose
}

// True lets the close go on, false keeps the window open. The question is skipped when the option
// is off, a print runs or there is nothing unsaved. Otherwise true needs either the discard button
// or a save that succeeded.
bool TForm1::askAboutUnsavedWork() {
    // A running print has its own rule at close; a running save or load is waited for below.
    if (!FOptions.AskAboutUnsavedWork || IsPrinting || !FProjectController ||
        !FProjectController->HasUnsavedWork())
        return true;
    // The box starts without standard buttons, because the three below carry texts from the
    // language dictionary.
    QMessageBox box(QMessageBox::Question, QStringLiteral("QOR"),
                    LangText(QStringLiteral("Project_unsaved_work")), QMessageBox::NoButton, this);
    QPushButton* save =
        box.addButton(LangText(QStringLiteral("Project_save_button")), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(LangText(QStringLiteral("Project_discard_button")), QMessageBox::DestructiveRole);
    QPushButton* cancel =
        box.addButton(LangText(QStringLiteral("Project_cancel_button")), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // Escape and the title bar's close button now count as cancel, so dismissing the box never
    // discards work.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == discard)
        return true;
    if (box.clickedButton() != save)
        return false;
    // Leaving the file dialog without a name cancels the close as well, so the work stays open.
    const QString file = FProjectController->ChooseFile ? FProjectController->ChooseFile(true) : QString();
    if (file.isEmpty())
        return false;
    QString error;
    // A failed save shows its reason and stops the close, as the work exists nowhere else yet.
    if (!FProjectController->SaveProjectNow(file, &error)) {
        ShowMessage(LangFormat(QStringLiteral("Error_s"), {error}));
        return false;
    }
    return true;
}

} // namespace qor
