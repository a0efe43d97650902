#pragma once
// Locale-independent text helpers shared by the readers (the host may have set a locale whose decimal
// separator is a comma, so no strtod).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace rastra {

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal number at the start of s ("-1.5", ".25", "+3", "2."); advances s on success.
inline bool takeNumber(std::string_view& s, double& v) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && (isDigit(s[i]) || s[i] == '.'))
        ++i;
    if (i == start || i - start > 64)
        return false;
    const std::string_view num = s.substr(start, i - start);
    if (std::count(num.begin(), num.end(), '.') > 1 || num == ".")
        return false;
    std::string buf(num);
    if (buf.front() == '.')
        buf.insert(buf.begin(), '0');
    if (buf.back() == '.')
        buf.push_back('0');
    double d = 0;
    const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), d);
    if (res.ec != std::errc() || res.ptr != buf.data() + buf.size())
        return false;
    v = neg ? -d : d;
    s.remove_prefix(i);
    return true;
}

// The whole of s (spaces around allowed) as one finite decimal number.
inline bool parseNumber(std::string_view s, double& v) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return takeNumber(s, v) && s.empty() && std::isfinite(v);
}

// A count or code given as a decimal number, rounded and kept within +-1e9.
inline long roundCount(double v) {
    if (!(v > -1e9))
        return -1000000000L;
    if (!(v < 1e9))
        return 1000000000L;
    return std::lround(v);
}

// s without blanks / without line breaks.
inline std::string stripSpaces(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (!isSpace(c))
            r.push_back(c);
    return r;
}

inline std::string stripLineBreaks(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n')
            r.push_back(c);
    return r;
}

} // namespace rastra
