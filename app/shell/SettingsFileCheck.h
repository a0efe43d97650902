#pragma once
// Checks of the main settings file at start, free of widgets. A file that exists but holds no
// readable settings (random or zero bytes after a crash or a bad copy) is set aside under a name of
// its own before the program writes anything, so the operator's settings are never overwritten with
// defaults without a trace.
#include <QDateTime>
#include <QString>

namespace qor {

// True when the file exists, is not empty and holds no settings section that can be read.
bool SettingsFileDamaged(const QString& path);

// "<path>.damaged-yyyyMMdd-hhmmss" for the moment given.
QString DamagedSettingsName(const QString& path, const QDateTime& when);

// Moves a damaged file aside; returns the new name, or an empty string (with *error) when it
// could not be moved.
QString SetDamagedSettingsAside(const QString& path, const QDateTime& when, QString* error);

// Whether the settings file can be written: the file itself when it exists, else its folder.
bool SettingsFileWritable(const QString& path);

} // namespace qor
