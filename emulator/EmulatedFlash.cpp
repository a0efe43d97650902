/*
 * Holds the flash as one byte array, indexed by address minus QOR_FLASH_BASE. Erase, write and
 * read ask contains() first, so a request outside the range changes nothing and yields false, or
 * 0xFF for a read. Identity blocks take another path: format() stores them through putIdentity(),
 * which overwrites bytes instead of clearing bits, and the two identity getters parse them back
 * from the same fixed addresses.
 */
#include "emulator/EmulatedFlash.h"

#include "qor_protocol.h"

namespace qoremu {

bool ImageIdentity::blank() const {
    return words[0] == 0xFFFFFFFFu && words[1] == 0xFFFFFFFFu && words[2] == 0xFFFFFFFFu &&
           words[3] == 0xFFFFFFFFu && version == 0xFFFFFFFFu;
}

EmulatedFlash::EmulatedFlash() : FBytes(QOR_FLASH_SIZE, 0xFF) {}

void EmulatedFlash::format(uint32_t model, uint32_t appVersion, uint32_t bootVersion) {
    FBytes.assign(QOR_FLASH_SIZE, 0xFF);
    ImageIdentity app, boot;
    app.words[0] = boot.words[0] = model;
    if (const QorMcuIdentity* m = qor_mcu_by_model(model)) {
        for (int i = 0; i < 4; ++i) {
            app.words[i] = m->app[i];
            boot.words[i] = m->boot[i];
        }
    }
    app.version = appVersion;
    boot.version = bootVersion;
    putIdentity(QOR_APP_ID_BLOCK_ADDRESS, app);
    putIdentity(QOR_BOOT_ID_BLOCK_ADDRESS, boot);
}

bool EmulatedFlash::contains(uint32_t address, uint32_t length) {
    if (address < QOR_FLASH_BASE) {
        return false;
    }
    // The sum is taken in 64 bits because a 32-bit one could wrap: 0xFFFFFFFF plus 2 would become
    // 1 and pass the test below. Zero length is accepted up to and including the end address.
    const uint64_t end = uint64_t(address) + length;
    return end <= uint64_t(QOR_FLASH_BASE) + QOR_FLASH_SIZE;
}

bool EmulatedFlash::erase(uint32_t address, uint32_t length) {
    if (!contains(address, length)) {
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        FBytes[address - QOR_FLASH_BASE + i] = 0xFF;
    }
    return true;
}

bool EmulatedFlash::write(uint32_t address, const uint8_t* data, uint32_t length) {
    if (!contains(address, length)) {
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        // ANDing only clears bits, so 0x0F written over 0xF0 leaves 0x00; new data needs an erase
        // first.
        FBytes[address - QOR_FLASH_BASE + i] &= data[i];
    }
    return true;
}

uint8_t EmulatedFlash::read(uint32_t address) const {
    return contains(address, 1) ? FBytes[address - QOR_FLASH_BASE] : uint8_t(0xFF);
}

ImageIdentity EmulatedFlash::identityAt(uint32_t address) const {
    // No range check here: the caller must pass an address with 20 bytes inside the flash.
    const uint8_t* p = FBytes.data() + (address - QOR_FLASH_BASE);
    ImageIdentity id;
    for (int i = 0; i < 4; ++i) {
        id.words[i] = qor_get_u32(p, size_t(i) * 4);
    }
    id.version = qor_get_u32(p, 16);
    return id;
}

void EmulatedFlash::putIdentity(uint32_t address, const ImageIdentity& id) {
    uint8_t* p = FBytes.data() + (address - QOR_FLASH_BASE);
    for (int i = 0; i < 4; ++i) {
        qor_put_u32(p, size_t(i) * 4, id.words[i]);
    }
    qor_put_u32(p, 16, id.version);
}

ImageIdentity EmulatedFlash::appIdentity() const {
    return identityAt(QOR_APP_ID_BLOCK_ADDRESS);
}

ImageIdentity EmulatedFlash::bootIdentity() const {
    return identityAt(QOR_BOOT_ID_BLOCK_ADDRESS);
}

} // namespace qoremu
