#pragma once
// What to do with a file named on the command line: only the first argument counts; ".qor" opens
// a project, ".aix" a calibration file (the test of the extension ignores case); anything else, or
// a missing file, is refused with a message.
#include <QString>
#include <QStringList>

namespace qor {

struct TCommandLineAction {
    enum TKind { ckNone, ckProject, ckCalibration, ckMissing, ckUnsupported } Kind = ckNone;
    QString Path;
    QString Extension; // lower-cased, with the dot
};

TCommandLineAction DecideCommandLineFile(const QStringList& fileArgs);

// The message for a refused file ("File_not_found" + path, "Unsupported_file_format" + extension),
// or for a load that failed ("Project_loading_error" or "Calibration_file_loading_error" + error text,
// after the kind of file).
QString CommandLineMessage(const TCommandLineAction& a);
QString CommandLineLoadError(const TCommandLineAction& a, const QString& error);

} // namespace qor
