#pragma once
// Registers the project (".qor") and calibration (".aix") file types for the user's desktop: a
// shared-mime-info package and a .desktop entry under $XDG_DATA_HOME. Anything that cannot be
// written is skipped without a message.
#include <QString>
#include <QStringList>

namespace qor {

struct TFileType {
    QString Ext;         // without the dot
    QString Description; // shown by file managers
    QString Icon;        // icon file, may be empty
};

// Writes the registration for both types; returns the number of files written.
int RegisterFileTypes(const QString& dataHome, const QString& exePath, const TFileType& project,
                      const TFileType& calibration);
// Program identifier of a type: "QOR." + Ext + "File".
inline QString ProgramIdOf(const QString& ext) {
    return QStringLiteral("QOR.") + ext + QStringLiteral("File");
}
// Tells the desktop that associations changed (update-mime-database / update-desktop-database, when present).
void NotifyAssociationsChanged(const QString& dataHome);
QString DefaultDataHome();

// The desktop's system-wide data folders: $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
QStringList SystemDataDirs();
// Whether an installed package already provides both file types to the desktop (a shared-mime-info
// package "qor.xml" in one of dataDirs declaring both): then the per-user registration is not needed.
bool SystemProvidesFileTypes(const QStringList& dataDirs);

} // namespace qor
