/*
 * Holds a lock file whose path is fixed in the constructor, using the temporary folder when no
 * runtime folder is known.
 */
#include "shell/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace qor {

TSingleInstance::TSingleInstance(const QString& dir) {
    QString d = dir;
    if (d.isEmpty())
        d = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (d.isEmpty())
        d = QDir::tempPath();
    QDir().mkpath(d);
    FPath = d + QLatin1Char('/') + QLatin1String(MutexName) + QStringLiteral(".lock");
}

bool TSingleInstance::TryAcquire() {
    if (FLock && FLock->isLocked())
        return true;
    FLock = std::make_unique<QLockFile>(FPath);
    // Age alone then never releases the lock of a copy that has run for long.
    FLock->setStaleLockTime(0); // only a dead owner makes the lock stale
    return FLock->tryLock(0);
}

} // namespace qor
