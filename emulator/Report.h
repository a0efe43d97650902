#pragma once
// One 64-byte report record as the controller sees it: byte 0 the report-ID slot, byte 1 the code.
#include <array>
#include <cstdint>
#include <functional>

namespace qoremu {

using Report = std::array<uint8_t, 64>;

// Where the model puts the input reports it sends to the host.
using ReportSink = std::function<void(const Report&)>;

} // namespace qoremu
