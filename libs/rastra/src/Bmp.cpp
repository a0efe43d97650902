/*
 * Writes a one-bit raster as an 8-bit grey bitmap. The header and palette are built in memory byte
 * by byte, then each row is expanded through a lookup table and written from the bottom row up.
 * Any write error ends with the file removed.
 */
#include "Bmp.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rastra {

namespace {

void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Lowest byte first whatever the machine's byte order, as the format demands.
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Closes the file on an early exit or an exception.
struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f)
            std::fclose(f);
    }
};

} // namespace

int writeBmp(const Raster& r, const std::string& path, double dpi, bool invert) {
    if (r.width <= 0 || r.height <= 0)
        return kOutputError;
    // Rows are padded to a multiple of four bytes: width 5 takes 8, width 8 stays 8.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(r.width) + 3) & ~std::uint64_t{3};
    const std::uint64_t headerBytes = 14 + 40 + 256 * 4;
    const std::uint64_t total = headerBytes + rowBytes * static_cast<std::uint64_t>(r.height);
    // The size field in the header has 32 bits; the sum is made in 64 so that it cannot wrap
    // before this test.
    if (total > 0xFFFFFFFFull)
        return kOutputError;

    unsigned char head[headerBytes];
    std::memset(head, 0, sizeof head);
    head[0] = 'B';
    head[1] = 'M';
    put32(head + 2, static_cast<std::uint32_t>(total));
    put32(head + 10, static_cast<std::uint32_t>(headerBytes));
    put32(head + 14, 40);
    put32(head + 18, static_cast<std::uint32_t>(r.width));
    put32(head + 22, static_cast<std::uint32_t>(r.height)); // positive: bottom-up rows
    put16(head + 26, 1);
    put16(head + 28, 8);
    put32(head + 30, 0); // BI_RGB
    put32(head + 34, static_cast<std::uint32_t>(rowBytes * static_cast<std::uint64_t>(r.height)));
    // 1000 dpi gives 39370 pixels per metre. A resolution that is not finite or not positive is
    // recorded as 0.
    const double ppm = std::isfinite(dpi) ? dpi / 0.0254 : 0.0;
    const auto ppmInt = static_cast<std::uint32_t>(ppm > 0 && ppm < 4.0e9 ? std::lround(ppm) : 0);
    put32(head + 38, ppmInt);
    put32(head + 42, ppmInt);
    put32(head + 46, 256);
    put32(head + 50, 256);
    // Palette entry i is grey level i, so pixel bytes are grey values themselves.
    for (int i = 0; i < 256; ++i) {
        unsigned char* e = head + 54 + 4 * i;
        e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
        e[3] = 0;
    }

    const std::array<std::uint64_t, 256> lut = greyLookup(invert ? 255 : 0);

    File out;
    out.f = std::fopen(path.c_str(), "wb");
    if (!out.f)
        return kOutputError;
    std::setvbuf(out.f, nullptr, _IOFBF, 1 << 20);
    bool ok = std::fwrite(head, 1, sizeof head, out.f) == sizeof head;
    // The loop below writes whole groups of eight pixels and may run past the row: width 9 fills
    // 16 bytes while the padded row has 12. The 8 spare bytes take the excess.
    std::vector<unsigned char> line(static_cast<std::size_t>(rowBytes) + 8, 0);
    const std::size_t bytesPerRow = (static_cast<std::size_t>(r.width) + 7) / 8;
    for (int y = r.height - 1; ok && y >= 0; --y) {
        for (std::size_t k = 0; k < bytesPerRow; ++k) {
            // Byte k holds pixels 8k to 8k + 7, counted from the low end of each word: k = 10 is
            // byte 2 of word 1.
            const std::uint64_t w = r.row(y)[k >> 3];
            const auto byte = static_cast<unsigned char>(w >> (8 * (k & 7)));
            const std::uint64_t v = lut[byte];
            for (int b = 0; b < 8; ++b)
                line[8 * k + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
        }
        // Padding bytes after the last pixel are zero.
        std::memset(line.data() + r.width, 0,
                    static_cast<std::size_t>(rowBytes) - static_cast<std::size_t>(r.width));
        ok = std::fwrite(line.data(), 1, static_cast<std::size_t>(rowBytes), out.f) ==
             static_cast<std::size_t>(rowBytes);
    }
    // Output is buffered, so a full disk may show only on flush or close.
    if (std::fflush(out.f) != 0)
        ok = false;
    if (std::fclose(out.f) != 0)
        ok = false;
    // Already closed; null keeps the destructor from closing it twice.
    out.f = nullptr;
    if (!ok) {
        std::remove(path.c_str());
        return kOutputError;
    }
    return kOk;
}

} // namespace rastra
