#include "firmware/FirmwareBlocks.h"

#include <algorithm>

namespace qor {

size_t TFirmwareBlocks::Next(std::span<uint8_t, kBlockSize> AOut) {
    const size_t count = std::min(kBlockSize, FImage.size() - FSent);
    std::fill(AOut.begin(), AOut.end(), uint8_t{0xFF});
    std::copy_n(FImage.begin() + static_cast<std::ptrdiff_t>(FSent), count, AOut.begin());
    FSent += count;
    return count;
}

} // namespace qor
