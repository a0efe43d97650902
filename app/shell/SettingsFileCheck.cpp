/*
 * Judges at start whether the settings file is usable and renames a damaged one out of the way.
 * Damage is judged by the main section alone: a file that loads but lacks it counts as damaged,
 * whatever else it holds.
 */
#include "shell/SettingsFileCheck.h"

#include "shell/IniFile.h"
#include "shell/MainSettings.h"
#include "shell/ProgramDir.h"

#include <QFile>
#include <QFileInfo>

namespace qor {

bool SettingsFileDamaged(const QString& path) {
    const QFileInfo info(path);
    // A missing or empty file holds no settings that could be lost.
    if (!info.exists() || info.size() == 0)
        return false;
    TIniFile ini(path);
    if (!ini.Load())
        return false; // unreadable for the system (rights): reported by the loader, nothing to set aside
    return !ini.SectionExists(QString::fromLatin1(TMainSettings::Section));
}

QString DamagedSettingsName(const QString& path, const QDateTime& when) {
    return path + QStringLiteral(".damaged-") + when.toString(QStringLiteral("yyyyMMdd-hhmmss"));
}

QString SetDamagedSettingsAside(const QString& path, const QDateTime& when, QString* error) {
    QString target = DamagedSettingsName(path, when);
    // If the plain name is taken, "-2" is tried, then "-3", until one is free.
    for (int n = 2; QFile::exists(target); ++n) // two starts within a second keep both files
        target = DamagedSettingsName(path, when) + QStringLiteral("-%1").arg(n);
    QFile f(path);
    if (!f.rename(target)) {
        if (error)
            *error = f.errorString();
        return {};
    }
    return target;
}

bool SettingsFileWritable(const QString& path) {
    const QFileInfo info(path);
    // An existing file needs both its folder and itself to be writable.
    if (info.exists())
        return DirWritable(info.absolutePath()) && info.isWritable();
    return DirWritable(info.absolutePath());
}

} // namespace qor
