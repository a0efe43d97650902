/*
 * Turns Intel HEX text into one contiguous binary image and its start address. Each line is parsed
 * into a checked record, and its data bytes are placed in a 64 KiB section. An extended linear
 * address record that changes the base moves on to the next section, and Finish joins the sections
 * entered. The order is Begin, then lines until Feed returns false or the input ends, then Finish.
 * A faulty line raises EHex2Bin with its line number. The free functions share one converter, and
 * so one workspace, under a lock.
 */
#include "firmware/uIntelHex.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>

namespace qor {

EHex2Bin::EHex2Bin(int ACode) : std::runtime_error(Message(ACode)), FCode(ACode) {}

const char* EHex2Bin::Message(int ACode) noexcept {
    switch (ACode) {
    case hxMarker:
        return "Error Marker";
    case hxAddress:
        return "Error Address";
    case hxType:
        return "Error Type";
    case hxSectionSize:
        return "Error Section Size";
    case hxData:
        return "Error Data";
    case hxCheckSum:
        return "Error CheckSum";
    case hxSectionCount:
        return "Error Section Count";
    default:
        return "Error";
    }
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads the byte written at 0-based character position APos; raises "Error Data" when the two
// characters are missing or not hexadecimal.
uint8_t HexByteAt(std::string_view ALine, size_t APos) {
    // Checked before either character is read: a byte at position 9 needs a line of at least 11
    // characters.
    if (APos + 2 > ALine.size())
        throw EHex2Bin(EHex2Bin::hxData);
    const int hi = HexDigit(ALine[APos]);
    const int lo = HexDigit(ALine[APos + 1]);
    if (hi < 0 || lo < 0)
        throw EHex2Bin(EHex2Bin::hxData);
    return static_cast<uint8_t>(hi * 16 + lo);
}

} // namespace

// Fields sit at fixed columns, two characters per byte. In ":02001000A1B29B" the count is 2, the
// address 0x0010, the type 0, the data start at position 9 and the checksum is at 9 + 2 * 2 = 13.
// Characters after the checksum are not looked at. ARecord is filled along the way, so after an
// exception it holds a mix of old and new fields.
void ParseHexLine(std::string_view ALine, THexRecord& ARecord) {
    if (ALine.empty() || ALine[0] != ':')
        throw EHex2Bin(EHex2Bin::hxMarker);
    ARecord.Marker = ':';
    ARecord.ByteCount = HexByteAt(ALine, 1);
    ARecord.Address = static_cast<uint16_t>(HexByteAt(ALine, 3) << 8 | HexByteAt(ALine, 5));
    ARecord.RecordType = HexByteAt(ALine, 7);
    for (size_t i = 0; i < ARecord.ByteCount; ++i)
        ARecord.Data[i] = HexByteAt(ALine, 9 + 2 * i);
    ARecord.CheckSum = HexByteAt(ALine, 9 + 2 * size_t{ARecord.ByteCount});
    if (ARecord.CheckSum != HexRecordChecksum(ARecord))
        throw EHex2Bin(EHex2Bin::hxCheckSum);
}

// Two's complement of the byte sum. For count 2, address 0x0010, type 0 and data A1 B2 the sum is
// 0x165, its low byte 0x65, and the result 0x9B. A low byte of 0 gives 0x100, which the cast turns
// into 0.
uint8_t HexRecordChecksum(const THexRecord& ARecord) {
    unsigned sum = ARecord.ByteCount + (ARecord.Address >> 8) + (ARecord.Address & 0xFF) + ARecord.RecordType;
    for (size_t i = 0; i < ARecord.ByteCount; ++i)
        sum += ARecord.Data[i];
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

THexConverter::THexConverter() : FSections(new THexSection[kSectionCount]) {}

// LowOffset and EndOffset start at the opposite ends so that the first data record sets both
// through min and max: 16 bytes at 0x0100 give 0x0100 and 0x0110. Bytes that no record covers stay
// 0xFF.
void THexConverter::ResetSection(int AIndex) {
    THexSection& s = FSections[AIndex];
    s.Base = 0;
    s.LowOffset = THexSection::kSize;
    s.EndOffset = 0;
    std::memset(s.Data, 0xFF, sizeof s.Data);
}

void THexConverter::Begin() {
    // Sections are reset when first entered, so a small file does not pay for the whole workspace.
    FCurrent = 0;
    ResetSection(0);
}

bool THexConverter::Feed(std::string_view ALine, bool AFirstLine) {
    ParseHexLine(ALine, FRecord);
    switch (FRecord.RecordType) {
    case hrData: {
        THexSection& s = FSections[FCurrent];
        const uint32_t begin = FRecord.Address;
        // Held in 32 bits so that it can pass 0xFFFF: 16 bytes at 0xFFF8 end at 0x10008 and are
        // refused, while a record ending exactly at 0x10000 fits. Data never wrap to the start of
        // the section.
        const uint32_t end = begin + FRecord.ByteCount;
        if (end > THexSection::kSize)
            throw EHex2Bin(EHex2Bin::hxSectionSize);
        s.EndOffset = std::max(s.EndOffset, end);
        s.LowOffset = std::min(s.LowOffset, begin);
        // Records may come in any address order within a section; where they overlap, the later
        // one wins.
        std::memcpy(s.Data + begin, FRecord.Data, FRecord.ByteCount);
        return true;
    }
    case hrEndOfFile:
        return false;
    case hrExtendedLinearAddress: {
        // The value is two data bytes; a shorter record would leave the base undefined.
        if (FRecord.ByteCount < 2)
            throw EHex2Bin(EHex2Bin::hxData);
        // The upper 16 bits of the address, high byte first: data 08 00 give base 0x0800, so the
        // section starts at 0x08000000.
        const uint16_t base = static_cast<uint16_t>(FRecord.Data[0] << 8 | FRecord.Data[1]);
        if (base == FSections[FCurrent].Base)
            return true;
        // On the first line section 0 is still empty and simply takes the new base. Later it may
        // hold data, so the new base needs a section of its own.
        if (!AFirstLine) {
            if (FCurrent + 1 >= kSectionCount)
                throw EHex2Bin(EHex2Bin::hxSectionCount);
            ++FCurrent;
            ResetSection(FCurrent);
        }
        FSections[FCurrent].Base = base;
        return true;
    }
    default:
        return true;
    }
}

void THexConverter::Finish(std::vector<uint8_t>& AStream, uint64_t& AStartAddress) const {
    // The image runs from the lowest written byte of the lowest section to the end of the highest
    // one. Sections are taken as consecutive 64 KiB blocks in file order. The highest-section search
    // starts from base 0 ending at 0x10000, so a file without extended addresses runs to 0x10000.
    int lowest = 0;
    // Only sections up to FCurrent were reset for this file; those above may still hold an earlier
    // one.
    for (int i = 1; i <= FCurrent; ++i)
        if (FSections[i].Base < FSections[lowest].Base)
            lowest = i;
    uint32_t highBase = 0;
    uint32_t highEnd = THexSection::kSize;
    for (int i = 0; i <= FCurrent; ++i)
        if (FSections[i].Base > highBase) {
            highBase = FSections[i].Base;
            highEnd = FSections[i].EndOffset;
        }
    const uint32_t lowBase = FSections[lowest].Base;
    // Needs 64 bits: base 0xFFFF with an offset of 0x10000 gives 0x100000000.
    const uint64_t start = uint64_t{lowBase} * THexSection::kSize + FSections[lowest].LowOffset;
    const uint64_t end = uint64_t{highBase} * THexSection::kSize + highEnd;
    // A section that received no data would put the start after the end; the image is then empty.
    const uint64_t size = end > start ? end - start : 0;

    AStartAddress = start;
    AStream.clear();
    // Bases far apart make the computed size huge, but the loop below appends at most one full
    // section per entry, so the reservation is capped at the whole workspace.
    AStream.reserve(
        static_cast<size_t>(std::min<uint64_t>(size, uint64_t{THexSection::kSize} * kSectionCount)));
    for (int i = 0; i <= FCurrent; ++i) {
        const THexSection& s = FSections[i];
        const uint8_t* from = s.Data;
        uint64_t count = THexSection::kSize;
        // Base 0x0800 with data from 0x0100 and base 0x0801 ending at 0x0200 give 0xFF00 + 0x0200
        // = 0x10100 bytes from 0x08000100. With a single non-zero base this branch also cuts the
        // end, because size is then the smaller value.
        if (s.Base == lowBase) {
            from = s.Data + std::min(s.LowOffset, THexSection::kSize);
            count = std::min<uint64_t>(THexSection::kSize - s.LowOffset, size);
        } else if (s.Base == highBase) {
            count = s.EndOffset;
        }
        AStream.insert(AStream.end(), from, from + count);
    }
}

// Adds the 1-based line number to the exception in flight; it is caught by reference and rethrown
// bare, so the caller receives the same object.
bool THexConverter::FeedLine(std::string_view ALine, size_t AIndex) {
    try {
        return Feed(ALine, AIndex == 0);
    } catch (EHex2Bin& e) {
        e.SetLine(static_cast<int>(std::min<size_t>(AIndex + 1, std::numeric_limits<int>::max())));
        throw;
    }
}

// The outputs are written only by Finish, so a faulty line leaves the caller's stream and address
// as they were.
void THexConverter::Convert(std::span<const std::string_view> ALines, std::vector<uint8_t>& AStream,
                            uint64_t& AStartAddress) {
    Begin();
    for (size_t i = 0; i < ALines.size(); ++i)
        if (!FeedLine(ALines[i], i))
            break;
    Finish(AStream, AStartAddress);
}

void THexConverter::Convert(std::span<const std::string> ALines, std::vector<uint8_t>& AStream,
                            uint64_t& AStartAddress) {
    Begin();
    for (size_t i = 0; i < ALines.size(); ++i)
        if (!FeedLine(ALines[i], i))
            break;
    Finish(AStream, AStartAddress);
}

void THexConverter::ConvertText(std::string_view AText, std::vector<uint8_t>& AStream,
                                uint64_t& AStartAddress) {
    Begin();
    // A byte-order mark left by a text editor is not part of the first line.
    size_t pos = AText.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    size_t index = 0;
    // A line break at the very end adds no empty line, but a blank line before the end-of-file
    // record is fed and raises "Error Marker".
    while (pos < AText.size()) {
        size_t eol = AText.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos)
            eol = AText.size();
        if (!FeedLine(AText.substr(pos, eol - pos), index++))
            break;
        pos = eol + 1;
        // CR LF counts as one break; otherwise the LF would yield an empty line and shift the line
        // numbers.
        if (eol < AText.size() && AText[eol] == '\r' && pos < AText.size() && AText[pos] == '\n')
            ++pos;
    }
    Finish(AStream, AStartAddress);
}

namespace {

std::mutex& SharedLock() {
    static std::mutex lock;
    return lock;
}

THexConverter& SharedConverter() {
    // Built on first use and kept for the rest of the run; use it only while holding SharedLock.
    static THexConverter converter;
    return converter;
}

} // namespace

void Hex2Bin(std::span<const std::string> ALines, std::vector<uint8_t>& AStream, uint64_t& AStartAddress) {
    // Held for the whole conversion, since the sections are shared. An exception releases it, and
    // the next Begin starts afresh.
    std::lock_guard guard(SharedLock());
    SharedConverter().Convert(ALines, AStream, AStartAddress);
}

void Hex2BinText(std::string_view AText, std::vector<uint8_t>& AStream, uint64_t& AStartAddress) {
    std::lock_guard guard(SharedLock());
    SharedConverter().ConvertText(AText, AStream, AStartAddress);
}

// Binary mode keeps the length equal to the bytes read. AText is resized before reading, so its
// content counts only when the result is true.
bool ReadTextFile(const std::filesystem::path& APath, std::string& AText) try {
    std::ifstream in(APath, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 0)
        return false;
    in.seekg(0, std::ios::beg);
    AText.resize(static_cast<size_t>(length));
    if (length > 0 && !in.read(AText.data(), length))
        return false;
    return true;
} catch (const std::exception&) {
    // A file too large to hold in memory is as unreadable as a missing one.
    return false;
}

} // namespace qor
