#pragma once
// The firmware logic on the controller's report records: the known models from the protocol's shared
// identity table (the same words the emulator and the firmware images carry), the identities of an
// information answer, and the erase and write requests of the update exchange.
// Header-only: whoever includes it links qor_protocol.
#include "firmware/FirmwareBlocks.h"
#include "firmware/FirmwareIdentity.h"

#include "qor_protocol.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace qor {

static_assert(QOR_WRITE_BLOCK_SIZE == TFirmwareBlocks::kBlockSize);
static_assert(QOR_APP_ID_BLOCK_ADDRESS == kAppIdentityAddress &&
              QOR_BOOT_ID_BLOCK_ADDRESS == kBootIdentityAddress);
static_assert(QOR_APP_REGION_START == kAppRegion.Start && QOR_APP_REGION_LENGTH == kAppRegion.Length);
static_assert(QOR_BOOT_REGION_START == kBootRegion.Start && QOR_BOOT_REGION_LENGTH == kBootRegion.Length);

inline const std::vector<TMcuModel>& ProtocolMcuModels() {
    static const std::vector<TMcuModel> models = [] {
        size_t count = 0;
        const QorMcuIdentity* table = qor_mcu_identities(&count);
        std::vector<TMcuModel> out;
        for (const QorMcuIdentity& row : std::span(table, count)) {
            TMcuModel model;
            model.Name = row.name;
            std::copy(std::begin(row.app), std::end(row.app), model.App.Words.begin());
            std::copy(std::begin(row.boot), std::end(row.boot), model.Boot.Words.begin());
            out.push_back(model);
        }
        return out;
    }();
    return models;
}

// Views of a 64-byte report record (the session keeps the records themselves).
using TRecordView = std::span<uint8_t, QOR_REPORT_SIZE>;
using TConstRecordView = std::span<const uint8_t, QOR_REPORT_SIZE>;

inline TMcuIdentity InfoIdentity(TConstRecordView AInfo, TFirmwareRole ARole) {
    const size_t offset = ARole == frApplication ? QOR_INFO_APP_ID : QOR_INFO_BOOT_ID;
    return TMcuIdentity::FromBytes(std::span<const uint8_t, 16>(AInfo.data() + offset, 16));
}

// The host's copy of the information keeps the boot-loader identity the scan settled on.
inline void PutInfoIdentity(TRecordView AInfo, TFirmwareRole ARole, const TMcuIdentity& AIdentity) {
    const size_t offset = ARole == frApplication ? QOR_INFO_APP_ID : QOR_INFO_BOOT_ID;
    const auto bytes = AIdentity.ToBytes();
    std::copy(bytes.begin(), bytes.end(), AInfo.begin() + offset);
}

// FLASH_ERASE of the region the image of ARole occupies.
inline void PutFlashErase(TRecordView ARecord, TFirmwareRole ARole) {
    const TFlashRegion region = FlashRegion(ARole);
    ARecord[QOR_REPORT_CODE_OFFSET] = QOR_CODE_FLASH_ERASE;
    qor_put_u32(ARecord.data(), QOR_ERASE_ADDRESS, region.Start);
    qor_put_u32(ARecord.data(), QOR_ERASE_LENGTH, region.Length);
}

// FLASH_WRITE of the next block at AAddress. Returns the image bytes the block carries.
inline size_t PutFlashWrite(TRecordView ARecord, uint32_t AAddress, TFirmwareBlocks& ABlocks) {
    ARecord[QOR_REPORT_CODE_OFFSET] = QOR_CODE_FLASH_WRITE;
    ARecord[QOR_WRITE_LENGTH] = QOR_WRITE_BLOCK_SIZE;
    qor_put_u32(ARecord.data(), QOR_WRITE_ADDRESS, AAddress);
    return ABlocks.Next(ARecord.subspan<QOR_WRITE_DATA, QOR_WRITE_BLOCK_SIZE>());
}

// The first block goes to the image's start address; every later one to the address of the
// controller's answer (which has replaced the record) plus one block.
inline size_t PutFirstFlashWrite(TRecordView ARecord, uint32_t AStartAddress, TFirmwareBlocks& ABlocks) {
    ABlocks.Rewind();
    return PutFlashWrite(ARecord, AStartAddress, ABlocks);
}
inline size_t PutNextFlashWrite(TRecordView AAnswer, TFirmwareBlocks& ABlocks) {
    const uint32_t address = qor_get_u32(AAnswer.data(), QOR_WRITE_ADDRESS) + QOR_WRITE_BLOCK_SIZE;
    return PutFlashWrite(AAnswer, address, ABlocks);
}

} // namespace qor
