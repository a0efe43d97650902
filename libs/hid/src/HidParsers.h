#pragma once
// Parsers of what the kernel tells about a HID device: the report descriptor (for the output report
// length) and the HID_ID property of udev (for vendor and product IDs). Both take untrusted bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qorhid {

// The output report length as Windows states it: the longest output report in bytes plus one byte
// for the report ID. 0 when the descriptor has no output item or is malformed.
size_t OutputReportLength(const uint8_t* descriptor, size_t length);

// "0003:00000462:0000573C" -> vendor 0x0462, product 0x573C. False when the text has another shape.
bool ParseHidId(std::string_view text, uint16_t& vendor, uint16_t& product);

} // namespace qorhid
