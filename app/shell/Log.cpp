/*
 * Appends time-stamped lines to a log file whose path Init picks and keeps, with the verbose flag,
 * in one mutex-guarded state. Write opens the file anew for each message, so no handle stays open
 * between calls. Until Init runs, the path is empty and the flag false, so messages are dropped.
 */
#include "shell/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <cstdio>

namespace qor {

namespace {
struct TLogState {
    QMutex lock;
    QString file;
    bool verbose = false;
    // Tells "Init has not run" from "Init found no folder": the path is empty in both cases, and
    // Nowhere reports only the second.
    bool tried = false;
};
TLogState& state() {
    static TLogState s;
    return s;
}
} // namespace

void TLog::Init(const QString& programDir, bool verbose) {
    TLogState& s = state();
    QMutexLocker lock(&s.lock);
    s.verbose = verbose;
    s.file.clear();
    s.tried = true;
    const QString user = qEnvironmentVariable("USER", QStringLiteral("user"));
    // "log" is joined on directly, so programDir must end with a separator. Opening for append
    // creates the file without truncating an existing one.
    for (const QString& dir : {programDir + QStringLiteral("log"),
                               QDir::tempPath() + QStringLiteral("/qor-") + user + QStringLiteral("/log")}) {
        QFile probe(dir + QStringLiteral("/qor.log"));
        if (QDir().mkpath(dir) && probe.open(QIODevice::Append)) {
            s.file = probe.fileName();
            return;
        }
    }
}

bool TLog::Nowhere() {
    TLogState& s = state();
    QMutexLocker lock(&s.lock);
    return s.tried && s.file.isEmpty();
}

QString TLog::FileName() {
    TLogState& s = state();
    QMutexLocker lock(&s.lock);
    return s.file;
}

void TLog::Write(TLogLevel level, const QString& text) {
    static const char* names[] = {"INFO", "WARN", "ERROR"};
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                         QLatin1String(names[static_cast<int>(level)]) + QLatin1Char(' ') +
                         QString(text).replace(QLatin1Char('\n'), QLatin1String(" | ")) + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    TLogState& s = state();
    QMutexLocker lock(&s.lock);
    if (s.verbose)
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    if (s.file.isEmpty())
        return;
    QFile f(s.file);
    if (f.size() > MaxBytes) {
        // QFile::rename does not overwrite an existing file, so the previous .1 has to go first.
        QFile::remove(s.file + QStringLiteral(".1"));
        QFile::rename(s.file, s.file + QStringLiteral(".1"));
    }
    if (f.open(QIODevice::Append))
        f.write(bytes);
}

} // namespace qor
