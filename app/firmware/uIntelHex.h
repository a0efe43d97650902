#pragma once
// Intel HEX reader for controller firmware files: turns the lines of a HEX file into one contiguous
// binary image and the flash address of its first byte.
//
// Handled records: data (0), end of file (1) and extended linear address (4); every other type is
// skipped. The image may span up to 16 consecutive 64 KiB sections; bytes never written inside a
// section read as 0xFF. Every fault raises EHex2Bin with a numeric code (see EHex2Bin::Message).
//
// The converter keeps one workspace of 16 sections (about 1 MiB) that is allocated once and reused;
// lines are parsed in place, so reading a file costs no allocation per line.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// A fault found while reading a HEX file. Code is one of the values below; what() is its message.
class EHex2Bin : public std::runtime_error {
public:
    enum : int {
        hxMarker = 1,       // "Error Marker": the line does not begin with ':' (an empty line included)
        hxAddress = 2,      // "Error Address": reserved, never raised
        hxType = 3,         // "Error Type": reserved, never raised
        hxSectionSize = 4,  // "Error Section Size": data would end beyond its 64 KiB section
        hxData = 5,         // "Error Data": a field is missing or not hexadecimal
        hxCheckSum = 6,     // "Error CheckSum": the record's checksum does not match
        hxSectionCount = 7, // "Error Section Count": a 17th section would be needed
    };

    explicit EHex2Bin(int ACode);

    int Code() const noexcept { return FCode; }
    // The 1-based number of the faulty line within the converted lines or text; 0 when the fault was
    // raised outside a conversion (ParseHexLine called on its own).
    int Line() const noexcept { return FLine; }
    void SetLine(int ALine) noexcept { FLine = ALine; }

    // The message of a code; codes outside the table give "Error".
    static const char* Message(int ACode) noexcept;

private:
    int FCode;
    int FLine = 0;
};

// One parsed line.
struct THexRecord {
    char Marker = 0;
    uint8_t ByteCount = 0;
    uint16_t Address = 0;
    uint8_t RecordType = 0;
    uint8_t Data[255] = {};
    uint8_t CheckSum = 0;
};

enum : uint8_t { hrData = 0, hrEndOfFile = 1, hrExtendedLinearAddress = 4 };

// Parses one line into ARecord or raises EHex2Bin (codes 1, 5, 6). Characters after the checksum,
// such as a stray carriage return or trailing blanks, are ignored.
void ParseHexLine(std::string_view ALine, THexRecord& ARecord);

// The checksum ARecord should carry: two's complement of the sum of count, address, type and data.
uint8_t HexRecordChecksum(const THexRecord& ARecord);

// 64 KiB of flash addressed by the upper 16 bits Base.
struct THexSection {
    static constexpr uint32_t kSize = 0x10000;
    uint16_t Base = 0;
    uint32_t LowOffset = kSize; // lowest offset written
    uint32_t EndOffset = 0;     // one past the highest offset written
    uint8_t Data[kSize];
};

// The reader with its workspace. Not thread-safe: one conversion at a time per object.
class THexConverter {
public:
    static constexpr int kSectionCount = 16;

    THexConverter();

    // Converts a list of lines. AStream is cleared first and receives the image; AStartAddress the
    // address of its first byte. Raises EHex2Bin on the first faulty line; AStream is then undefined.
    void Convert(std::span<const std::string_view> ALines, std::vector<uint8_t>& AStream,
                 uint64_t& AStartAddress);
    void Convert(std::span<const std::string> ALines, std::vector<uint8_t>& AStream, uint64_t& AStartAddress);

    // Converts a whole file's text; lines end with LF, CR LF or CR (a final line ending adds no line);
    // a leading UTF-8 byte-order mark is skipped.
    void ConvertText(std::string_view AText, std::vector<uint8_t>& AStream, uint64_t& AStartAddress);

private:
    void Begin();
    bool Feed(std::string_view ALine, bool AFirstLine);   // false after the end-of-file record
    bool FeedLine(std::string_view ALine, size_t AIndex); // Feed, naming the line of a fault
    void Finish(std::vector<uint8_t>& AStream, uint64_t& AStartAddress) const;
    void ResetSection(int AIndex);

    std::unique_ptr<THexSection[]> FSections;
    int FCurrent = 0;
    THexRecord FRecord;
};

// Conversion through one converter shared by the whole program (guarded, so callers on several
// threads take turns).
void Hex2Bin(std::span<const std::string> ALines, std::vector<uint8_t>& AStream, uint64_t& AStartAddress);
void Hex2BinText(std::string_view AText, std::vector<uint8_t>& AStream, uint64_t& AStartAddress);

// Reads a file's whole content into AText (reusing its capacity). Returns false when the file
// cannot be opened or read.
bool ReadTextFile(const std::filesystem::path& APath, std::string& AText);

} // namespace qor
