// The update exchange's requests on the 64-byte report records, and the identities of an
// information answer.
#include "firmware/FirmwareProtocol.h"
#include "firmware/FirmwareDecision.h"
#include "firmware/uIntelHex.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace qor;

using Record = std::array<uint8_t, QOR_REPORT_SIZE>;

// A 64-byte record keeps 8 bytes of header and so carries 56 bytes of image. 57 is therefore the
// smallest size that needs a second block, and that block holds a single byte.
TEST(FirmwareProtocol, ImageOf57BytesGoesOutInTwoBlocksPacedByTheAnswers) {
    std::vector<uint8_t> image(57);
    // The values run from 0xA0 to 0xD8, so no image byte equals the 0xFF padding checked below.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(0xA0 + i);
    TFirmwareBlocks blocks(image);
    Record record{};

    EXPECT_EQ(PutFirstFlashWrite(record, 0x08008000, blocks), 56u);
    EXPECT_EQ(record[1], QOR_CODE_FLASH_WRITE);
    EXPECT_EQ(record[3], 56);
    EXPECT_EQ(qor_get_u32(record.data(), 4), 0x08008000u);
    EXPECT_TRUE(std::equal(record.begin() + 8, record.end(), image.begin()));
    ASSERT_TRUE(blocks.HasMore());

    // The controller's answer replaces the record; the next address follows from the answer.
    Record answer{};
    // Only the code and the address are filled in, so the next request can rely on nothing else in
    // the answer. It is built in the same record, at the answered address plus 56: 0x08008000 +
    // 0x38 = 0x08008038.
    answer[1] = QOR_CODE_FLASH_WRITE;
    qor_put_u32(answer.data(), 4, 0x08008000);
    EXPECT_EQ(PutNextFlashWrite(answer, blocks), 1u);
    EXPECT_EQ(qor_get_u32(answer.data(), 4), 0x08008038u);
    EXPECT_EQ(answer[8], image[56]);
    // The 55 bytes after the last image byte must be 0xFF, the value of erased flash, not
    // leftovers of the answer.
    EXPECT_TRUE(std::all_of(answer.begin() + 9, answer.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_FALSE(blocks.HasMore());
    EXPECT_EQ(blocks.Sent(), 57u);

    // Starting again rewinds the image.
    EXPECT_EQ(PutFirstFlashWrite(record, 0x08008000, blocks), 56u);
    // 56 and not 113: the count restarts together with the position.
    EXPECT_EQ(blocks.Sent(), 56u);
}

TEST(FirmwareProtocol, EraseRequestsCoverTheRoleRegion) {
    Record record{};
    PutFlashErase(record, frApplication);
    EXPECT_EQ(record[1], QOR_CODE_FLASH_ERASE);
    EXPECT_EQ(qor_get_u32(record.data(), 4), 0x08000000u);
    EXPECT_EQ(qor_get_u32(record.data(), 8), 0x8000u);
    // The record is reused, so the second request must overwrite the first one's address. The
    // regions adjoin: 0x08000000 + 0x8000 = 0x08008000.
    PutFlashErase(record, frBootLoader);
    EXPECT_EQ(qor_get_u32(record.data(), 4), 0x08008000u);
    EXPECT_EQ(qor_get_u32(record.data(), 8), 0x8000u);
}

TEST(FirmwareProtocol, InformationIdentitiesReadAndReplaced) {
    const TMcuModel& f103 = ProtocolMcuModels()[0];
    Record info{};
    info[1] = QOR_CODE_GET_INFO;
    PutInfoIdentity(info, frApplication, f103.App);
    PutInfoIdentity(info, frBootLoader, f103.Boot);
    // The raw word pins the place in the record, which writing and reading back through the two
    // helpers alone would not.
    EXPECT_EQ(qor_get_u32(info.data(), 24), 0x10300000u);
    EXPECT_EQ(InfoIdentity(info, frApplication), f103.App);
    EXPECT_EQ(InfoIdentity(info, frBootLoader), f103.Boot);
    EXPECT_EQ(
        McuName(ProtocolMcuModels(), InfoIdentity(info, frApplication), InfoIdentity(info, frBootLoader)),
        "STM32F103C8Tx");
    // Adding a model to the table means changing this count.
    EXPECT_EQ(ProtocolMcuModels().size(), 5u);
}

TEST(FirmwareSkipText, NamesTheFileAndTheReasonInTheActiveLanguage) {
    // A dictionary of its own, so the test shows how the pieces are put together.
    const auto translate = [](std::string_view id) -> std::string {
        if (id == fwmsg::Firmware_file_skipped)
            return "Skipped %s: %s";
        if (id == fwmsg::Firmware_hex_line)
            return "line %s, %s";
        if (id == fwmsg::Firmware_no_code)
            return "no %s code";
        // Other ids come back unchanged, so the expected texts below show which id was looked up.
        return std::string(id);
    };
    struct Case {
        TFirmwareSkip skip;
        std::string text;
    };
    const Case cases[] = {
        {{"u/b.hex", fsNotHex, EHex2Bin::hxCheckSum, 2},
         "Skipped u/b.hex: line 2, Hex_error_checksum (Error CheckSum)"},
        {{"u/r.hex", fsNotHex, EHex2Bin::hxMarker, 0}, "Skipped u/r.hex: Hex_error_marker (Error Marker)"},
        {{"u/x.hex", fsNotHex, 42, 3}, "Skipped u/x.hex: line 3, Hex_error_other (Error)"},
        {{"u/c.hex", fsUnreadable}, "Skipped u/c.hex: Firmware_file_unreadable"},
        {{"u/!a.hex", fsNoCode, 0, 0, frApplication}, "Skipped u/!a.hex: no App code"},
        {{"u/%s.hex", fsNoCode, 0, 0, frBootLoader}, "Skipped u/%s.hex: no Boot code"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirmwareSkipText(c.skip, translate), c.text);
}

} // namespace
