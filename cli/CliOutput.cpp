/*
 * Writes the output files of the commands and their log lines. WriteImage goes through
 * WriteFileVia, which lets a callback fill a temporary file and then renames that over the target,
 * so the old target stays in place until the new content is complete. Worded turns a result into
 * the form such a callback returns. The log lines depend on one flag for the whole process, which
 * is off until SetVerbose sets it.
 */
#include "CliOutput.h"

#include "CliArgs.h"

#include "shell/ErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qorcli {

namespace {
bool gVerbose = false;
}

void WriteFileVia(const QString& path,
                  const std::function<bool(const QString& temp, QString* error)>& write) {
    const QFileInfo target(path);
    // The temporary file sits in the target's own folder because rename cannot move a file to
    // another file system.
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!temp.open())
        throw ECliError(QStringLiteral("cannot write %1: %2").arg(path, temp.errorString()));
    // Closed so that the callback can open the file by name; the file itself stays until temp is
    // destroyed.
    temp.close();
    QString error;
    if (!write(temp.fileName(), &error))
        throw ECliError(QStringLiteral("cannot write %1: %2").arg(path, error));
    // rename(2) replaces the target in one step.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw ECliError(
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Switched off only after the rename, so each throw above still removes the temporary file.
    temp.setAutoRemove(false);
    // Temporary files are created for their owner alone; this makes the output readable to the
    // group and others as well.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
}

bool Worded(const qor::TResult<void>& result, QString* error) {
    if (!result && error)
        *error = qor::ErrorText(result.Error());
    return result.Ok();
}

void WriteImage(const QImage& image, const QString& path, int compression) {
    // The format is taken from the target and passed on explicitly, because the temporary name
    // ends in random letters instead of the picture's suffix.
    const QByteArray format =
        QFileInfo(path).suffix().isEmpty() ? QByteArray("PNG") : QFileInfo(path).suffix().toLatin1();
    // Qt's PNG writer takes the level as a quality: 100 - quality maps onto levels 9..0 in steps of 91/9.
    const int quality = compression < 0 ? -1 : 100 - (91 * compression + 8) / 9;
    WriteFileVia(path, [&](const QString& temp, QString* error) {
        QImageWriter writer(temp, format);
        writer.setQuality(quality);
        if (writer.write(image))
            return true;
        *error = QStringLiteral("the picture could not be saved as %1").arg(QString::fromLatin1(format));
        return false;
    });
}

void SetVerbose(bool verbose) {
    gVerbose = verbose;
}

bool Verbose() {
    return gVerbose;
}

void Log(const QString& line) {
    if (gVerbose)
        std::fprintf(stderr, "%s\n", qUtf8Printable(line));
}

} // namespace qorcli
