#pragma once
// Identities of the controller's firmware images and the microcontroller models that carry them.
//
// Each image (application or boot loader) carries four 32-bit identity words: the first names the
// microcontroller model, the other three are constants of that model and role. The controller
// reports the identities of the images it holds; a firmware file fits the controller when the
// identity block inside its image equals the reported identity for the same role.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qor {

enum TFirmwareRole { frApplication, frBootLoader };

struct TMcuIdentity {
    std::array<uint32_t, 4> Words{};

    uint32_t Model() const { return Words[0]; }
    bool operator==(const TMcuIdentity&) const = default;
    // An erased identity block (every byte 0xFF): the image of that role is gone.
    bool Erased() const { return Words == std::array<uint32_t, 4>{~0u, ~0u, ~0u, ~0u}; }

    // Four little-endian words from 16 bytes, as they stand in reports and images.
    static TMcuIdentity FromBytes(std::span<const uint8_t, 16> ABytes);
    std::array<uint8_t, 16> ToBytes() const;
};

// One known model: the name shown to the user and the identities of its two images.
struct TMcuModel {
    std::string_view Name;
    TMcuIdentity App;
    TMcuIdentity Boot;
};

inline constexpr std::string_view kUnknownMcuName = "Unknown MCU";

// Identity block of an image: 16 identity bytes and a little-endian version at a fixed address.
inline constexpr uint64_t kAppIdentityAddress = 0x08007FEC;
inline constexpr uint64_t kBootIdentityAddress = 0x0800FFE8;
inline constexpr size_t kIdentityBlockSize = 20;

// Flash regions erased before an image of the role is written.
struct TFlashRegion {
    uint32_t Start;
    uint32_t Length;
};
inline constexpr TFlashRegion kAppRegion{0x08000000, 0x8000};
inline constexpr TFlashRegion kBootRegion{0x08008000, 0x8000};

inline constexpr uint64_t IdentityAddress(TFirmwareRole ARole) {
    return ARole == frApplication ? kAppIdentityAddress : kBootIdentityAddress;
}
inline constexpr TFlashRegion FlashRegion(TFirmwareRole ARole) {
    return ARole == frApplication ? kAppRegion : kBootRegion;
}

struct TIdentityBlock {
    TMcuIdentity Identity;
    uint32_t Version = 0;
};

// The identity block at AAddress of an image that starts at AStartAddress; bytes outside the image
// read as 0.
TIdentityBlock ReadIdentityBlock(std::span<const uint8_t> AImage, uint64_t AStartAddress, uint64_t AAddress);

// Name of the controller's microcontroller: model by model in table order, the first whose
// boot-loader or application identity equals the reported one; "Unknown MCU" when none does.
std::string_view McuName(std::span<const TMcuModel> AModels, const TMcuIdentity& AApp,
                         const TMcuIdentity& ABoot);

// The model whose first identity word is AModelWord, or null.
const TMcuModel* FindMcuModel(std::span<const TMcuModel> AModels, uint32_t AModelWord);

} // namespace qor
