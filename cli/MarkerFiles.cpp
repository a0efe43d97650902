/*
 * Loads marker files and grey pictures for the commands and turns a failed read into an ECliError
 * with the path in it, so a caller gets a usable value or an exception.
 */
#include "MarkerFiles.h"

#include "CliArgs.h"

#include "shell/ErrorText.h"
#include "shell/ImageLimits.h"

#include <QDir>
#include <QFileInfo>

namespace qorcli {

using namespace qor;

TMarkerSet LoadMarkers(const QString& path) {
    RequireReadable(path);
    TMarkerSet set;
    set.Reset();
    // Upper or lower case does not matter: "A.AIX" is read as a calibration file too.
    const bool aix = QFileInfo(path).suffix().compare(QLatin1String("aix"), Qt::CaseInsensitive) == 0;
    if (const TResult<void> r = aix ? set.LoadFromIniFileAIX(path) : set.LoadFromIniFile(path); !r)
        throw ECliError(QStringLiteral("cannot read %1: %2").arg(path, ErrorText(r.Error())));
    return set;
}

QImage ReadGreyPicture(const QString& path) {
    RequireReadable(path);
    QImage picture;
    const TPictureReadResult read = ReadPicture(path, picture);
    // Kept apart from the error below because the size is known here and tells the user why.
    if (read.Status == TPictureRead::prTooLarge)
        throw ECliError(QStringLiteral("cannot read %1: not enough memory for %2x%3 pixels")
                            .arg(path)
                            .arg(read.Size.width())
                            .arg(read.Size.height()));
    if (read.Status != TPictureRead::prOk || picture.isNull())
        throw ECliError(QStringLiteral("cannot read %1: not a picture this program reads").arg(path));
    return picture.format() == QImage::Format_Grayscale8 ? picture
                                                         : picture.convertToFormat(QImage::Format_Grayscale8);
}

QString MarkerFileFor(const QString& printImage) {
    const QFileInfo info(printImage);
    // Only the last suffix is cut, so "a.b.png" gives "a.b.ini" in the same folder.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".ini"));
}

} // namespace qorcli
