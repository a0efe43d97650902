#pragma once
// The program folder: settings, temp/, update/, log/ and profiles live here. $QOR_HOME when set,
// else the executable's folder when writable and not an installed one, else $XDG_DATA_HOME/qor/.
// Always ends with '/'.
#include <QString>

namespace qor {

QString ProgramDir();
// Whether an executable's folder is the bin/ of an installed prefix (the prefix has share/qor/): such
// a folder is never the program folder, even for root who may write there.
bool IsInstalledProgramDir(const QString& exeDir);
// The installed prefix's share/qor/ when the executable runs from an installed bin/ (read-only files
// that ship with the package, such as the hole detector's model), else empty. Ends with '/'.
QString InstalledDataDir();
// Forgets the cached folder (tests change QOR_HOME).
void ResetProgramDir();
// ProgramDir() + rel, with Windows-style separators in rel turned into '/'.
QString ProgramPath(const QString& rel);

// Whether files can be created in the folder. Tests replace the probe (they run as root, for whom
// every folder is writable); nullptr restores the real one.
bool DirWritable(const QString& dir);
void SetDirWritableProbe(bool (*probe)(const QString& dir));

// Where settings, the log and profiles are written: the program folder when it can be written, else
// $XDG_DATA_HOME/qor/ (an installed program, an ordinary user). In the second case the settings files
// of the program folder (setting.dat, *.ini) that are not there yet are copied there first, so that
// they are read. Ends with '/'.
QString SettingsDir();
// Scratch space for temporary files: temp/ of the program folder when it can be written, else
// $XDG_CACHE_HOME/qor/temp/. Ends with '/'.
QString ScratchDir();

} // namespace qor
