// The parsers of what the kernel reports about a HID device.
#include "HidParsers.h"

#include <gtest/gtest.h>
#include <vector>

using qorhid::OutputReportLength;
using qorhid::ParseHidId;

namespace {

// A vendor-defined device with one 64-byte input and one 64-byte output report, no report IDs.
const std::vector<uint8_t> kController = {
    0x06, 0x00, 0xFF,       // usage page (vendor)
    0x09, 0x01,             // usage
    0xA1, 0x01,             // collection (application)
    0x15, 0x00,             // logical minimum 0
    0x26, 0xFF, 0x00,       // logical maximum 255
    0x75, 0x08,             // report size 8
    0x95, 0x40,             // report count 64
    0x09, 0x01, 0x81, 0x02, // usage, input
    0x95, 0x40,             // report count 64
    0x09, 0x01, 0x91, 0x02, // usage, output
    0xC0,                   // end collection
};

TEST(HidParsers, OutputReportLengthOfDescriptors) {
    EXPECT_EQ(OutputReportLength(kController.data(), kController.size()), 65u);

    // Two numbered output reports: the longer one counts.
    const std::vector<uint8_t> numbered = {0x85, 0x01, 0x75, 0x08, 0x95, 0x10, 0x91,
                                           0x02, 0x85, 0x02, 0x95, 0x20, 0x91, 0x02};
    EXPECT_EQ(OutputReportLength(numbered.data(), numbered.size()), 33u);

    // Push/pop restore the report size; bit fields round up to whole bytes.
    const std::vector<uint8_t> pushPop = {0x75, 0x01, 0x95, 0x05, 0xA4, 0x75, 0x08,
                                          0x95, 0x02, 0x91, 0x02, 0xB4, 0x91, 0x02};
    EXPECT_EQ(OutputReportLength(pushPop.data(), pushPop.size()), 4u); // 16 + 5 bits -> 3 bytes + ID

    const std::vector<uint8_t> inputOnly(kController.begin(), kController.begin() + 20);
    EXPECT_EQ(OutputReportLength(inputOnly.data(), inputOnly.size()), 0u);
    const std::vector<uint8_t> truncated = {0x75, 0x08, 0x96, 0x40}; // item data cut off
    EXPECT_EQ(OutputReportLength(truncated.data(), truncated.size()), 0u);
    EXPECT_EQ(OutputReportLength(nullptr, 0), 0u);
    // Absurd sizes are refused instead of overflowing.
    const std::vector<uint8_t> huge = {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0x91, 0x02};
    EXPECT_EQ(OutputReportLength(huge.data(), huge.size()), 0u);
}

TEST(HidParsers, HidIdProperty) {
    struct TCase {
        const char* Text;
        bool Ok;
        uint16_t Vendor, Product;
    };
    const TCase cases[] = {
        {"0003:00000462:0000573C", true, 0x0462, 0x573C},
        {"0003:00000462:0000573c", true, 0x0462, 0x573C},
        {"0005:0000046D:0000B33D", true, 0x046D, 0xB33D},
        {"0003:00010462:0000573C", false, 0, 0},
        {"0003:0462", false, 0, 0},
        {"0003:xyz:0000573C", false, 0, 0},
        {"", false, 0, 0},
        {"0003::", false, 0, 0},
    };
    for (const TCase& c : cases) {
        uint16_t v = 0, p = 0;
        EXPECT_EQ(ParseHidId(c.Text, v, p), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(v, c.Vendor) << c.Text;
            EXPECT_EQ(p, c.Product) << c.Text;
        }
    }
}

} // namespace
