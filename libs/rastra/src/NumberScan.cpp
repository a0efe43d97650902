/*
 * Cuts letter-led words off the front of a view and turns their digits into numbers without
 * copying text. A caller first uses takeWord, then passes the word's value to scanCode or
 * scanCoordinate, which share the strict digit check in signedDigits.
 */
#include "NumberScan.h"
#include "Text.h"

#include <cmath>

namespace rastra {

bool takeWord(std::string_view& s, Word& w) {
    if (s.empty() || s.front() < 'A' || s.front() > 'Z')
        return false;
    std::size_t i = 1;
    // A sign counts only straight after the letter: "X1-2" gives X with "1" and leaves "-2".
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    while (i < s.size() && (isDigit(s[i]) || s[i] == '.'))
        ++i;
    w = Word{s.front(), s.substr(1, i - 1)};
    s.remove_prefix(i);
    return true;
}

namespace {

// An optional sign and then 1 to maxDigits digits, nothing else; `negative` tells the sign.
bool signedDigits(std::string_view v, std::size_t maxDigits, long long& digits, bool& negative) {
    negative = !v.empty() && v.front() == '-';
    if (!v.empty() && (v.front() == '+' || v.front() == '-'))
        v.remove_prefix(1);
    if (v.empty() || v.size() > maxDigits)
        return false;
    digits = 0;
    for (char c : v) {
        if (!isDigit(c))
            return false;
        digits = digits * 10 + (c - '0');
    }
    return true;
}

} // namespace

bool scanCode(std::string_view v, long& out) {
    long long digits = 0;
    bool neg = false;
    if (!signedDigits(v, 9, digits, neg))
        return false;
    out = static_cast<long>(neg ? -digits : digits);
    return true;
}

bool scanCoordinate(std::string_view v, int integers, int decimals, OmittedZeros omitted, double& out) {
    if (v.find('.') != std::string_view::npos)
        return parseNumber(v, out);
    long long digits = 0;
    bool neg = false;
    if (!signedDigits(v, 18, digits, neg))
        return false;
    const int count = static_cast<int>(v.size()) - (isDigit(v.front()) ? 0 : 1);
    // With 2 integers and 4 decimals, "015" and trailing zeros omitted has count 3 and shift 1,
    // giving 1.5; with leading zeros omitted the shift is 4, giving 0.0015. A negative shift
    // multiplies: "1" with trailing zeros omitted gives 10.
    const int shift = omitted == OmittedZeros::Trailing ? count - integers : decimals;
    const double d = static_cast<double>(digits) / std::pow(10.0, shift);
    out = neg ? -d : d;
    return true;
}

} // namespace rastra
