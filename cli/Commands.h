#pragma once
// The subcommands of qor-cli. Each takes the arguments after its name, prints its --help to standard
// output, and returns the exit status; failures throw ECliError.
#include <QStringList>

namespace qorcli {

int RunRender(const QStringList& args);
int RunGenerate(const QStringList& args);
int RunPrint(const QStringList& args);
int RunEstimate(const QStringList& args);
int RunProject(const QStringList& args);

} // namespace qorcli
