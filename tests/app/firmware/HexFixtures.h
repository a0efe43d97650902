#pragma once
// Helpers that make firmware files for the tests: Intel HEX text written here or by GNU objcopy from
// a binary image, identity blocks, and a temporary update folder.
#include "firmware/FirmwareIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace qortest {

// One record line with a correct checksum.
inline std::string HexLine(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    static const char* digits = "0123456789ABCDEF";
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    std::string line = ":";
    for (uint8_t b : bytes) {
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    return line;
}

inline std::string ElaLine(uint16_t base) {
    return HexLine(4, 0, {static_cast<uint8_t>(base >> 8), static_cast<uint8_t>(base & 0xFF)});
}

inline const std::string kEofLine = ":00000001FF";

// Lines of an image at AStart in records of 16 bytes, each 64 KiB block after an extended address.
inline std::vector<std::string> HexLines(uint64_t start, const std::vector<uint8_t>& image) {
    std::vector<std::string> lines;
    int64_t base = -1;
    for (size_t pos = 0; pos < image.size();) {
        const uint64_t address = start + pos;
        if (static_cast<int64_t>(address >> 16) != base) {
            base = static_cast<int64_t>(address >> 16);
            lines.push_back(ElaLine(static_cast<uint16_t>(base)));
        }
        const size_t room = 0x10000 - (address & 0xFFFF);
        const size_t n = std::min({size_t{16}, image.size() - pos, room});
        lines.push_back(HexLine(0, static_cast<uint16_t>(address & 0xFFFF),
                                std::vector<uint8_t>(image.begin() + static_cast<long>(pos),
                                                     image.begin() + static_cast<long>(pos + n))));
        pos += n;
    }
    lines.push_back(kEofLine);
    return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string text;
    for (const auto& l : lines)
        text += l + eol;
    return text;
}

inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The 20-byte identity block: identity words and version, little-endian.
inline std::vector<uint8_t> IdentityBlock(const qor::TMcuIdentity& id, uint32_t version) {
    const auto idBytes = id.ToBytes();
    std::vector<uint8_t> block(idBytes.begin(), idBytes.end());
    for (int i = 0; i < 4; ++i)
        block.push_back(static_cast<uint8_t>(version >> (8 * i)));
    return block;
}

// A temporary folder removed at the end of the test.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        FPath = std::filesystem::path(::testing::TempDir()) /
                ("qor_fw_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(std::random_device{}()));
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// Writes AImage as a binary file and converts it with GNU objcopy into an Intel HEX file placed at
// AStart. Returns false when objcopy failed.
inline bool ObjcopyHex(const std::vector<uint8_t>& image, uint64_t start,
                       const std::filesystem::path& hexFile) {
    const std::filesystem::path bin = hexFile.string() + ".bin";
    std::filesystem::create_directories(hexFile.parent_path());
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    char address[32];
    std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(start));
#ifdef QOR_OBJCOPY
    const std::string objcopy = QOR_OBJCOPY;
#else
    const std::string objcopy = "objcopy";
#endif
    const std::string command = "'" + objcopy + "' -I binary -O ihex --change-addresses " +
                                std::string(address) + " '" + bin.string() + "' '" + hexFile.string() + "'";
    const int rc = std::system(command.c_str());
    std::filesystem::remove(bin);
    return rc == 0;
}

} // namespace qortest
