// Intel HEX reader: line parsing, checksums, the conversion's section and gap rules, its faults, and
// files made by GNU objcopy read back byte for byte.
#include "firmware/uIntelHex.h"

#include "HexFixtures.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace qor;
using qortest::ElaLine;
using qortest::HexLine;
using qortest::kEofLine;

// Turns the outcome of one parse into a number the table can compare: 0 when ParseHexLine returns,
// the fault's code when it throws EHex2Bin. This works only as long as no fault code is 0. An
// exception of another type is not caught here and fails the test.
int ParseCode(const std::string& line) {
    THexRecord r;
    try {
        // A fresh record is used for each call, so nothing of an earlier line can influence the
        // result.
        ParseHexLine(line, r);
    } catch (const EHex2Bin& e) {
        return e.Code();
    }
    return 0;
}

// The rows fix which fault wins. A line that does not start with a colon is hxMarker, even when
// the rest is well formed. Missing or non-hex digits are hxData, and hxCheckSum is left for a
// complete line whose sum is wrong. In ":0100000000FE" the bytes add up to 01, so the checksum
// must be FF. The "0X" row needs both characters of a byte checked, because a strtol-style
// conversion would take them as a prefix and read zero.
TEST(ParseHexLine, FaultsTable) {
    struct Case {
        const char* line;
        int code; // 0 = accepted
    };
    const Case cases[] = {
        {":0100000000FF", 0},
        {":0100000000ff", 0},     // lower-case digits
        {":0100000000FF\r", 0},   // stray carriage return after the checksum
        {":0100000000FF  ", 0},   // trailing blanks
        {":00000001FF", 0},       // end of file
        {"", EHex2Bin::hxMarker}, // empty line
        {"0100000000FF", EHex2Bin::hxMarker},
        {" :0100000000FF", EHex2Bin::hxMarker},
        {":", EHex2Bin::hxData},
        {":0", EHex2Bin::hxData},
        {":01000000", EHex2Bin::hxData},    // data byte missing
        {":0100000000", EHex2Bin::hxData},  // checksum missing
        {":0100000000F", EHex2Bin::hxData}, // half a checksum
        {":01000000G0FF", EHex2Bin::hxData},
        {":0X00000000FF", EHex2Bin::hxData},
        {":0100000000FE", EHex2Bin::hxCheckSum},
        {":FF000000", EHex2Bin::hxData}, // a count far beyond the line
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCode(c.line), c.code) << '"' << c.line << '"';
}

// The bytes 04 12 34 0A 01 02 A0 FF add up to 0x1F6. The low byte is F6 and its two's complement
// is 0A, the checksum at the end of the line. Record type 0A also shows that parsing alone does
// not refuse a type the conversion has no use for.
TEST(ParseHexLine, FillsEveryField) {
    THexRecord r;
    ParseHexLine(":0412340A0102A0FF0A", r);
    EXPECT_EQ(r.Marker, ':');
    EXPECT_EQ(r.ByteCount, 4);
    EXPECT_EQ(r.Address, 0x1234);
    EXPECT_EQ(r.RecordType, 0x0A);
    EXPECT_EQ(r.Data[0], 0x01);
    EXPECT_EQ(r.Data[1], 0x02);
    EXPECT_EQ(r.Data[2], 0xA0);
    EXPECT_EQ(r.Data[3], 0xFF);
    EXPECT_EQ(r.CheckSum, 0x0A);
    EXPECT_EQ(HexRecordChecksum(r), 0x0A);
}

// The checksum is the two's complement of the low byte of the sum. For ":020000040800F2" the sum
// is 02 + 04 + 08 = 0E, which gives F2.
TEST(HexRecordChecksum, KnownRecords) {
    struct Case {
        const char* line;
        uint8_t sum;
    };
    const Case cases[] = {
        {":0100000000FF", 0xFF},
        {":020000040800F2", 0xF2},
        {":10010000214601360121470136007EFE09D2190140", 0x40},
        {":00000001FF", 0xFF},
    };
    for (const Case& c : cases) {
        THexRecord r;
        // The lines must carry a correct checksum themselves, since a wrong one would throw here
        // before HexRecordChecksum is asked.
        ParseHexLine(c.line, r);
        EXPECT_EQ(HexRecordChecksum(r), c.sum) << c.line;
    }
    EXPECT_EQ(EHex2Bin(EHex2Bin::hxCheckSum).what(), std::string("Error CheckSum"));
}

// Result of one conversion, with a fault kept as data so that tables can compare it. With code 0
// the image and start are valid. Otherwise code and line describe the fault, and the image should
// not be relied on.
struct Converted {
    std::vector<uint8_t> image;
    uint64_t start = 0;
    int code = 0;
    int line = 0; // of the fault
};

