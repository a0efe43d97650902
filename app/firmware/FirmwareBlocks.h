#pragma once
// Cuts a firmware image into the 56-byte blocks of the flash write reports. The last block is padded
// with 0xFF, the value of erased flash, so the padding leaves those bytes as they were.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qor {

class TFirmwareBlocks {
public:
    static constexpr size_t kBlockSize = 56;

    TFirmwareBlocks() = default;
    explicit TFirmwareBlocks(std::vector<uint8_t> AImage) : FImage(std::move(AImage)) {}

    void Assign(std::vector<uint8_t> AImage) {
        FImage = std::move(AImage);
        FSent = 0;
    }
    void Rewind() { FSent = 0; }

    bool HasMore() const { return FSent < FImage.size(); }
    size_t Size() const { return FImage.size(); }
    size_t Sent() const { return FSent; } // image bytes handed out so far: the progress position

    // Copies the next block into AOut, 0xFF beyond the image end, and returns how many image bytes
    // it carries (0 when the image is exhausted; AOut is then all 0xFF).
    size_t Next(std::span<uint8_t, kBlockSize> AOut);

private:
    std::vector<uint8_t> FImage;
    size_t FSent = 0;
};

} // namespace qor
