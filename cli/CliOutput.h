#pragma once
// Outputs of qor-cli: written under a temporary name beside the target and renamed over it only when
// complete, so that a failed or interrupted run leaves no half-written file; and the log lines that
// --verbose lets through.
#include "shell/Result.h"

#include <QImage>
#include <QString>
#include <functional>

namespace qorcli {

// Saves a picture (the format from the suffix, PNG when there is none). `compression` is the PNG
// compression level, 0 (none, fastest) to 9 (smallest), -1 for the library's default. Throws ECliError
// on failure.
void WriteImage(const QImage& image, const QString& path, int compression = -1);
// Lets `write` fill a temporary file of the target's folder, then renames it over `path`; `write`
// returns false (with the reason in *error) to give up. Throws ECliError on failure.
void WriteFileVia(const QString& path, const std::function<bool(const QString& temp, QString* error)>& write);
// A result as WriteFileVia's `write` returns it: whether it succeeded, with its text in *error if not.
bool Worded(const qor::TResult<void>& result, QString* error);

void SetVerbose(bool verbose);
bool Verbose();
// One line on standard error when --verbose is set.
void Log(const QString& line);

} // namespace qorcli
