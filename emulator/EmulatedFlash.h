#pragma once
// The controller's 64 KiB flash: the application and boot-loader halves with their identity blocks.
// Erase sets bytes to 0xFF, a write can only clear bits, as on the real part.
#include <cstdint>
#include <vector>

namespace qoremu {

struct ImageIdentity {
    uint32_t words[4] = {0, 0, 0, 0};
    uint32_t version = 0;
    bool blank() const; // identity block erased (all 0xFF)
};

class EmulatedFlash {
public:
    EmulatedFlash();

    // Puts identity blocks of the given model (first identity word) and versions into both halves.
    // An unknown model gets its words with the other three zero.
    void format(uint32_t model, uint32_t appVersion, uint32_t bootVersion);

    // Range checks: [address, address + length) lies inside the flash.
    static bool contains(uint32_t address, uint32_t length);

    bool erase(uint32_t address, uint32_t length);
    bool write(uint32_t address, const uint8_t* data, uint32_t length);
    uint8_t read(uint32_t address) const; // 0xFF outside the flash

    ImageIdentity appIdentity() const;
    ImageIdentity bootIdentity() const;

    const std::vector<uint8_t>& bytes() const { return FBytes; }

private:
    ImageIdentity identityAt(uint32_t address) const;
    void putIdentity(uint32_t address, const ImageIdentity& id);

    std::vector<uint8_t> FBytes;
};

} // namespace qoremu