// Runs Hex2Bin and catches its fault, so a caller has to look at code before it uses the image.
Converted Convert(const std::vector<std::string>& lines) {
    Converted out;
    try {
        Hex2Bin(lines, out.image, out.start);
    } catch (const EHex2Bin& e) {
        out.code = e.Code();
        out.line = e.Line();
    }
    return out;
}

// Makes data records of 16 bytes for the half-open range from..to, all bytes equal to value. The
// last record is shorter when the range is not a multiple of 16, and an empty range gives no
// lines. It emits no extended address, so the section is whatever the lines before it selected.
std::vector<std::string> DataLines(uint32_t from, uint32_t to, uint8_t value) {
    std::vector<std::string> lines;
    // The counter is 32 bits wide because `to` may be 0x10000. A 16-bit one would wrap from 0xFFF0
    // to 0 and never reach the end.
    for (uint32_t a = from; a < to; a += 16)
        lines.push_back(
            HexLine(0, static_cast<uint16_t>(a), std::vector<uint8_t>(std::min(16u, to - a), value)));
    return lines;
}

// Joins groups of lines in the order given. The order matters, because a data line belongs to the
// section named by the last extended address before it.
std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The image starts at the first section's base plus its lowest written address, and ends after the
// last section's highest one. With data at 0x00..0x0F and 0x20..0x2F that makes 48 bytes, the 16
// between them reading 0xFF. A middle section counts in full: 16 bytes, then 0x10000, then 16. Its
// data at 0x10 therefore sits at offset 16 + 0x10.
TEST(Hex2Bin, SectionAndGapRules) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // Absolute address of the first image byte. It is checked for empty images too, where it
        // comes out as the section's base plus 0x10000.
        uint64_t start;
        size_t size;
        // (offset in the image, expected byte)
        std::vector<std::pair<size_t, uint8_t>> bytes;
    };
    const Case cases[] = {
        {"base 0x0800, data 0..0x7FFF",
         Cat({{ElaLine(0x0800)}, DataLines(0, 0x8000, 0x11), {kEofLine}}),
         0x08000000,
         0x8000,
         {{0, 0x11}, {0x7FFF, 0x11}}},
        {"gap inside a section reads 0xFF",
         Cat({{ElaLine(0x0800)}, DataLines(0x00, 0x10, 0x22), DataLines(0x20, 0x30, 0x33), {kEofLine}}),
         0x08000000,
         48,
         {{0, 0x22}, {15, 0x22}, {16, 0xFF}, {31, 0xFF}, {32, 0x33}, {47, 0x33}}},
        {"no extended address: the image runs on to 0x10000",
         Cat({DataLines(0x100, 0x110, 0x44), {kEofLine}}),
         0x100,
         0x10000 - 0x100,
         {{0, 0x44}, {15, 0x44}, {16, 0xFF}, {0x10000 - 0x101, 0xFF}}},
        {"two adjacent sections join",
         Cat({{ElaLine(0x0800)},
              DataLines(0xFFF0, 0x10000, 0x55),
              {ElaLine(0x0801)},
              DataLines(0, 0x10, 0x66),
              {kEofLine}}),
         0x0800FFF0,
         32,
         {{0, 0x55}, {15, 0x55}, {16, 0x66}, {31, 0x66}}},
        {"a section between the first and the last is written whole",
         Cat({{ElaLine(0x0800)},
              DataLines(0xFFF0, 0x10000, 0x55),
              {ElaLine(0x0801)},
              DataLines(0x10, 0x20, 0x66),
              {ElaLine(0x0802)},
              DataLines(0, 0x10, 0x77),
              {kEofLine}}),
         0x0800FFF0,
         16 + 0x10000 + 16,
         {{15, 0x55}, {16, 0xFF}, {16 + 0x10, 0x66}, {16 + 0x20, 0xFF}, {16 + 0x10000, 0x77}}},
        {"the same extended address again stays in the section",
         Cat({{ElaLine(0x0800)},
              DataLines(0, 0x10, 0x11),
              {ElaLine(0x0800)},
              DataLines(0x10, 0x20, 0x12),
              {kEofLine}}),
         0x08000000,
         32,
         {{0, 0x11}, {16, 0x12}}},
        {"extended address 0 on the first line keeps section 0",
         Cat({{ElaLine(0)}, DataLines(0xFF00, 0x10000, 0x13), {kEofLine}}),
         0xFF00,
         0x100,
         {{0, 0x13}, {0xFF, 0x13}}},
        {"lines after the end record are never read",
         Cat({{ElaLine(0x0800)}, DataLines(0, 0x10, 0x21), {kEofLine, "garbage", "", ":0100000000FE"}}),
         0x08000000,
         16,
         {{0, 0x21}}},
        {"record types 2, 3 and 5 are skipped",
         Cat({{ElaLine(0x0800), HexLine(2, 0, {0x10, 0x00}), HexLine(3, 0, {0, 0, 0, 0}),
               HexLine(5, 0, {0x08, 0, 0, 0})},
              DataLines(0, 0x10, 0x31),
              {kEofLine}}),
         0x08000000,
         16,
         {{0, 0x31}}},
        {"a data record ending exactly at 0x10000",
         Cat({{ElaLine(0x0800), HexLine(0, 0xFFFF, {0x5A})}, {kEofLine}}),
         0x0800FFFF,
         1,
         {{0, 0x5A}}},
        {"without an end record every line is read",
         Cat({{ElaLine(0x0800)}, DataLines(0, 0x10, 0x41)}),
         0x08000000,
         16,
         {{0, 0x41}}},
        // A section that received no data would otherwise put the start after the end.
        {"an extended address without data gives an empty image",
         {ElaLine(0x0800), kEofLine},
         0x08010000,
         0,
         {}},
        {"an empty file gives an empty image", {}, 0x10000, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted out = Convert(c.lines);
        ASSERT_EQ(out.code, 0);
        EXPECT_EQ(out.start, c.start);
        // Has to stop the test on a mismatch, because the loop below indexes the image without a
        // bounds check.
        ASSERT_EQ(out.image.size(), c.size);
        for (const auto& [offset, value] : c.bytes)
            EXPECT_EQ(out.image[offset], value) << "offset " << offset;
    }
}

