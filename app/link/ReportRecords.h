#pragma once
// The session's report records: one 64-byte record per report code for the whole run. An input
// report overwrites its code's record; a command is built on the same record, so every field the host
// does not set goes back with the value of the controller's last answer.
#include "qor_protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qor {

using TReportRecord = std::array<uint8_t, QOR_REPORT_SIZE>;

class TSessionRecords {
public:
    TReportRecord& operator[](uint8_t code) { return FRecords[code]; }
    const TReportRecord& operator[](uint8_t code) const { return FRecords[code]; }

    // Input dispatch: the code of an input report (its second byte), or 0 when it is too short.
    static uint8_t InputCode(const uint8_t* data, size_t length) { return length >= 2 ? data[1] : 0; }
    // Codes whose input reports are stored and handled, in the order they are tested.
    static bool IsHandled(uint8_t code);
    // Copies the first 64 bytes of an input report (zero-filled when shorter) into its code's record.
    void Store(const uint8_t* data, size_t length);

private:
    std::array<TReportRecord, 256> FRecords{};
};

} // namespace qor
