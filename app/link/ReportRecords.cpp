/*
 * Decides which input report codes are kept and copies a report into the record of its code.
 */
#include "link/ReportRecords.h"

#include <algorithm>
#include <cstring>

namespace qor {

bool TSessionRecords::IsHandled(uint8_t code) {
    static constexpr uint8_t order[] = {QOR_CODE_PRINT_DATA,   QOR_CODE_PRINT_CTRL, QOR_CODE_USB_TUNING_Y,
                                        QOR_CODE_USB_TUNING_X, QOR_CODE_SET_X,      QOR_CODE_SET_Y,
                                        QOR_CODE_STATUS_18,    QOR_CODE_GET_INFO,   QOR_CODE_FLASH_ERASE,
                                        QOR_CODE_FLASH_WRITE,  QOR_CODE_SPEED_TEST};
    return std::find(std::begin(order), std::end(order), code) != std::end(order);
}

void TSessionRecords::Store(const uint8_t* data, size_t length) {
    const uint8_t code = InputCode(data, length);
    TReportRecord& r = FRecords[code];
    // Clearing first keeps bytes of an earlier, longer report from surviving: after a 10-byte
    // report, bytes 10 to 63 are zero.
    r.fill(0);
    std::memcpy(r.data(), data, std::min(length, r.size()));
}

} // namespace qor
