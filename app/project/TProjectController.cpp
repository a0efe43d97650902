/*
 * Carries a project between the views and its archive, either on a worker thread or directly on
 * the caller's. A save takes a snapshot with Collect before the worker starts; a load fills a
 * separate TProjectData that reaches the views through Apply only after it succeeded and any
 * skipped members were accepted. Start admits one threaded operation at a time and Finished ends
 * it. Unsaved work is found by comparing the current Fingerprint with the one kept by MarkSaved.
 */
#include "project/TProjectController.h"

#include "project/ProjectThreads.h"
#include "project/TProjectPage.h"
#include "shell/ErrorText.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/Log.h"
#include "shell/Messenger.h"
#include "ui/LayeredImageView.h"
#include "ui_TProjectPage.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QProgressBar>

namespace qor {

// The markers are held by reference and the page and views by plain pointer, so all of them must
// outlive the controller.
TProjectController::TProjectController(TProjectPage* page, TLayeredImageView* calibration,
                                       TLayeredImageView* printing, TLayeredImageView* layers,
                                       IMessenger* messenger, TMarkerSet& markers, QObject* parent)
    : QObject(parent), FPage(page), FCalibration(calibration), FPrinting(printing), FLayers(layers),
      FMessenger(messenger), FMarkers(markers) {
    connect(FPage->Form()->BtnSaveProject, &QAbstractButton::clicked, this,
            &TProjectController::BtnSaveProjectClick);
    connect(FPage->Form()->BtnLoadProject, &QAbstractButton::clicked, this,
            &TProjectController::BtnLoadProjectClick);
    // The hooks are still empty here, so this fingerprint has no entry for the print image. Once
    // GetPrintOriginal is set the fingerprint grows by one entry, so MarkSaved must run again
    // after the hooks are filled.
    MarkSaved();
}

TProjectController::~TProjectController() {
    // Waiting does not run the event loop, so Finished is not called for this operation and a load
    // that ends here is not applied.
    if (FThread) {
        FThread->wait();
        delete FThread;
    }
}

// Settings is set even when the hooks are not; the fields then keep their defaults.
TProjectData TProjectController::Collect() const {
    TProjectData d;
    TProjectSettings s;
    if (GetImageSettings)
        s.Image = GetImageSettings();
    if (GetActiveView)
        s.ActiveView = GetActiveView();
    d.Settings = s;
    d.Calibration = FCalibration->Layers(); // pictures are shared until someone changes them
    d.Printing = FPrinting->Layers();
    d.Layers = FLayers->Layers();
    d.Markers = FMarkers;
    if (GetPrintOriginal)
        d.PrintOriginal = GetPrintOriginal();
    return d;
}

// Call this only with a complete, accepted load. A view whose member is absent keeps its contents,
// whereas absent markers are reset.
void TProjectController::Apply(TProjectData& d) {
    if (d.Settings && ApplyImageSettings)
        ApplyImageSettings(d.Settings->Image);
    if (d.Markers)
        FMarkers = *d.Markers;
    else
        FMarkers.Reset();
    if (d.Calibration) {
        FCalibration->SetLayers(*d.Calibration);
        TImageLayer& current = FCalibration->CurrentLayer();
        // The calibration picture must be 8-bit grey; a null picture is left alone because there
        // is nothing to convert.
        if (!current.Bitmap.isNull() && current.Bitmap.format() != QImage::Format_Grayscale8)
            current.SetBitmap(current.Bitmap.convertToFormat(QImage::Format_Grayscale8));
        FCalibration->SetLayersCurrent(0);
        FCalibration->Fit();
        FCalibration->Update();
    }
    if (d.Printing) {
        FPrinting->SetLayers(*d.Printing);
        FPrinting->SetLayersCurrent(0);
        FPrinting->Fit();
        FPrinting->Update();
    }
    if (d.Layers) {
        FLayers->SetLayers(*d.Layers);
        FLayers->Fit();
        FLayers->Update();
    }
    if (!d.PrintOriginal.isNull() && SetPrintOriginal)
        SetPrintOriginal(d.PrintOriginal);
    // Taken after the views, markers and print image have changed, so the loaded state itself does
    // not count as unsaved work.
    MarkSaved();
    if (d.Settings && ApplyActiveView)
        ApplyActiveView(d.Settings->ActiveView);
}

// With nothing skipped the operator is not asked.
bool TProjectController::AcceptSkipped(const TProjectData& d) const {
    return d.Skipped.isEmpty() || (ConfirmSkipped && ConfirmSkipped(d.Skipped));
}

void TProjectController::BtnSaveProjectClick() {
    const QString f = ChooseFile ? ChooseFile(true) : QString();
    if (!f.isEmpty())
        SaveProject(f);
}

void TProjectController::BtnLoadProjectClick() {
    const QString f = ChooseFile ? ChooseFile(false) : QString();
    if (!f.isEmpty())
        LoadProject(f);
}

// Collect runs here on the calling thread, so the worker does not touch the views.
void TProjectController::SaveProject(const QString& fileName) {
    Start(new TProjectSaveThread(fileName, Collect(), LangText(QStringLiteral("Project_saved_to_file"))),
          "Saving_project", false);
}

void TProjectController::LoadProject(const QString& fileName) {
    TProjectData base;
    base.Markers = FMarkers; // what the marker file leaves out (the laser offset) stays
    Start(new TProjectLoadThread(fileName, std::move(base),
                                 LangText(QStringLiteral("Project_loaded_from_file"))),
          "Loading_project", true);
}

// Takes ownership of the thread object. While another operation runs, the new one is deleted
// unstarted and the request has no other effect.
void TProjectController::Start(TProjectOperationThread* thread, const char* titleId, bool load) {
    if (FThread) {
        delete thread;
        return;
    }
    FThread = thread;
    // ShowProgress
    FMessenger->OpenMessageWindow();
    // The message window stays closed to the operator's close command until Finished enables it
    // again.
    FMessenger->CloseEnabled(false);
    FMessenger->PrintLine(LangText(QString::fromLatin1(titleId)));
    FMessenger->PrintLine(LangFormat(QStringLiteral("File_s"), {QFileInfo(thread->FileName()).fileName()}));
    QProgressBar* bar = FPage->Form()->ProgressBarProject;
    bar->setValue(0);
    // The signal is emitted on the worker, so it is queued to the bar's thread, where widgets may
    // be changed. The fraction is rounded to whole percent: 0.456 gives 46.
    connect(
        thread, &TProjectOperationThread::Progress, bar,
        [bar](double f) { bar->setValue(int(f * 100.0 + 0.5)); }, Qt::QueuedConnection);
    // Connected before start, so that even a very short operation is reported.
    connect(thread, &QThread::finished, this, [this, load] { Finished(load); });
    thread->start();
}

// Runs on the controller's thread after run() has returned. There are three outcomes: failed,
// declined because of skipped members, or done; only the last changes the project name and the
// saved state.
void TProjectController::Finished(bool load) {
    TProjectOperationThread* t = FThread;
    // Cleared first, so Busy() is already false when the hooks and OperationFinished run.
    FThread = nullptr;
    // The finished signal is sent shortly before the thread really ends; waiting makes it certain
    // that the object can be deleted later.
    t->wait();
    bool ok = !t->ErrorMessage();
    // The question is put only for a load that succeeded, as only then does Data() hold a result.
    const bool declined = ok && load && !AcceptSkipped(t->Data());
    ok = ok && !declined;
    // ShowResult
    if (declined)
        FMessenger->PrintLine(LangText(QStringLiteral("Project_load_declined")));
    else if (!ok)
        FMessenger->PrintLine(LangFormat(QStringLiteral("Error_s"), {ErrorText(*t->ErrorMessage())}));
    else {
        if (load) {
            Apply(t->Data());
            if (!t->Data().Skipped.isEmpty())
                FMessenger->PrintLine(LangFormat(QStringLiteral("Project_members_skipped_s"),
                                                 {t->Data().Skipped.join(QStringLiteral(", "))}));
        } else {
            MarkSaved();
        }
        FMessenger->PrintLine(t->SuccessMessage());
        FPage->Form()->ProgressBarProject->setValue(100);
    }
    FMessenger->CloseEnabled(true);
    // A refused or failed file leaves the project's name as it was.
    if (ok)
        setCurrentFile(t->FileName());
    if (ok && load && ProjectLoaded)
        ProjectLoaded();
    // Repeated after ProjectLoaded, so that changes made by that hook count as saved too.
    if (ok)
        MarkSaved();
    t->deleteLater();
    emit OperationFinished(ok);
}

void TProjectController::setCurrentFile(const QString& fileName) {
    FCurrentFile = fileName;
    if (ShowQorPath)
        ShowQorPath(fileName);
}

// Works like a threaded load but blocks the caller and writes the skipped names to the log instead
// of the message window. The archive is read into a local object, so a failed or declined load
// leaves the views as they were.
QString TProjectController::LoadProjectNow(const QString& fileName) {
    TProjectData d;
    d.Markers = FMarkers;
    if (const TResult<void> r = TProjectStorage::Load(fileName, d); !r)
        return ErrorText(r.Error());
    if (!AcceptSkipped(d))
        return LangText(QStringLiteral("Project_load_declined"));
    Apply(d);
    if (!d.Skipped.isEmpty())
        LogInfo(
            LangFormat(QStringLiteral("Project_members_skipped_s"), {d.Skipped.join(QStringLiteral(", "))}));
    setCurrentFile(fileName);
    if (ProjectLoaded)
        ProjectLoaded();
    MarkSaved();
    return {};
}

// The error pointer may be null. The saved state and the file name change only after the archive
// has been written.
bool TProjectController::SaveProjectNow(const QString& fileName, QString* error) {
    if (const TResult<void> r = TProjectStorage::Save(fileName, Collect()); !r) {
        if (error)
            *error = ErrorText(r.Error());
        return false;
    }
    MarkSaved();
    setCurrentFile(fileName);
    return true;
}

// Lists numbers that change when the work does, without reading pixels: a QImage cache key is
// shared by unchanged copies and changes when the image is modified. The keys have meaning only
// within one run. Image settings and the active page are not included, so changing them is not
// unsaved work.
QVector<qint64> TProjectController::Fingerprint() const {
    QVector<qint64> f;
    // The whole layer stack; of the calibration and print views only their pictures (layer 0): the
    // layers above them are the markers drawn for the page shown.
    for (const TLayeredImageView* v : {FCalibration, FPrinting, FLayers}) {
        const TLayerStack& s = v->Layers();
        const int count = v == FLayers ? s.Count() : qMin(1, s.Count());
        // The count comes first and each layer adds eight numbers, so a stack of two layers gives
        // 1 + 2 * 8 = 17 entries.
        f << count;
        for (int i = 0; i < count; ++i) {
            const TImageLayer& l = s.Layer(i);
            f << l.Bitmap.cacheKey() << l.Alpha.cacheKey() << l.PosX << l.PosY << l.Visible << l.Width()
              << l.Height() << qHash(l.Name);
        }
    }
    for (const TExtendedPoint* m : {&FMarkers.LB, &FMarkers.RB, &FMarkers.LT})
        f << m->Enabled << m->Bit.X << m->Bit.Y << m->Cam.X << m->Cam.Y;
    if (GetPrintOriginal)
        f << GetPrintOriginal().cacheKey();
    return f;
}

bool TProjectController::HasUnsavedWork() const {
    return Fingerprint() != FSaved;
}

void TProjectController::MarkSaved() {
    FSaved = Fingerprint();
}

} // namespace qor
