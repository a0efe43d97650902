#pragma once
// The training dataset on disk and the points of the frame being marked: each sample is a JPEG frame
// (quality 100) and a label file of one base name in the dataset folder; whole folders of samples are
// packed into ZIP archives for the dataset server.
#include "dataset/DatasetLabels.h"
#include "shell/Result.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace qor {

// wmMarking while a frame is being marked (the camera view stops taking frames); wmCNC while the
// dataset panel is put away; wmIdle otherwise.
enum TWorkModeDS { wmIdle, wmCNC, wmMarking };

class TImageDataSetManager {
public:
    // `folder` is created when missing; blanks of the nick become "_".
    TImageDataSetManager(const QString& userNick, const QString& folder);

    QString UserNick() const { return FUserNick; }
    void SetUserNick(const QString& nick);
    QString Path() const { return FDataSetPath; }

    TWorkModeDS CurrentWorkMode() const { return FCurrentMode; }
    // Stores a different mode and fires OnModeChange; an equal mode does nothing.
    void SetCurrentWorkMode(TWorkModeDS mode);
    std::function<void(TWorkModeDS)> OnModeChange;
    bool IsMarkingActive() const { return FCurrentMode == wmMarking; }

    QString EditingFileName;
    bool Modified = false;
    TImageDataPoint ActivePoint; // the circle being drawn; shown while its radius is above 1

    const QList<TImageDataPoint>& Points() const { return FPoints; }
    void ClearPoints();
    // Radius 1 or less is ignored.
    void AddPoint(const TImageDataPoint& point);
    void DeletePoint(int index);

    // Base names of the "*.jpg" files directly in the folder, by name.
    QStringList GetImageList() const;
    QString PrepareFileName(const QImage& frame) const;
    // Writes the frame (JPEG quality 100) and then its labels under EditingFileName, or a new base name
    // stored there. A missing or empty frame does nothing. Fails, naming the file, when a file cannot
    // be written; a failed frame leaves the label file untouched.
    TResult<void> SavePair(const QImage& frame);
    // The labels of a pair for a frame of imgW x imgH (points cleared first; Modified := false when
    // the label file exists).
    void LoadPoints(const QString& baseName, int imgW, int imgH);
    // Removes the pair's files that exist; false when one of them could not be removed.
    bool DeletePair(const QString& baseName);

    QString JpgPath(const QString& baseName) const;
    QString TxtPath(const QString& baseName) const;

    // Packs the files that exist under their own names (Deflate) into `outZipPath`, written under a
    // temporary name and renamed when complete and read back. False for an empty list and on any
    // failure, which leaves no archive (and an archive of that name that existed before is replaced
    // only on success). Safe to call from another thread.
    static TResult<void> PackCustomList(const QStringList& files, const QString& outZipPath);
    // Whether `zipPath` opens as a ZIP archive holding `entries` files.
    static bool ArchiveReadable(const QString& zipPath, int entries);

private:
    QString FUserNick;
    QString FDataSetPath;
    TWorkModeDS FCurrentMode = wmIdle;
    QList<TImageDataPoint> FPoints;
};

} // namespace qor
