// The main window's part of the training dataset: the dataset panel's controller on the camera view,
// its folder, its questions, the Ctrl+D toggle and its share of the camera's overlay and right button.
#include "camera/TCameraController.h"
#include "camera/TTrainingController.h"
#include "dataset/TDatasetController.h"
#include "dataset/TDatasetPage.h"
#include "hub/TForm1.h"
#include "shell/MessageHook.h"
#include "shell/ProgramDir.h"

#include <QMessageBox>
#include <QTabWidget>

namespace qor {

void TForm1::createDataset() {
    FDataset = new TDatasetController(FDatasetPage, FCameraController,
                                      SettingsDir() + QStringLiteral("ImageDataSet"), this);
    FDataset->SetMessenger(FMessenger.get());
    FDataset->AskYesNoCancel = [this](const QString& text) {
        const auto b = QMessageBox::question(this, windowTitle(), text,
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return b == QMessageBox::Yes ? 0 : (b == QMessageBox::No ? 1 : 2);
    };
    FCameraController->FramesFrozen = [this] { return FDataset->Manager().IsMarkingActive(); };
    const auto training = FCameraController->OverlayReplaced;
    FCameraController->OverlayReplaced = [this, training] {
        return FDataset->DrawOverlay() || (training && training());
    };
    FTraining->DatasetMarking = [this] { return FDataset->Manager().IsMarkingActive(); };
    FHook->OnToggleDatasetMode = [this] {
        FDataset->ToggleMode();
        if (FDataset->Manager().CurrentWorkMode() != wmCNC) {
            FMainTabs->setCurrentWidget(FVisionTabs->parentWidget());
            FVisionTabs->setCurrentWidget(FDatasetPage);
        }
    };
    FDataset->Start();
}

} // namespace qor
