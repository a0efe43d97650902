/*
 * Keeps the points of the frame being marked in memory, stores frame and points as a pair of files
 * sharing a base name, and packs lists of files into ZIP archives with libzip. Saving takes its
 * name from EditingFileName and clears Modified, which adding and deleting points set. The packing
 * functions are static and use none of the object's state, so the upload's worker can call them
 * without an instance.
 */
#include "dataset/ImageDataSetManager.h"

#include "dataset/DatasetNames.h"
#include "ui/AtomicSave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <zip.h>

namespace qor {

TImageDataSetManager::TImageDataSetManager(const QString& userNick, const QString& folder)
    : FUserNick(NickForFileNames(userNick)), FDataSetPath(folder) {
    QDir().mkpath(FDataSetPath);
}

void TImageDataSetManager::SetUserNick(const QString& nick) {
    FUserNick = NickForFileNames(nick);
}

void TImageDataSetManager::SetCurrentWorkMode(TWorkModeDS mode) {
    if (mode == FCurrentMode)
        return;
    // Stored before the callback runs, so a handler that asks for the current mode sees the new
    // one.
    FCurrentMode = mode;
    if (OnModeChange)
        OnModeChange(mode);
}

// Leaves Modified as it is; a caller that drops marks has to settle that flag itself.
void TImageDataSetManager::ClearPoints() {
    FPoints.clear();
    ActivePoint = TImageDataPoint();
}

void TImageDataSetManager::AddPoint(const TImageDataPoint& point) {
    if (point.Radius <= 1)
        return;
    FPoints.append(point);
    Modified = true;
}

void TImageDataSetManager::DeletePoint(int index) {
    if (index < 0 || index >= FPoints.size())
        return;
    FPoints.removeAt(index);
    Modified = true;
}

QStringList TImageDataSetManager::GetImageList() const {
    QStringList names;
    const QDir dir(FDataSetPath);
    if (!dir.exists())
        return names;
    // completeBaseName cuts off the last suffix only, so "a.b.jpg" gives "a.b" and JpgPath leads
    // back to the same file.
    for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        names << f.completeBaseName();
    return names;
}

QString TImageDataSetManager::JpgPath(const QString& baseName) const {
    return QDir(FDataSetPath).filePath(baseName + QStringLiteral(".jpg"));
}

QString TImageDataSetManager::TxtPath(const QString& baseName) const {
    return QDir(FDataSetPath).filePath(baseName + QStringLiteral(".txt"));
}

QString TImageDataSetManager::PrepareFileName(const QImage& frame) const {
    return FrameBaseName(FUserNick, QDateTime::currentDateTime(), ComputeImageTag(frame));
}

TResult<void> TImageDataSetManager::SavePair(const QImage& frame) {
    if (frame.isNull() || frame.width() == 0 || frame.height() == 0)
        return {};
    // The name is kept, so saving again overwrites the same pair, and a retry after a failure does
    // not create a second one.
    if (EditingFileName.isEmpty())
        EditingFileName = PrepareFileName(frame);
    // Each file is written whole or not at all: a full disk never leaves a cut frame behind.
    QSaveFile jpg(JpgPath(EditingFileName));
    QImageWriter writer(&jpg, "jpg");
    writer.setQuality(100);
    // Without commit() QSaveFile discards what was written. The writer's UnknownError means that
    // it reported no error of its own, so the file's text is used for failures to open or commit.
    if (!OpenAtomic(jpg) || !writer.write(frame) || !jpg.commit())
        return TError::Plain(QStringLiteral("%1: %2").arg(
            QDir::toNativeSeparators(jpg.fileName()),
            writer.error() != QImageWriter::UnknownError ? writer.errorString() : jpg.errorString()));
    const QString txt = TxtPath(EditingFileName);
    QString error;
    if (!SaveFileWhole(txt, FormatLabels(FPoints, frame.width(), frame.height()), &error))
        return TError::Plain(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(txt), error));
    Modified = false;
    return {};
}

void TImageDataSetManager::LoadPoints(const QString& baseName, int imgW, int imgH) {
    ClearPoints();
    QFile f(TxtPath(baseName));
    if (!f.exists())
        return;
    if (f.open(QIODevice::ReadOnly))
        FPoints = ParseLabels(f.readAll(), imgW, imgH);
    Modified = false;
}

bool TImageDataSetManager::DeletePair(const QString& baseName) {
    bool ok = true;
    // Both files are tried even when the first cannot be removed.
    for (const QString& path : {JpgPath(baseName), TxtPath(baseName)})
        if (QFile::exists(path) && !QFile::remove(path))
            ok = false;
    return ok;
}

namespace {

QString zipError(zip_t* z) {
    return QString::fromUtf8(zip_strerror(z));
}

} // namespace

bool TImageDataSetManager::ArchiveReadable(const QString& zipPath, int entries) {
    int err = 0;
    // ZIP_CHECKCONS adds libzip's stricter consistency checks to the opening. Together with the
    // entry count this tests the structure; the entries are not unpacked.
    zip_t* z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z)
        return false;
    const bool ok = zip_get_num_entries(z, 0) == entries;
    zip_discard(z);
    return ok;
}

// Collects the files, lets zip_close write them under the partial name, checks the result and only
// then renames it. File names should differ within the list, because entries are stored without
// their folder.
TResult<void> TImageDataSetManager::PackCustomList(const QStringList& files, const QString& outZipPath) {
    auto fail = [](const QString& why) { return TResult<void>(TError::Plain(why)); };
    if (files.isEmpty())
        return fail(QStringLiteral("nothing to pack"));
    // The ending keeps an unfinished archive out of the upload's "*.zip" listing.
    const QString partial = outZipPath + QStringLiteral(".partial");
    QFile::remove(partial);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const QString why = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return fail(why);
    }
    int added = 0;
    for (const QString& path : files) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        // Only names the file, from offset 0 to its end; the data is read in zip_close, so the
        // files must stay in place until then.
        zip_source_t* src = zip_source_file(z, QFile::encodeName(path).constData(), 0, -1);
        if (!src) {
            const QString why = zipError(z);
            zip_discard(z);
            return fail(why);
        }
        const zip_int64_t index =
            zip_file_add(z, info.fileName().toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // A successful add hands the source over to the archive; after a failed one it still
        // belongs to this function. The error text is fetched before zip_discard frees the handle.
        if (index < 0) {
            zip_source_free(src);
            const QString why = zipError(z);
            zip_discard(z);
            return fail(why);
        }
        // Level 6: frames are JPEG and hardly shrink; higher levels only cost time.
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
        // Missing files were skipped above, so this is the number of entries the read-back check
        // expects.
        ++added;
    }
    if (added == 0) {
        zip_discard(z);
        return fail(QStringLiteral("none of the files exists"));
    }
    // A failed zip_close leaves the handle open, so it still has to be discarded.
    if (zip_close(z) != 0) {
        const QString why = zipError(z);
        zip_discard(z);
        QFile::remove(partial);
        return fail(why);
    }
    if (!ArchiveReadable(partial, added)) {
        QFile::remove(partial);
        return fail(QStringLiteral("the archive written does not read back"));
    }
    // QFile::rename does not replace an existing file, so the old archive has to go first.
    QFile::remove(outZipPath);
    if (!QFile::rename(partial, outZipPath) || !QFileInfo::exists(outZipPath)) {
        QFile::remove(partial);
        return fail(QStringLiteral("cannot rename the archive"));
    }
    return {};
}

} // namespace qor
