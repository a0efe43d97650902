// Fuzz target of the Intel HEX reader: any text must either convert or raise EHex2Bin, and a
// converted image never exceeds the 16 sections of the workspace. The identity blocks the update
// scan reads are looked up in every image as well.
#include "firmware/FirmwareIdentity.h"
#include "firmware/uIntelHex.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qor::THexConverter converter;
    static std::vector<uint8_t> image;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    uint64_t start = 0;
    try {
        converter.ConvertText(text, image, start);
    } catch (const qor::EHex2Bin& e) {
        if (e.Code() < 1 || e.Code() > 7)
            __builtin_trap();
        return 0;
    }
    if (image.size() > size_t{qor::THexSection::kSize} * qor::THexConverter::kSectionCount)
        __builtin_trap();
    for (uint64_t address : {qor::kAppIdentityAddress, qor::kBootIdentityAddress})
        (void)qor::ReadIdentityBlock(image, start, address);
    return 0;
}
