/*
 * Turns the colon-separated configuration strings of the serial, TCP and HID transports into plain
 * records. Each parser cuts the text with split and validates the fields it reads; a field that
 * fails makes the whole result nullopt, so a caller never gets a half-filled record. The functions
 * share no state and open nothing themselves. A serial port name is checked in parseComConfig,
 * before comDevicePath turns it into the path that the serial transport opens.
 */
#include "RouteConfig.h"

#include <arpa/inet.h>

#include <vector>

namespace fanlink {
namespace {

// Room for the port, the baud rate and 18 KEY=VALUE options.
constexpr std::size_t kMaxComParts = 20;
constexpr std::size_t kMaxPortName = 127;
constexpr std::size_t kMaxHost = 63;
constexpr std::size_t kMaxTcpPortText = 15;

// Keeps empty fields: n separators give n + 1 parts, so "a::b" gives "a", "" and "b", and an empty
// text gives one empty part. The parts are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

bool isDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Decimal number of at most maxDigits significant digits (leading zeros allowed); nullopt otherwise.
std::optional<long> parseDecimal(std::string_view s, std::size_t maxLength) {
    // The length limit counts leading zeros: with a limit of 9, "000009600" passes and
    // "0000009600" does not.
    if (!isDigits(s) || s.size() > maxLength)
        return std::nullopt;
    long value = 0;
    for (char c : s) {
        value = value * 10 + (c - '0');
        // Only texts of ten or more characters can exceed this: "1000000000" is refused, while
        // "0000000080" gives 80.
        if (value > 999999999L)
            return std::nullopt;
    }
    return value;
}

// A port is either a plain device name ("ttyUSB0") or an absolute path below /dev without "..": the
// string comes from the operator's settings and must not be able to open arbitrary files.
bool isSafePortName(std::string_view port) {
    if (port.empty() || port.size() > kMaxPortName)
        return false;
    for (char c : port) {
        // As unsigned char, bytes from 0x80 up compare as large values and pass; as a signed char
        // they would be negative and be refused along with the control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '\\')
            return false;
    }
    // comDevicePath puts "/dev/" before a bare name, so "." and ".." would name directories.
    if (port.find('/') == std::string_view::npos)
        return port != "." && port != "..";
    if (port.substr(0, 5) != "/dev/" || port.size() == 5)
        return false;
    // "/dev/serial/x" is checked as "serial" and "x"; a doubled or trailing slash shows up as an
    // empty part and is refused.
    for (std::string_view part : split(port.substr(5), '/'))
        if (part.empty() || part == "." || part == "..")
            return false;
    return true;
}

std::optional<int> parseLine(std::string_view v) {
    if (v == "HIGH")
        return 1;
    if (v == "LOW")
        return 0;
    return std::nullopt;
}

// Takes one to four digits without a prefix, so the value is at most 65535 and the final cast
// loses nothing. "1aF" runs through 1, 26 and 431.
std::optional<uint16_t> parseHex16(std::string_view s) {
    if (s.empty() || s.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + d;
    }
    return static_cast<uint16_t>(value);
}

std::optional<uint16_t> parseTcpPort(std::string_view s) {
    const auto v = parseDecimal(s, kMaxTcpPortText);
    if (!v || *v < 1 || *v > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(*v);
}

} // namespace

std::optional<ComConfig> parseComConfig(std::string_view text) {
    auto parts = split(text, ':');
    // Parts after the twentieth are dropped unchecked, so a malformed one there does not reject
    // the string.
    if (parts.size() > kMaxComParts)
        parts.resize(kMaxComParts);
    if (parts.size() < 2 || !isSafePortName(parts[0]))
        return std::nullopt;
    ComConfig cfg;
    cfg.port = std::string(parts[0]);
    // Only the form is checked here: 12345 is accepted and is refused later by configurePort,
    // which knows the supported rates.
    const auto baud = parseDecimal(parts[1], 9);
    if (!baud || *baud <= 0)
        return std::nullopt;
    cfg.baud = *baud;
    // Options may come in any order and a repeated key overwrites the earlier value:
    // "DTR=HIGH:DTR=LOW" leaves dtr at 0.
    for (std::size_t i = 2; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const std::size_t eq = part.find('=');
        // Also refuses the empty part left by a trailing colon.
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = part.substr(0, eq);
        const std::string_view value = part.substr(eq + 1);
        if (key == "DATA") {
            if (value.size() != 1 || value[0] < '5' || value[0] > '8')
                return std::nullopt;
            cfg.dataBits = value[0] - '0';
        } else if (key == "PARITY") {
            if (value != "N" && value != "E" && value != "O")
                return std::nullopt;
            cfg.parity = value[0];
        } else if (key == "STOP") {
            if (value != "1" && value != "2")
                return std::nullopt;
            cfg.stopBits = value[0] - '0';
        } else if (key == "DTR" || key == "RTS") {
            const auto level = parseLine(value);
            if (!level)
                return std::nullopt;
            (key == "DTR" ? cfg.dtr : cfg.rts) = *level;
        } else {
            return std::nullopt;
        }
    }
    return cfg;
}

std::string comDevicePath(const std::string& port) {
    return port.find('/') == std::string::npos ? "/dev/" + port : port;
}

std::optional<TcpConfig> parseTcpConfig(std::string_view text) {
    TcpConfig cfg;
    const auto parts = split(text, ':');
    // A leading colon selects server mode: ":5000" splits into "" and "5000", and ":5000:reject"
    // adds a third part.
    if (!text.empty() && text[0] == ':') {
        // ":PORT" or ":PORT:reject"
        if (parts.size() < 2 || parts.size() > 3)
            return std::nullopt;
        if (parts.size() == 3) {
            if (parts[2] != "reject")
                return std::nullopt;
            cfg.reject = true;
        }
        const auto port = parseTcpPort(parts[1]);
        if (!port)
            return std::nullopt;
        cfg.server = true;
        cfg.port = *port;
        return cfg;
    }
    if (parts.size() != 2 || parts[0].empty() || parts[0].size() > kMaxHost)
        return std::nullopt;
    cfg.host = std::string(parts[0]);
    in_addr addr{};
    // inet_pton accepts dotted IPv4 text only, so a host name ends here and no lookup ever blocks
    // the caller.
    if (inet_pton(AF_INET, cfg.host.c_str(), &addr) != 1)
        return std::nullopt;
    cfg.hostAddr = addr.s_addr;
    const auto port = parseTcpPort(parts[1]);
    if (!port)
        return std::nullopt;
    // Stays in host byte order, unlike hostAddr; ipv4Address converts it.
    cfg.port = *port;
    return cfg;
}

std::optional<HidConfig> parseHidConfig(std::string_view text) {
    const auto parts = split(text, ':');
    if (parts.size() != 2)
        return std::nullopt;
    const auto vid = parseHex16(parts[0]);
    const auto pid = parseHex16(parts[1]);
    if (!vid || !pid)
        return std::nullopt;
    return HidConfig{*vid, *pid};
}

} // namespace fanlink
