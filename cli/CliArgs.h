#pragma once
// The command line of one qor-cli subcommand: options before or after the operands, "--name value"
// or "--name=value", flags, and for each operand the options that stood right before it (the per-file
// options of render). A bad command line throws ECliError with the line to show.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace qorcli {

// A failure to report as one line on standard error; `code` is the exit status.
class ECliError : public std::runtime_error {
public:
    explicit ECliError(const QString& message, int code = 1)
        : std::runtime_error(message.toStdString()), Code(code) {}
    int Code;
};

struct TOperandOptions {
    QHash<QString, QString> Values;
    QSet<QString> Flags;
};

class TCliArgs {
public:
    // valueOptions take a value, flags do not; perOperand ones are also kept with the operand that
    // follows them. Unknown options and a missing value throw (exit code 2).
    TCliArgs(const QStringList& args, const QStringList& valueOptions, const QStringList& flags,
             const QStringList& perOperand = {});

    const QStringList& Operands() const { return FOperands; }
    const TOperandOptions& OperandOptions(int i) const { return FPerOperand[i]; }
    bool Has(const QString& name) const { return FFlags.contains(name) || FValues.contains(name); }
    QString Value(const QString& name, const QString& fallback = {}) const;
    // A required value (throws naming the option when it is missing).
    QString Required(const QString& name) const;
    // Integer and number values within [min, max]; the fallback when the option is absent.
    int Int(const QString& name, int fallback, int min, int max) const;
    double Number(const QString& name, double fallback, double min, double max) const;

private:
    QStringList FOperands;
    QList<TOperandOptions> FPerOperand;
    QHash<QString, QString> FValues;
    QSet<QString> FFlags;
};

// An input file that must exist and be readable (throws "cannot read FILE: reason").
void RequireReadable(const QString& path);

} // namespace qorcli
