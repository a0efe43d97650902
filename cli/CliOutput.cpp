#include "CliOutput.h"

#include "CliArgs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!temp.open())
        throw ECliError(QStringLiteral("cannot write %1: %2").arg(path, temp.errorString()));
    temp.close();
    QString error;
    if (!write(temp.fileName(), &error))
        throw ECliError(QStringLiteral("cannot write %1: %2").arg(path, error));
    // rename(2) replaces the target in one step.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw ECliError(
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    temp.setAutoRemove(false);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
}

void WriteImage(const QImage& image, const QString& path) {
    const QByteArray format =
        QFileInfo(path).suffix().isEmpty() ? QByteArray("PNG") : QFileInfo(path).suffix().toLatin1();
    WriteFileVia(path, [&](const QString& temp, QString* error) {
        if (image.save(temp, format.constData()))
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
