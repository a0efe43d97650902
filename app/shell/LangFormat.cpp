/*
 * Formats dictionary texts with printf-style conversions after checking them against the values
 * supplied. parse cuts a format into literals and conversions, mismatch compares the conversions
 * with the value kinds in order, and formatOne prints one value through QString::asprintf.
 * langFormat tries the active dictionary's text first and turns to the built-in dictionary when
 * that text does not fit. The built-in dictionary and the set of reported texts are shared, so
 * that fallback path runs under one mutex.
 */
#include "shell/LangFormat.h"

#include "shell/LangDictionary.h"
#include "shell/Log.h"

#include <QMutex>
#include <QSet>

#include <cstring>
#include <span>
#include <vector>

namespace qor {

namespace {

constexpr int kMaxDigits = 3; // widths and precisions above 999 only ever come from a damaged text

// One piece of a parsed format: literal text, or one conversion with the value kind it takes.
struct TPiece {
    QString Literal;
    QByteArray Spec; // "%-08.3lld"; empty for a literal
    TFormatArg::TKind Kind = TFormatArg::fkInt;
    QByteArray Length; // "", "hh", "h", "l", "ll"
    char Conversion = 0;
};

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Splits a format into pieces; returns the reason when a conversion is not understood.
QString parse(const QString& f, std::vector<TPiece>& out) {
    QString literal;
    const qsizetype n = f.size();
    for (qsizetype i = 0; i < n;) {
        if (f.at(i) != QLatin1Char('%')) {
            literal += f.at(i++);
            continue;
        }
        const qsizetype start = i++;
        if (i < n && f.at(i) == QLatin1Char('%')) {
            literal += QLatin1Char('%');
            ++i;
            continue;
        }
        TPiece p;
        p.Spec = "%";
        // The specification is rebuilt from accepted characters instead of being copied, so
        // asprintf receives just what was checked here.
        while (i < n && QStringLiteral("-+ #0").contains(f.at(i)))
            p.Spec += char(f.at(i++).unicode());
        auto digits = [&](const char* what) -> QString {
            int count = 0;
            while (i < n && isDigit(f.at(i))) {
                p.Spec += char(f.at(i++).unicode());
                // The limit applies to each number separately: "%123.456f" passes, while "%1234d"
                // stops at its fourth digit.
                if (++count > kMaxDigits)
                    return QStringLiteral("%1 longer than %2 digits at %3")
                        .arg(QLatin1String(what))
                        .arg(kMaxDigits)
                        .arg(start);
            }
            return {};
        };
        if (QString why = digits("width"); !why.isEmpty())
            return why;
        if (i < n && f.at(i) == QLatin1Char('.')) {
            p.Spec += '.';
            ++i;
            if (QString why = digits("precision"); !why.isEmpty())
                return why;
        }
        // A second length letter is taken only if it repeats the first. In "%hld" the "l" is
        // therefore left to be read as the conversion, and is refused below.
        while (i < n && (f.at(i) == QLatin1Char('h') || f.at(i) == QLatin1Char('l')) && p.Length.size() < 2 &&
               (p.Length.isEmpty() || p.Length.at(0) == char(f.at(i).unicode())))
            p.Length += char(f.at(i++).unicode());
        if (i >= n)
            return QStringLiteral("a conversion is cut off at the end (position %1)").arg(start);
        const QChar c = f.at(i++);
        // strchr also finds the terminating zero of its list, so a null character would pass as a
        // conversion. It and non-ASCII characters are mapped to '?', which none of the lists
        // contains.
        const char conv = c.unicode() > 0 && c.unicode() < 128 ? char(c.unicode()) : '?';
        if (std::strchr("diouxXc", conv)) {
            if (conv == 'c' && !p.Length.isEmpty())
                return QStringLiteral("\"%1\" at position %2").arg(f.mid(start, i - start)).arg(start);
            p.Kind = TFormatArg::fkInt;
        } else if (std::strchr("fFeEgGaA", conv)) {
            if (!p.Length.isEmpty() && p.Length != "l")
                return QStringLiteral("\"%1\" at position %2").arg(f.mid(start, i - start)).arg(start);
            // "l" makes no difference to a double in printf, so one kind covers both spellings.
            p.Kind = TFormatArg::fkDouble;
        } else if (conv == 's' && p.Length.isEmpty()) {
            p.Kind = TFormatArg::fkString;
        } else {
            return QStringLiteral("\"%1\" at position %2 is not allowed")
                .arg(f.mid(start, i - start))
                .arg(start);
        }
        p.Spec += p.Length;
        p.Spec += conv;
        p.Conversion = conv;
        // Pending literal text goes out before the conversion, which keeps the pieces in the order
        // of the format.
        if (!literal.isEmpty()) {
            TPiece l;
            l.Literal = literal;
            out.push_back(l);
            literal.clear();
        }
        out.push_back(p);
    }
    if (!literal.isEmpty()) {
        TPiece l;
        l.Literal = literal;
        out.push_back(l);
    }
    return {};
}

const char* kindName(TFormatArg::TKind k) {
    switch (k) {
    case TFormatArg::fkInt:
        return "an integer";
    case TFormatArg::fkDouble:
        return "a number";
    case TFormatArg::fkString:
        return "a text";
    }
    return "?";
}

// A template because the kinds arrive as an initializer list from FormatMismatch and as a vector
// elsewhere. For "%d %s" with one integer, the second conversion finds no kind left and is
// reported as conversion 2.
template <class TKinds>
QString mismatch(const std::vector<TPiece>& pieces, const TKinds& kinds) {
    size_t k = 0;
    auto it = kinds.begin();
    for (const TPiece& p : pieces) {
        if (p.Spec.isEmpty())
            continue;
        if (it == kinds.end())
            return QStringLiteral("conversion %1 (\"%2\") has no value")
                .arg(k + 1)
                .arg(QLatin1String(p.Spec));
        // The specification and the kind name go into one arg call, which replaces both places at
        // once. In chained calls a specification such as "%3d" would have its own "%3" taken for a
        // place to fill.
        if (p.Kind != *it)
            return QStringLiteral("conversion %1 (\"%2\") is given %3")
                .arg(k + 1)
                .arg(QLatin1String(p.Spec), QLatin1String(kindName(*it)));
        ++it;
        ++k;
    }
    // Values left over are a mismatch too: "%d" with two values gives "2 values, 1 conversions".
    if (it != kinds.end())
        return QStringLiteral("%1 values, %2 conversions").arg(kinds.size()).arg(k);
    return {};
}

QString formatOne(const TPiece& p, const TFormatArg& a) {
    const char* spec = p.Spec.constData();
    if (p.Kind == TFormatArg::fkDouble)
        return QString::asprintf(spec, a.Double);
    if (p.Kind == TFormatArg::fkString)
        return QString::asprintf(spec, a.String.toUtf8().constData());
    // asprintf takes its values as variadic arguments, so the type passed must match the length
    // and signedness in the specification. Int is stored as long long and is cast down here; a
    // value beyond the range of int needs "ll" in the text to print whole.
    const bool isUnsigned = p.Conversion != 'd' && p.Conversion != 'i' && p.Conversion != 'c';
    if (p.Length == "ll")
        return isUnsigned ? QString::asprintf(spec, static_cast<unsigned long long>(a.Int))
                          : QString::asprintf(spec, a.Int);
    if (p.Length == "l")
        return isUnsigned ? QString::asprintf(spec, static_cast<unsigned long>(a.Int))
                          : QString::asprintf(spec, static_cast<long>(a.Int));
    // "hh" and "h" share this branch with no length at all, because variadic arguments narrower
    // than int are promoted to int anyway.
    return isUnsigned ? QString::asprintf(spec, static_cast<unsigned>(a.Int))
                      : QString::asprintf(spec, static_cast<int>(a.Int));
}

// The dictionary built into the program, for texts the active dictionary got wrong.
const TLangDictionary& builtIn(int language) {
    static TLangDictionary dict;
    // The static initializer makes the load, and the log entry for its failure, happen once; after
    // a failure the dictionary stays empty.
    static const bool loaded = [] {
        const bool ok = dict.LoadFromFile(QStringLiteral(":/sysdata.bin"));
        if (!ok)
            LogError(QStringLiteral("built-in dictionary: ") + dict.ErrorString());
        return ok;
    }();
    Q_UNUSED(loaded);
    dict.SetActiveLanguage(language);
    return dict;
}

QMutex& guard() {
    static QMutex m;
    return m;
}

} // namespace

QString FormatMismatch(const QString& format, std::initializer_list<TFormatArg::TKind> kinds) {
    std::vector<TPiece> pieces;
    if (QString why = parse(format, pieces); !why.isEmpty())
        return why;
    return mismatch(pieces, kinds);
}

namespace {

QString formatChecked(const QString& format, std::span<const TFormatArg> args) {
    std::vector<TPiece> pieces;
    if (!parse(format, pieces).isEmpty())
        return {};
    std::vector<TFormatArg::TKind> kinds;
    for (const TFormatArg& a : args)
        kinds.push_back(a.Kind);
    if (!mismatch(pieces, kinds).isEmpty())
        return {};
    QString out;
    auto arg = args.begin();
    // Stepping through the arguments without an end test relies on mismatch having matched
    // conversions and values one to one.
    for (const TPiece& p : pieces)
        out += p.Spec.isEmpty() ? p.Literal : formatOne(p, *arg++);
    return out;
}

QString langFormat(const QString& id, std::span<const TFormatArg> args) {
    std::vector<TFormatArg::TKind> kinds;
    for (const TFormatArg& a : args)
        kinds.push_back(a.Kind);
    auto why = [&](const QString& text) {
        std::vector<TPiece> pieces;
        QString reason = parse(text, pieces);
        return reason.isEmpty() ? mismatch(pieces, kinds) : reason;
    };
    const TLangDictionary& active = TLangDictionary::Instance();
    const QString text = active.Text(id);
    // An unknown identifier gives an empty text. With values to print that is a mismatch and leads
    // to the built-in text; without values it fits, and the result is empty.
    const QString reason = why(text);
    if (reason.isEmpty())
        return formatChecked(text, args);

    // Taken only after a mismatch, so texts that fit never wait here. The lock is still held while
    // logging, and QMutex is not recursive by default: the logger must not come back into this
    // path on the same thread.
    QMutexLocker lock(&guard());
    static QSet<QString> reported;
    const QString fallback = builtIn(active.ActiveLanguage()).Text(id);
    const QString fallbackReason = why(fallback);
    // The key includes the text, so a different bad text for the same identifier, as after loading
    // another dictionary, is logged again.
    if (!reported.contains(id + QLatin1Char('\n') + text)) {
        reported.insert(id + QLatin1Char('\n') + text);
        LogWarning(QStringLiteral("dictionary text %1 \"%2\" does not fit its values (%3); %4")
                       .arg(id, text, reason,
                            fallbackReason.isEmpty()
                                ? QStringLiteral("the built-in text is used")
                                : QStringLiteral("the built-in text does not fit either (") + fallbackReason +
                                      QLatin1Char(')')));
    }
    // Returning the raw text is possible because it is not passed to asprintf; its conversions
    // simply show as written.
    return fallbackReason.isEmpty() ? formatChecked(fallback, args) : text;
}

} // namespace

QString FormatChecked(const QString& format, std::initializer_list<TFormatArg> args) {
    return formatChecked(format, std::span<const TFormatArg>(args.begin(), args.size()));
}

QString LangFormat(const QString& id, std::initializer_list<TFormatArg> args) {
    return langFormat(id, std::span<const TFormatArg>(args.begin(), args.size()));
}

QString LangFormatList(const QString& id, const std::vector<TFormatArg>& args) {
    return langFormat(id, args);
}

} // namespace qor
