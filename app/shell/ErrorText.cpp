/*
 * Words a coded error for the operator by turning its values into format arguments. ErrorText and
 * formatArg call each other, so an error nested in another is worded first, at whatever depth, and
 * goes in as plain text.
 */
#include "shell/ErrorText.h"

#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"

#include <vector>

namespace qor {

namespace {

TFormatArg formatArg(const TErrorArg& a) {
    switch (a.Kind()) {
    case TErrorArg::akInt:
        return TFormatArg(a.Int());
    case TErrorArg::akDouble:
        return TFormatArg(a.Double());
    case TErrorArg::akText:
        return TFormatArg(a.Text());
    case TErrorArg::akError:
        break;
    }
    return TFormatArg(ErrorText(a.Error()));
}

} // namespace

QString ErrorText(const TError& error) {
    if (error.IsJoin()) {
        QString out;
        for (const TErrorArg& part : error.Args) {
            const TFormatArg a = formatArg(part);
            // The parts of a joined error have no format string, so numbers take QString::number's
            // default form, which keeps six significant digits of a double: 0.1234567 becomes
            // 0.123457.
            out += a.Kind == TFormatArg::fkString ? a.String
                   : a.Kind == TFormatArg::fkInt  ? QString::number(a.Int)
                                                  : QString::number(a.Double);
        }
        return out;
    }
    if (error.Args.isEmpty())
        return LangText(error.Code);
    std::vector<TFormatArg> args;
    args.reserve(size_t(error.Args.size()));
    for (const TErrorArg& a : error.Args)
        args.push_back(formatArg(a));
    return LangFormatList(error.Code, args);
}

} // namespace qor
