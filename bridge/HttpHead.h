#pragma once
// Reading an HTTP/1.1 message head (request or answer), shared by the bridge server and its client.
#include <algorithm>
#include <cctype>
#include <string>

namespace qorbridge {

inline std::string LowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The value of header NAME (given in lower case) in HEAD (the first line and the header lines, CR LF
// ends), its leading blanks removed; empty when absent.
inline std::string HeaderValue(const std::string& head, const std::string& name) {
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t end = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, (end == std::string::npos ? head.size() : end) - at - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && LowerAscii(line.substr(0, colon)) == name) {
            size_t v = colon + 1;
            while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
                ++v;
            return line.substr(v);
        }
        at = end;
    }
    return {};
}

} // namespace qorbridge
