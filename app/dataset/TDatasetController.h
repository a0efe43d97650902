#pragma once
// The dataset panel beside the camera view: freezing a frame, marking its holes with the right mouse
// button, storing it with its labels, browsing and re-editing stored frames, deleting them, and packing
// and sending the whole folder (on a worker thread, TDatasetUploadRun) with a log of every action.
// The main window creates it and hands it the Ctrl+D toggle.
#include "dataset/DatasetUpload.h"
#include "dataset/ImageDataSetManager.h"

#include <QObject>
#include <QPointF>
#include <functional>
#include <memory>

class QImage;

namespace qor {

class IMessenger;

class TCameraController;
class TDatasetPage;

class TDatasetController : public QObject {
    Q_OBJECT
public:
    // Frames are stored in `folder`.
    TDatasetController(TDatasetPage* page, TCameraController* camera, const QString& folder,
                       QObject* parent = nullptr);
    ~TDatasetController() override;

    // The messaging service (messages and Yes/No confirmations; plain message boxes without one) and
    // the Yes/No/Cancel question (0, 1, 2).
    void SetMessenger(IMessenger* messenger) { FMessenger = messenger; }
    std::function<int(const QString& text)> AskYesNoCancel;

    TImageDataSetManager& Manager() { return *FManager; }
    TDatasetUploadRun& Upload() { return FUpload; }
    int LastDSIndex() const { return FLastDSIndex; }

    // The window was shown: the panel is put away until Ctrl+D.
    void Start();
    // Ctrl+D: wmCNC from wmIdle, wmIdle otherwise.
    void ToggleMode();
    // The camera view's overlay while marking: the circles instead of the sight. False otherwise.
    bool DrawOverlay();

    void DataSetModeChanged(TWorkModeDS mode);
    void UpdateDataSetFileList();
    void ListBoxFileListDSListBoxClick();
    void BtnCreateDSClick();
    void BtnSaveDSClick();
    void BtnCancelDSClick();
    void BtnDeleteDSClick();
    void BtnPackAndSendDSClick();
    void IEVCameraMouseDown(Qt::MouseButton button, QPoint pixel);
    void IEVCameraMouseMove(QPoint pixel);
    void IEVCameraMouseUp(Qt::MouseButton button, QPoint pixel);
    void DrawAllPoints();
    void ResetToCameraMode();

    void Log(const QString& line);

private:
    IMessenger* FMessenger = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onNickChanged();
    void onUploadLine(const TUploadLine& line);
    void onUploadFinished();
    void updateButtons();
    bool frameShown() const;
    const QImage& frame() const;
    bool saveCurrent(); // saves layer 0 with the points; logs a failure
    void selectName(const QString& name);
    void clearSelection();
    bool confirm(const QString& text);
    void inform(const QString& text);

    TDatasetPage* FPage;
    QObject* FNickEdit = nullptr; // compared only: key events may arrive while the page goes
    TCameraController* FCamera;
    std::unique_ptr<TImageDataSetManager> FManager;
    TDatasetUploadRun FUpload;
    int FLastDSIndex = -1;
    bool FDragging = false;
    QPointF FMouseDownPos;
    bool FSelecting = false; // selection changed by the program, not the operator
};

} // namespace qor
