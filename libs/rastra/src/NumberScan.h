#pragma once
// Number scanning shared by the Gerber and Excellon readers: the letter-and-number words of a data block,
// code numbers (G, M, D, R), and coordinates, which both formats may write without a decimal point and
// then place the point by their digit format.
#include <string_view>

namespace rastra {

struct Word {
    char letter;
    std::string_view value; // sign, digits and points after the letter; may be empty
};

// Takes one word ("X-1.5", "G85", "T") from the front of s. False, with s untouched, when s does not start
// with an upper-case letter.
bool takeWord(std::string_view& s, Word& w);

// A code number: an optional sign and 1 to 9 digits, nothing else.
bool scanCode(std::string_view v, long& out);

// Which zeros a coordinate without a decimal point leaves out.
enum class OmittedZeros {
    Leading,  // the last `decimals` digits are the fraction
    Trailing, // the first `integers` digits are the integer part (the number is padded on the right)
};

// A coordinate in file units: with a decimal point it is read as it stands; without one it is an optional
// sign and 1 to 18 digits whose point the digit format places. False when it is neither.
bool scanCoordinate(std::string_view v, int integers, int decimals, OmittedZeros omitted, double& out);

} // namespace rastra