// Each row pins the line number along with the code, so a fault must be reported at the line that
// causes it. For data beyond its section, two bytes at 0xFFFF would end at 0x10001, one past the
// limit, while a single byte there is accepted by the test above.
TEST(Hex2Bin, FaultsTable) {
    std::vector<std::string> seventeen;
    std::vector<std::string> sixteen;
    for (uint16_t i = 0; i < 17; ++i) {
        seventeen.push_back(ElaLine(static_cast<uint16_t>(0x0800 + i)));
        seventeen.push_back(HexLine(0, 0, {static_cast<uint8_t>(i)}));
        // Copies the pair just added for the first sixteen sections only, so the two lists differ
        // by nothing but the last section.
        if (i < 16) {
            sixteen.push_back(seventeen[seventeen.size() - 2]);
            sixteen.push_back(seventeen.back());
        }
    }
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int code;
        // Stays 0 for an accepted file, the value Converted starts with.
        int line; // the faulty line, counted from 1
    };
    const Case cases[] = {
        {"sixteen sections are fine", sixteen, 0, 0},
        {"a seventeenth section", seventeen, EHex2Bin::hxSectionCount, 33},
        {"data beyond its section",
         {ElaLine(0x0800), HexLine(0, 0xFFFF, {1, 2})},
         EHex2Bin::hxSectionSize,
         2},
        {"bad checksum", {ElaLine(0x0800), ":0100000000FE", kEofLine}, EHex2Bin::hxCheckSum, 2},
        {"an empty line before the end", {ElaLine(0x0800), "", kEofLine}, EHex2Bin::hxMarker, 2},
        {"an extended address with one byte", {HexLine(4, 0, {0x08}), kEofLine}, EHex2Bin::hxData, 1},
        {"an extended address without bytes", {HexLine(4, 0, {}), kEofLine}, EHex2Bin::hxData, 1},
    };
    for (const Case& c : cases) {
        const Converted out = Convert(c.lines);
        EXPECT_EQ(out.code, c.code) << c.name;
        EXPECT_EQ(out.line, c.line) << c.name;
    }
}

TEST(Hex2Bin, WorkspaceReuseLeavesNothingOfTheLastFile) {
    // The first file fills two sections; the second writes little into the same two.
    const auto big = qortest::RandomBytes(0x1F000, 1);
    // 0x1F000 bytes from 0x08001000 end just before 0x08020000. That fills section 0x0800 from
    // 0x1000 up and the whole of 0x0801, so old bytes left in either would show up in the second
    // image.
    Converted first = Convert(qortest::HexLines(0x08001000, big));
    ASSERT_EQ(first.code, 0);
    ASSERT_EQ(first.image, big);

    const Converted second = Convert(Cat({{ElaLine(0x0800)},
                                          DataLines(0x1000, 0x1010, 0xAB),
                                          {ElaLine(0x0801)},
                                          DataLines(0x20, 0x30, 0xCD),
                                          {kEofLine}}));
    ASSERT_EQ(second.code, 0);
    // The first section contributes 0x10000 - 0x1000 = 0xF000 bytes and the second 0x30, up to the
    // end of its data.
    ASSERT_EQ(second.image.size(), 0x10000u - 0x1000 + 0x30);
    for (size_t i = 0; i < second.image.size(); ++i) {
        // Wraps to a huge value while i is below 0xF000, which is why the next line tests i as
        // well before it trusts this offset.
        const size_t inSecond = i - (0x10000 - 0x1000);
        const uint8_t expected = i < 16 ? 0xAB : (i >= 0xF000 && inSecond >= 0x20) ? 0xCD : 0xFF;
        ASSERT_EQ(second.image[i], expected) << "offset " << i;
    }
}

