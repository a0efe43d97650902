/*
 * Writes the files by which a freedesktop desktop recognises the program's two file types and
 * opens them with it. One MIME package declares both types and one desktop entry per type names
 * the program, tied together by the name that mimeOf builds. SystemProvidesFileTypes searches the
 * system folders for the same package, so a caller can ask it before registering.
 * NotifyAssociationsChanged belongs after the registration and on the same data folder, since the
 * tools it starts read what was written there.
 */
#include "shell/FileTypes.h"

#include "ui/AtomicSave.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace qor {

namespace {
// mkpath succeeds when the folder already exists; the result returned is that of the save alone.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return SaveFileWhole(path, data);
}

QString mimeOf(const QString& ext) {
    return QStringLiteral("application/x-qor-") + ext;
}

// Desktop entry values: quote an argument for the Exec key.
QString execQuote(const QString& s) {
    QString q = s;
    // The backslash must be doubled first, or the ones added by the later replacements would be
    // doubled too: /opt/a$b becomes /opt/a\$b between quotes, where the other order would give
    // /opt/a\\$b.
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('`'), QLatin1String("\\`"))
        .replace(QLatin1Char('$'), QLatin1String("\\$"));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

QString DefaultDataHome() {
    QString d = qEnvironmentVariable("XDG_DATA_HOME");
    if (d.isEmpty())
        d = QDir::homePath() + QStringLiteral("/.local/share");
    return d;
}

// Each file is tried on its own and a failure does not stop the rest, so the result runs from 0 to
// 3, and 3 means a complete registration.
int RegisterFileTypes(const QString& dataHome, const QString& exePath, const TFileType& project,
                      const TFileType& calibration) {
    int written = 0;
    QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    for (const TFileType* t : {&project, &calibration}) {
        // The description is escaped because a bare & or < in it would make the whole package
        // invalid XML, and with it both types.
        xml += QStringLiteral("  <mime-type type=\"%1\">\n    <comment>%2</comment>\n"
                              "    <glob pattern=\"*.%3\" case-sensitive=\"false\"/>\n  </mime-type>\n")
                   .arg(mimeOf(t->Ext), t->Description.toHtmlEscaped(), t->Ext);
    }
    xml += QStringLiteral("</mime-info>\n");
    if (writeFile(dataHome + QStringLiteral("/mime/packages/qor.xml"), xml.toUtf8()))
        ++written;
    for (const TFileType* t : {&project, &calibration}) {
        // All three values go in through one arg call, so a %1 inside a description or path is not
        // taken for a placeholder. %f is no numbered placeholder and stays for the desktop, which
        // puts the opened file there.
        QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=QOR\nComment=%1\n"
                                       "Exec=%2 %f\nMimeType=%3;\nNoDisplay=true\n")
                            .arg(t->Description, execQuote(exePath), mimeOf(t->Ext));
        if (!t->Icon.isEmpty())
            entry += QStringLiteral("Icon=%1\n").arg(t->Icon);
        if (writeFile(dataHome + QStringLiteral("/applications/") + ProgramIdOf(t->Ext) +
                          QStringLiteral(".desktop"),
                      entry.toUtf8()))
            ++written;
    }
    return written;
}

QStringList SystemDataDirs() {
    QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dirs.isEmpty())
        dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    return dirs;
}

bool SystemProvidesFileTypes(const QStringList& dataDirs) {
    for (const QString& dir : dataDirs) {
        QFile f(dir + QStringLiteral("/mime/packages/qor.xml"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray xml = f.readAll();
        // The closing quote is part of the search, so a longer type name with the same beginning
        // does not match. Both types must stand in the same file; otherwise the next folder is
        // tried.
        if (xml.contains(mimeOf(QStringLiteral("qor")).toUtf8() + '"') &&
            xml.contains(mimeOf(QStringLiteral("aix")).toUtf8() + '"'))
            return true;
    }
    return false;
}

// The tools are started detached and not waited for, so the associations may change some time
// after this returns. A tool that is not installed is passed over.
void NotifyAssociationsChanged(const QString& dataHome) {
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!mime.isEmpty())
        QProcess::startDetached(mime, {dataHome + QStringLiteral("/mime")});
    const QString desk = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!desk.isEmpty())
        QProcess::startDetached(desk, {dataHome + QStringLiteral("/applications")});
}

} // namespace qor
