// Number scanning shared by the Gerber and Excellon readers: words, code numbers and coordinates whose
// decimal point the digit format places.
#include "NumberScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using rastra::OmittedZeros;

// Each case pairs a text and digit format with the verdict and, where the text is accepted, the
// value expected.
TEST(NumberScan, CoordinatesFollowTheDigitFormat) {
    struct Case {
        const char* text;
        int integers, decimals;
        OmittedZeros omitted;
        bool ok;
        double value;
    };
    // With leading zeros omitted the decimals are counted from the right, so -500 at four decimals
    // reads as -0.0500. With trailing zeros omitted the integer digits are counted from the left.
    const std::vector<Case> cases = {
        {"12345", 2, 4, OmittedZeros::Leading, true, 1.2345},
        {"-500", 2, 4, OmittedZeros::Leading, true, -0.05},
        {"+0012", 3, 3, OmittedZeros::Leading, true, 0.012},
        {"0125", 2, 4, OmittedZeros::Trailing, true, 1.25},        // padded on the right: 012500
        {"-01", 2, 4, OmittedZeros::Trailing, true, -1.0},         // 010000
        {"1234567", 2, 4, OmittedZeros::Trailing, true, 12.34567}, // longer than the format: integers fixed
        {"1.5", 2, 4, OmittedZeros::Trailing, true, 1.5},          // a decimal point wins
        {"-.25", 2, 4, OmittedZeros::Leading, true, -0.25},
        {"", 2, 4, OmittedZeros::Leading, false, 0},
        {"-", 2, 4, OmittedZeros::Leading, false, 0},
        {"1.2.3", 2, 4, OmittedZeros::Leading, false, 0},
        {"1234567890123456789", 2, 4, OmittedZeros::Leading, false, 0}, // 19 digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -99, so a scan that returns true without storing a value fails the
        // comparison below.
        double v = -99;
        ASSERT_EQ(rastra::scanCoordinate(c.text, c.integers, c.decimals, c.omitted, v), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
}

TEST(NumberScan, WordsAndCodes) {
    std::string_view s = "G01X-1.5Y+20D01T";
    std::vector<std::string> words;
    rastra::Word w{};
    // takeWord shortens the view from the front as it goes, which is what ends the loop. The
    // closing T has no value and still counts as a word.
    while (rastra::takeWord(s, w))
        words.push_back(std::string(1, w.letter) + "|" + std::string(w.value));
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(words, (std::vector<std::string>{"G|01", "X|-1.5", "Y|+20", "D|01", "T|"}));
    std::string_view bad = "x1";
    EXPECT_FALSE(rastra::takeWord(bad, w));
    // A refused word must leave the view as it was.
    EXPECT_EQ(bad, "x1");

    long code = 0;
    // The leading zero does not make the number octal: 085 is 85.
    EXPECT_TRUE(rastra::scanCode("085", code));
    EXPECT_EQ(code, 85);
    EXPECT_TRUE(rastra::scanCode("-2", code));
    EXPECT_EQ(code, -2);
    // Refused are an empty text, a lone sign, a decimal point, ten digits and a letter in front.
    for (const char* t : {"", "+", "1.0", "1234567890", "G1"})
        EXPECT_FALSE(rastra::scanCode(t, code)) << t;
}