TEST(Hex2BinText, LineEndingsAllReadTheSame) {
    const auto image = qortest::RandomBytes(100, 2);
    const auto lines = qortest::HexLines(0x08000000, image);
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        std::vector<uint8_t> out;
        uint64_t start = 0;
        Hex2BinText(qortest::JoinLines(lines, eol), out, start);
        EXPECT_EQ(out, image);
        EXPECT_EQ(start, 0x08000000u);
    }
    // A blank line inside the file is a fault, a final line ending is not a line.
    std::vector<uint8_t> out;
    // These two variables are shared by the calls below, so the comparison after the byte-order
    // mark also requires each conversion to replace the earlier image instead of adding to it.
    uint64_t start = 0;
    EXPECT_THROW(Hex2BinText(lines[0] + "\n\n" + lines[1] + "\n", out, start), EHex2Bin);
    EXPECT_NO_THROW(Hex2BinText(qortest::JoinLines({lines[0], lines[1]}, "\r\n"), out, start));
    // A byte-order mark from a text editor does not spoil the first line.
    Hex2BinText("\xEF\xBB\xBF" + qortest::JoinLines(lines), out, start);
    EXPECT_EQ(out, image);

    // A fault names its line whatever the line endings, as an editor counts them.
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        std::vector<std::string> faulty = lines;
        // The replacement is still a hex digit and always differs from the old one, so the line
        // stays well formed and the fault is hxCheckSum, not hxData.
        faulty[3].back() = faulty[3].back() == '0' ? '1' : '0'; // spoils the checksum of line 4
        try {
            Hex2BinText("\xEF\xBB\xBF" + qortest::JoinLines(faulty, eol), out, start);
            ADD_FAILURE() << "no fault";
        } catch (const EHex2Bin& e) {
            EXPECT_EQ(e.Code(), EHex2Bin::hxCheckSum);
            EXPECT_EQ(e.Line(), 4);
        }
    }
    // Outside a conversion no line is known.
    THexRecord record;
    try {
        ParseHexLine("x", record);
    } catch (const EHex2Bin& e) {
        EXPECT_EQ(e.Line(), 0);
    }
}

TEST(Hex2BinText, ObjcopyFilesReadBackExactly) {
    qortest::TempFolder tmp;
    struct Case {
        size_t size;
        uint64_t start;
    };
    // One section, two sections crossing a 64 KiB line in the middle of a record, and one byte.
    const Case cases[] = {{0x8000, 0x08000000}, {100000, 0x0800F001}, {1, 0x08007FFF}};
    std::string text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto image = qortest::RandomBytes(c.size, static_cast<unsigned>(c.size));
        // Every case writes the same file name, and text is reused as well, so each round depends
        // on both being replaced in full.
        const auto file = tmp.Path() / "image.hex";
        ASSERT_TRUE(qortest::ObjcopyHex(image, c.start, file));
        ASSERT_TRUE(ReadTextFile(file, text));
        std::vector<uint8_t> out;
        uint64_t start = 0;
        Hex2BinText(text, out, start);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(out, image);
    }
    EXPECT_FALSE(ReadTextFile(tmp.Path() / "missing.hex", text));
}

TEST(Hex2BinText, FixtureFilesFromTheDataFolder) {
    struct Case {
        const char* file;
        int code;
        uint64_t start;
        size_t size;
    };
    const Case cases[] = {
        {"firmware/gap.hex", 0, 0x08000000, 48},
        {"firmware/after_eof.hex", 0, 0x08000000, 16},
        {"firmware/bad_checksum.hex", EHex2Bin::hxCheckSum, 0, 0},
        {"firmware/seventeen_sections.hex", EHex2Bin::hxSectionCount, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string text;
        // Stops the test when a fixture cannot be read, so that a missing file is not mistaken for
        // an empty one.
        ASSERT_TRUE(ReadTextFile(qortest::testData(c.file), text));
        std::vector<uint8_t> out;
        uint64_t start = 0;
        int code = 0;
        try {
            Hex2BinText(text, out, start);
        } catch (const EHex2Bin& e) {
            code = e.Code();
        }
        EXPECT_EQ(code, c.code);
        // Start and size mean something only after a conversion without a fault. The zeros in the
        // fault rows are fillers and are not compared.
        if (code == 0) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(out.size(), c.size);
        }
    }
}

} // namespace
