/*
 * Sorts the first command-line file into an action and words the messages for files that are
 * refused or fail to load. Nothing is opened here; the caller acts on the Kind.
 */
#include "shell/CommandLineFile.h"

#include "shell/LangDictionary.h"

#include <QFileInfo>

namespace qor {

TCommandLineAction DecideCommandLineFile(const QStringList& fileArgs) {
    TCommandLineAction a;
    if (fileArgs.isEmpty())
        return a;
    a.Path = fileArgs.first();
    const QFileInfo fi(a.Path);
    // Only the part after the last dot counts: "Board.v2.QOR" gives ".qor". A name without a
    // suffix gives an empty string.
    a.Extension = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix().toLower();
    // Existence is tested before the extension, so a missing ".qor" file is reported as missing.
    if (!fi.exists())
        a.Kind = TCommandLineAction::ckMissing;
    else if (a.Extension == QLatin1String(".qor"))
        a.Kind = TCommandLineAction::ckProject;
    else if (a.Extension == QLatin1String(".aix"))
        a.Kind = TCommandLineAction::ckCalibration;
    else
        a.Kind = TCommandLineAction::ckUnsupported;
    return a;
}

QString CommandLineMessage(const TCommandLineAction& a) {
    switch (a.Kind) {
    case TCommandLineAction::ckMissing:
        return LangText(QStringLiteral("File_not_found")) + a.Path;
    case TCommandLineAction::ckUnsupported:
        return LangText(QStringLiteral("Unsupported_file_format")) + a.Extension;
    // The kinds that are not refused have no message.
    default:
        return {};
    }
}

// Meant for projects and calibration files: every kind but ckProject gets the calibration text.
QString CommandLineLoadError(const TCommandLineAction& a, const QString& error) {
    return LangText(a.Kind == TCommandLineAction::ckProject
                        ? QStringLiteral("Project_loading_error")
                        : QStringLiteral("Calibration_file_loading_error")) +
           error;
}

} // namespace qor
