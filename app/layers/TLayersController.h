#pragma once
// Wires the page "1. Импорт слоев" to the layer view: imports (pictures, Gerber, Excellon), the layer
// list and its buttons, the per-layer operations, the view events, and the merge into the calibration
// view. The rules themselves live in LayerNameUtils and LayerCanvas.
#include "shell/Result.h"

#include <QObject>
#include <QString>
#include <functional>

class QAbstractButton;
class QLabel;
class TLayeredImageView;

namespace qor {

class TImportPage;
class IMessenger;
class TForm7;
class TLayerConversionThread;

class TLayersController : public QObject {
    Q_OBJECT
public:
    TLayersController(TImportPage* page, TLayeredImageView* layers, TLayeredImageView* calibration,
                      QAbstractButton* mergeButton, IMessenger* messenger, TForm7* form7,
                      QObject* parent = nullptr);

    // Open dialog (title, filter, default extension) -> chosen path or empty. Defaults to QFileDialog.
    std::function<QString(const QString&, const QString&, const QString&)> ChooseOpenFile;
    // Error box with the system's reason when an outside tool could not be started. Defaults to the
    // platform's error box over the message window.
    std::function<void(const QString&)> ShowErrorBox;
    // Status bar: panel name ("StatusPanelImage", "StatusPanelImageInfoWH", "StatusPanelimagePath"), text.
    std::function<void(const QString&, const QString&)> ShowStatus;
    // After a merge: the calibration page hides the cursor and redraws its markers.
    std::function<void()> OnMerged;
    // Whether the import tab is showing (right clicks on the layer view update the cursor labels).
    std::function<bool()> ImportTabShowing;
    void SetCursorLabels(QLabel* x, QLabel* y);
    // Folder of the program (temporary files, gerbv); ProgramDir() by default.
    QString ProgramDirectory;
    // Folder of the conversions' temporary files; ScratchDir() by default.
    QString ScratchDirectory;
    // gerbv to use; unset = FindGerbv(ProgramDirectory).
    std::function<QString()> GerbvPath;

    void UpdateCanvasSize(TLayeredImageView* view, int padding);
    void CenterLayerRelativeToBase(int LayerIndex);
    void CenterAndAlignLayer(int LayerIndex);
    // Shows the alignment steps that were left out in the message window.
    void ReportSkippedAlignment(const QList<TError>& skipped);
    void RefreshLayerList();

    void ImportImage(const QString& path);
    void ImportGerber(const QString& path);
    void ImportExcellon(const QString& path, bool showOptions = true);
    void MergeLayers();

    // Handlers.
    void BImageImportClick();
    // The open dialogs' filters (the dictionary's form, "title (patterns)|patterns|All files").
    static QString GerberFilter();
    static QString ExcellonFilter();
    void BGerberImportClick();
    void BExcellonImportClick();
    void ButtonImportImageClick() { MergeLayers(); }
    void ListBoxImageLayersClickCheck(int item, bool checked);
    void ListBoxImageLayersListBoxClick(int item);
    void ButtonLayerUpClick();
    void ButtonLayerDownClick();
    void ButtonLayerDeleteClick();
    void ComboBoxLayerAlphaChange(int index);
    void ComboBoxBackColorChange(int index);
    void NegativeClick();
    void MirrorXClick();
    void MirrorYClick();
    void RotateClick();
    QString InteractionHint(int code, int x, int y) const;

    int GerberDpi(int fallback) const;
    bool Busy() const { return FBusy; }

signals:
    // A conversion finished and its completion ran (ok: a layer was added).
    void ConversionFinished(bool ok);

private:
    void Status(const QString& panel, const QString& text);
    void Say(const QString& line);
    template <typename... Args>
    void SayF(const char* id, Args... args);
    bool RefuseBackground();
    void MirrorCurrentLayer(bool horizontal);
    void SelectListItem(int item);
    // ComboBoxLayerAlpha shows the transparency of layer L.
    void ShowLayerTransparency(int L);
    int SelectedLayer() const;
    void StartConversion(TLayerConversionThread* thread);
    void ConversionCompleted(TLayerConversionThread* thread, bool gerber);
    // The end of every conversion: its temporary files removed, the window closable, the result announced.
    void Finish(TLayerConversionThread* thread, bool ok);
    void LayerNotify(int layer, int what);

    TImportPage* FPage;
    TLayeredImageView* FLayers;
    TLayeredImageView* FCalibration;
    IMessenger* FMessenger;
    TForm7* FForm7;
    QLabel* FCursorX = nullptr;
    QLabel* FCursorY = nullptr;
    bool FBusy = false;
    // The program itself fills or selects in the layer list: the list's signals are not the operator's.
    bool FFilling = false;
};

} // namespace qor
