#pragma once
// The program folder: settings, temp/, update/, log/ and profiles live here. $QOR_HOME when set,
// else the executable's folder when writable, else $XDG_DATA_HOME/qor/. Always ends with '/'.
#include <QString>

namespace qor {

QString ProgramDir();
// Forgets the cached folder (tests change QOR_HOME).
void ResetProgramDir();
// ProgramDir() + rel, with Windows-style separators in rel turned into '/'.
QString ProgramPath(const QString& rel);

} // namespace qor
