/*
 * Chooses the folders the program reads and writes. ProgramDir decides once and keeps its answer
 * until ResetProgramDir, while SettingsDir and ScratchDir start from that answer but test on each
 * call whether it can be written, and turn to the user's own folders when it can't. The chosen
 * folders end with a slash, so a file name can be appended directly.
 */
#include "shell/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace qor {

namespace {
QString& cached() {
    static QString dir;
    return dir;
}

bool (*writableProbe)(const QString&) = nullptr;

QString xdgDir(const char* variable, const char* fallback) {
    QString base = qEnvironmentVariable(variable);
    // A variable that is set but empty counts as unset.
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String(fallback);
    return base + QStringLiteral("/qor");
}

QString withSlash(QString d) {
    d = QDir::cleanPath(d);
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

QString& seededFrom() {
    static QString dir;
    return dir;
}

// A program folder that cannot be written may still hold the operator's settings: the first time the
// settings place is asked for, every settings file there that the writable place lacks is copied over,
// so the program reads what can be read instead of starting on defaults.
void seedSettings(const QString& program, const QString& settings) {
    // Copying runs once per pair of folders; a change of either one, or a reset, allows it again.
    if (seededFrom() == program + QLatin1Char('|') + settings)
        return;
    // Noted before the copying starts, so a file that fails to copy is not tried again on the next
    // call.
    seededFrom() = program + QLatin1Char('|') + settings;
    const QDir from(program);
    for (const QFileInfo& f : from.entryInfoList({QStringLiteral("setting.dat"), QStringLiteral("*.ini")},
                                                 QDir::Files | QDir::Readable)) {
        const QString target = settings + f.fileName();
        // A file already in the settings folder wins over the one in the program folder.
        if (!QFileInfo::exists(target))
            QFile::copy(f.filePath(), target);
    }
}
} // namespace

bool IsInstalledProgramDir(const QString& exeDir) {
    // An executable in /usr/bin is tested against /usr/share/qor/sysdata.bin.
    return QFileInfo(exeDir + QStringLiteral("/../share/qor/sysdata.bin")).isFile();
}

QString ProgramDir() {
    QString& dir = cached();
    if (!dir.isEmpty())
        return dir;
    const QString home = qEnvironmentVariable("QOR_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        // Made absolute before it is cached, so a relative QOR_HOME does not move with the working
        // directory.
        return dir = withSlash(QFileInfo(home).absoluteFilePath());
    }
    // The path is known only once the application object exists. Without QOR_HOME, an earlier call
    // settles on the data folder and caches it.
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable() && !IsInstalledProgramDir(exeDir))
        return dir = withSlash(exeDir);
    const QString d = xdgDir("XDG_DATA_HOME", "/.local/share");
    QDir().mkpath(d);
    return dir = withSlash(d);
}

QString InstalledDataDir() {
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (exeDir.isEmpty() || !IsInstalledProgramDir(exeDir))
        return {};
    return withSlash(exeDir + QStringLiteral("/../share/qor"));
}

void ResetProgramDir() {
    cached().clear();
    seededFrom().clear();
}

bool DirWritable(const QString& dir) {
    if (writableProbe)
        return writableProbe(dir);
    const QFileInfo info(dir);
    return info.isDir() && info.isWritable();
}

void SetDirWritableProbe(bool (*probe)(const QString& dir)) {
    writableProbe = probe;
}

QString SettingsDir() {
    const QString program = ProgramDir();
    if (DirWritable(program))
        return program;
    const QString d = xdgDir("XDG_DATA_HOME", "/.local/share");
    QDir().mkpath(d);
    const QString settings = withSlash(d);
    // ProgramDir may itself have fallen back to this folder; then source and target are the same
    // and there is nothing to copy.
    if (settings != program)
        seedSettings(program, settings);
    return settings;
}

QString ScratchDir() {
    const QString program = ProgramDir();
    // The program folder already ends with a slash, the result of xdgDir does not, hence "temp"
    // against "/temp".
    const QString d = DirWritable(program) ? program + QStringLiteral("temp")
                                           : xdgDir("XDG_CACHE_HOME", "/.cache") + QStringLiteral("/temp");
    QDir().mkpath(d);
    return withSlash(d);
}

QString ProgramPath(const QString& rel) {
    QString r = rel;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return ProgramDir() + r;
}

} // namespace qor
