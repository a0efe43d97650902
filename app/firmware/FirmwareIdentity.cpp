/*
 * Converts identity words to and from their byte form, reads the identity block out of a firmware
 * image, and looks up models in a table the caller supplies.
 */
#include "firmware/FirmwareIdentity.h"

namespace qor {

TMcuIdentity TMcuIdentity::FromBytes(std::span<const uint8_t, 16> ABytes) {
    TMcuIdentity id;
    // Each byte is widened to 32 bits before its shift, so bytes 01 02 03 04 give 0x04030201
    // without passing through a signed int.
    for (size_t w = 0; w < id.Words.size(); ++w)
        id.Words[w] = uint32_t{ABytes[4 * w]} | uint32_t{ABytes[4 * w + 1]} << 8 |
                      uint32_t{ABytes[4 * w + 2]} << 16 | uint32_t{ABytes[4 * w + 3]} << 24;
    return id;
}

std::array<uint8_t, 16> TMcuIdentity::ToBytes() const {
    std::array<uint8_t, 16> bytes{};
    for (size_t w = 0; w < Words.size(); ++w)
        for (size_t b = 0; b < 4; ++b)
            bytes[4 * w + b] = static_cast<uint8_t>(Words[w] >> (8 * b));
    return bytes;
}

TIdentityBlock ReadIdentityBlock(std::span<const uint8_t> AImage, uint64_t AStartAddress, uint64_t AAddress) {
    std::array<uint8_t, kIdentityBlockSize> raw{};
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint64_t address = AAddress + i;
        // The lower bound is tested first because the unsigned subtraction would wrap for an
        // address below the start. For an image of 0x7FF0 bytes at 0x08000000, the application
        // block starts at offset 0x7FEC, so its first 4 bytes are read and the other 16 stay 0.
        if (address >= AStartAddress && address - AStartAddress < AImage.size())
            raw[i] = AImage[static_cast<size_t>(address - AStartAddress)];
    }
    TIdentityBlock block;
    block.Identity = TMcuIdentity::FromBytes(std::span<const uint8_t, 16>(raw.data(), 16));
    block.Version =
        uint32_t{raw[16]} | uint32_t{raw[17]} << 8 | uint32_t{raw[18]} << 16 | uint32_t{raw[19]} << 24;
    return block;
}

std::string_view McuName(std::span<const TMcuModel> AModels, const TMcuIdentity& AApp,
                         const TMcuIdentity& ABoot) {
    for (const TMcuModel& model : AModels)
        if (model.Boot == ABoot || model.App == AApp)
            return model.Name;
    return kUnknownMcuName;
}

const TMcuModel* FindMcuModel(std::span<const TMcuModel> AModels, uint32_t AModelWord) {
    // Only the application identity is compared, and the pointer returned refers to the caller's
    // table, so it is valid as long as that table is.
    for (const TMcuModel& model : AModels)
        if (model.App.Model() == AModelWord)
            return &model;
    return nullptr;
}

} // namespace qor
