/*
 * Splits a subcommand's arguments into operands, option values and flags in one pass, and then
 * answers lookups from the stored result. The constructor rejects unknown options and missing
 * values, while the text of a value is checked only when Required, Int or Number asks for it.
 * Errors in the command line carry exit code 2; RequireReadable, which looks at the file system
 * instead, uses the default 1.
 */
#include "CliArgs.h"

#include <QFileInfo>

namespace qorcli {

TCliArgs::TCliArgs(const QStringList& args, const QStringList& valueOptions, const QStringList& flags,
                   const QStringList& perOperand) {
    // Collects per-operand options until the next operand takes them. If --x is such an option,
    // "--x 5 a b" gives a the value 5 and b nothing. Those after the last operand reach only
    // FValues and FFlags.
    TOperandOptions pending;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A lone "-" is an operand, and after "--" so is everything else, even with a leading
        // dash.
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            FOperands << a;
            // Appended together with the operand, so both lists keep the same length and
            // OperandOptions(i) belongs to Operands()[i].
            FPerOperand << pending;
            pending = {};
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = a;
        QString value;
        bool hasValue = false;
        const int eq = a.indexOf(QLatin1Char('='));
        // Only long options split, at the first equals sign: "--a=b=c" gives the value "b=c". A
        // short "-o=x" is looked up whole.
        if (a.startsWith(QLatin1String("--")) && eq > 0) {
            name = a.left(eq);
            value = a.mid(eq + 1);
            hasValue = true;
        }
        if (valueOptions.contains(name)) {
            if (!hasValue) {
                if (i + 1 >= args.size())
                    throw ECliError(QStringLiteral("option %1 needs a value").arg(name), 2);
                // The next argument is taken whatever it looks like, so a negative number such as
                // "-5" works as a value.
                value = args[++i];
            }
            // A repeated option keeps its last value.
            FValues[name] = value;
            if (perOperand.contains(name))
                pending.Values[name] = value;
        } else if (flags.contains(name) && !hasValue) {
            FFlags.insert(name);
            if (perOperand.contains(name))
                pending.Flags.insert(name);
        } else {
            throw ECliError(QStringLiteral("unknown option %1 (see --help)").arg(a), 2);
        }
    }
}

QString TCliArgs::Value(const QString& name, const QString& fallback) const {
    return FValues.value(name, fallback);
}

QString TCliArgs::Required(const QString& name) const {
    // An option given with an empty value, as in "--name=", counts as missing.
    if (!FValues.contains(name) || FValues.value(name).isEmpty())
        throw ECliError(QStringLiteral("option %1 is required (see --help)").arg(name), 2);
    return FValues.value(name);
}

namespace {
// A value within [min, max] read by `parse` (QString::toInt or toDouble), else the error naming it.
template <typename T, typename Parse>
T Ranged(const QString& name, const QString& text, T min, T max, const char* kind, Parse parse) {
    bool ok = false;
    const T v = parse(text, &ok);
    // ok has to be tested as well as the range: text such as "12x" parses to 0, which may lie
    // within the limits.
    if (!ok || v < min || v > max)
        throw ECliError(QStringLiteral("%1 must be %2 from %3 to %4, not \"%5\"")
                            .arg(name, QLatin1String(kind))
                            .arg(min)
                            .arg(max)
                            .arg(text),
                        2);
    return v;
}
} // namespace

int TCliArgs::Int(const QString& name, int fallback, int min, int max) const {
    // The fallback is returned as it is, without the range check.
    if (!FValues.contains(name))
        return fallback;
    return Ranged<int>(name, FValues.value(name), min, max, "a whole number",
                       [](const QString& t, bool* ok) { return t.toInt(ok); });
}

double TCliArgs::Number(const QString& name, double fallback, double min, double max) const {
    if (!FValues.contains(name))
        return fallback;
    return Ranged<double>(name, FValues.value(name), min, max, "a number",
                          [](const QString& t, bool* ok) { return t.toDouble(ok); });
}

void RequireReadable(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw ECliError(QStringLiteral("cannot read %1: no such file").arg(path));
    // A folder exists but is not a file, so it is reported here.
    if (!info.isFile() || !info.isReadable())
        throw ECliError(QStringLiteral("cannot read %1: not a readable file").arg(path));
}

} // namespace qorcli
