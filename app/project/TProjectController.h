#pragma once
// Wires the page "Проект": save and load of the whole job on a worker thread with the message
// window, the synchronous load of a project named on the command line, and the question about
// unsaved work when the program closes.
#include "project/ProjectArchive.h"

#include <QObject>
#include <QVector>
#include <functional>

class TLayeredImageView;

namespace qor {

class IMessenger;
class TMarkerSet;
class TProjectPage;
class TProjectOperationThread;

class TProjectController : public QObject {
    Q_OBJECT
public:
    TProjectController(TProjectPage* page, TLayeredImageView* calibration, TLayeredImageView* printing,
                       TLayeredImageView* layers, IMessenger* messenger, TMarkerSet& markers,
                       QObject* parent = nullptr);
    // A save or load still running is waited for: the archive is never left half-written.
    ~TProjectController() override;

    // Hooks filled by the main window.
    std::function<TImageSettings()> GetImageSettings;
    std::function<void(const TImageSettings&)> ApplyImageSettings;
    std::function<QImage()> GetPrintOriginal;
    std::function<void(const QImage&)> SetPrintOriginal;
    std::function<QString(bool save)> ChooseFile;    // dialog; empty = cancelled
    std::function<void()> ProjectLoaded;             // layer list, cursors
    std::function<void(const QString&)> ShowQorPath; // StatusPanelQorPath
    std::function<int()> GetActiveView;              // the print step shown
    std::function<void(int)> ApplyActiveView;
    // A project whose pictures are in another program's format: apply the members that were read?
    // Unset: no, nothing is applied.
    std::function<bool(const QStringList& skipped)> ConfirmSkipped;

    void BtnSaveProjectClick();
    void BtnLoadProjectClick();
    void SaveProject(const QString& fileName);
    void LoadProject(const QString& fileName);
    // Without a thread (start-up): empty on success, else the error text.
    QString LoadProjectNow(const QString& fileName);
    bool SaveProjectNow(const QString& fileName, QString* error);

    bool Busy() const { return FThread != nullptr; }
    // The project file last loaded or saved; empty before that.
    QString CurrentFile() const { return FCurrentFile; }
    // Layers, markers or the print image changed since the start, the last save or the last load.
    bool HasUnsavedWork() const;
    // Whatever is shown now counts as saved.
    void MarkSaved();

signals:
    void OperationFinished(bool success);

private:
    TProjectData Collect() const;
    void Apply(TProjectData& data);
    bool AcceptSkipped(const TProjectData& data) const;
    void Start(TProjectOperationThread* thread, const char* titleId, bool load);
    void Finished(bool load);
    QVector<qint64> Fingerprint() const;
    void setCurrentFile(const QString& fileName);

    TProjectPage* FPage;
    TLayeredImageView* FCalibration;
    TLayeredImageView* FPrinting;
    TLayeredImageView* FLayers;
    IMessenger* FMessenger;
    TMarkerSet& FMarkers;
    TProjectOperationThread* FThread = nullptr;
    QVector<qint64> FSaved;
    QString FCurrentFile;
};

} // namespace qor
