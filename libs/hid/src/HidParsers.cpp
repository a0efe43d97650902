/*
 * Extracts two facts from raw HID data without touching a device: the output report length from a
 * report descriptor, and the vendor and product IDs from a colon-separated hex text. The
 * descriptor walk keeps the current global settings and adds up output bits per report ID.
 * Malformed input yields 0 or false.
 */
#include "HidParsers.h"

#include <array>
#include <map>
#include <vector>

namespace qorhid {

size_t OutputReportLength(const uint8_t* d, size_t n) {
    struct TGlobals {
        uint32_t ReportSize = 0;
        uint32_t ReportCount = 0;
        uint32_t ReportId = 0;
    };
    TGlobals g;
    std::vector<TGlobals> stack;
    std::map<uint32_t, uint64_t> bits; // output bits per report ID
    size_t i = 0;
    while (i < n) {
        const uint8_t prefix = d[i];
        if (prefix == 0xFE) { // long item: size, tag, data
            // A long item takes three bytes plus its data: a size byte of 5 skips 8 bytes.
            if (i + 2 >= n)
                return 0;
            i += 3u + d[i + 1];
            continue;
        }
        // Size code 3 means four bytes. Prefix 0x95 splits into size 1, type 1 and tag 9, a report
        // count.
        const size_t size = (prefix & 3u) == 3u ? 4u : (prefix & 3u);
        if (i + 1 + size > n)
            return 0;
        uint32_t value = 0;
        // Data is little-endian: 0x34 0x12 gives 0x1234.
        for (size_t k = 0; k < size; ++k)
            value |= static_cast<uint32_t>(d[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 1) { // global
            switch (tag) {
            case 7:
                g.ReportSize = value;
                break;
            case 8:
                g.ReportId = value;
                break;
            case 9:
                g.ReportCount = value;
                break;
            case 10:
                // Pushes beyond 64 are ignored, which bounds memory; a pop on an empty stack is
                // ignored too.
                if (stack.size() < 64)
                    stack.push_back(g);
                break;
            case 11:
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        } else if (type == 0 && tag == 9) { // output
            uint64_t& total = bits[g.ReportId];
            // Widened to 64 bits before multiplying, as both factors can fill 32 bits.
            total += static_cast<uint64_t>(g.ReportSize) * g.ReportCount;
            if (total > (1u << 24))
                return 0; // absurd: no real device states reports of megabytes
        }
        i += 1 + size;
    }
    uint64_t longest = 0;
    for (const auto& [id, b] : bits)
        longest = b > longest ? b : longest;
    // Rounds up to bytes and adds one for the report ID: 64 fields of 8 bits are 512 bits, giving
    // 65. Without output items the result is 0.
    return longest ? static_cast<size_t>((longest + 7) / 8 + 1) : 0;
}

namespace {
bool parseHex(std::string_view s, uint32_t& out) {
    // Eight digits are the most that fit in 32 bits.
    if (s.empty() || s.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<uint32_t>(digit);
    }
    out = v;
    return true;
}
} // namespace

// "0003:00000462:0000573C" gives 0x0462 and 0x573C. The first part must be valid hex but is
// otherwise unused, a third colon fails as a non-hex digit, and the outputs are written only on
// success.
bool ParseHidId(std::string_view text, uint16_t& vendor, uint16_t& product) {
    const size_t a = text.find(':');
    if (a == std::string_view::npos)
        return false;
    const size_t b = text.find(':', a + 1);
    if (b == std::string_view::npos)
        return false;
    uint32_t bus = 0, v = 0, p = 0;
    if (!parseHex(text.substr(0, a), bus) || !parseHex(text.substr(a + 1, b - a - 1), v) ||
        !parseHex(text.substr(b + 1), p) || v > 0xFFFF || p > 0xFFFF)
        return false;
    vendor = static_cast<uint16_t>(v);
    product = static_cast<uint16_t>(p);
    return true;
}

} // namespace qorhid
