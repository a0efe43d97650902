#pragma once
// Files replaced whole or not at all. A buffered QSaveFile is not enough: a write that fails only
// when its buffer is flushed in commit() goes unreported there, and the cut temporary file then
// replaces the old one (a full disk emptied setting.dat that way). A file opened here writes straight
// through, so every failed write marks the file and commit() keeps the old one.
#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Opens FILE for writing, unbuffered. On failure FILE's errorString() says why.
bool OpenAtomic(QSaveFile& file);

// Writes DATA as the whole new content of PATH: every write and the final rename are checked, the
// old file stays as it was when any fails and ERROR (optional) then says why.
bool SaveFileWhole(const QString& path, const QByteArray& data, QString* error = nullptr);
