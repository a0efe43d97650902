#include "shell/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qor {

namespace {
QString& cached() {
    static QString dir;
    return dir;
}

QString withSlash(QString d) {
    d = QDir::cleanPath(d);
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}
} // namespace

QString ProgramDir() {
    QString& dir = cached();
    if (!dir.isEmpty())
        return dir;
    const QString home = qEnvironmentVariable("QOR_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        return dir = withSlash(QFileInfo(home).absoluteFilePath());
    }
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable())
        return dir = withSlash(exeDir);
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString d = data + QStringLiteral("/qor");
    QDir().mkpath(d);
    return dir = withSlash(d);
}

void ResetProgramDir() {
    cached().clear();
}

QString ProgramPath(const QString& rel) {
    QString r = rel;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return ProgramDir() + r;
}

} // namespace qor
