#pragma once
// Dictionary texts used as printf-style formats. A "sysdata.bin" in the working folder replaces the
// built-in dictionary, so a translation may carry conversions that do not fit the values its caller
// supplies ("%s" for a number, one "%d" too many, "%n"). Such a text never reaches the formatter: the
// built-in text of the same identifier is used instead and the mismatch is logged once.
#include <QString>

#include <initializer_list>
#include <vector>

namespace qor {

// One value handed to a format conversion.
class TFormatArg {
public:
    enum TKind { fkInt, fkDouble, fkString };
    TFormatArg(int v) : Kind(fkInt), Int(v) {}
    TFormatArg(long v) : Kind(fkInt), Int(v) {}
    TFormatArg(long long v) : Kind(fkInt), Int(v) {}
    TFormatArg(double v) : Kind(fkDouble), Double(v) {}
    TFormatArg(const QString& v) : Kind(fkString), String(v) {}
    TFormatArg(const char* v) : Kind(fkString), String(QString::fromUtf8(v)) {}

    TKind Kind;
    long long Int = 0;
    double Double = 0;
    QString String;
};

// Whether a format fits the values: its conversions, in order, take exactly the values given.
// Understood: "%%"; "%d %i %u %o %x %X %c" for an integer (length "hh", "h", "l" or "ll" allowed
// except with "c"); "%f %F %e %E %g %G %a %A" for a double (length "l" allowed); "%s" for a text.
// Flags "-+ #0", width and precision as at most three digits. Anything else ("*", "%1$d", "%n", "%p",
// "%ls", a lone "%" at the end) does not fit. Returns an empty text when it fits, else the reason.
QString FormatMismatch(const QString& format, std::initializer_list<TFormatArg::TKind> kinds);

// Formats with a format that fits (see FormatMismatch); one that does not fit gives an empty text.
QString FormatChecked(const QString& format, std::initializer_list<TFormatArg> args);

// The dictionary text of `id` in the active language formatted with the values. When that text does
// not fit them, the built-in dictionary's text of the same identifier and language is used, and the
// mismatch is logged (once per identifier and text). When neither fits, the active text is returned
// as it stands.
QString LangFormat(const QString& id, std::initializer_list<TFormatArg> args);
// The same with values gathered at run time.
QString LangFormatList(const QString& id, const std::vector<TFormatArg>& args);

} // namespace qor
