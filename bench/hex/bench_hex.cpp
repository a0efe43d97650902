// Reading Intel HEX firmware files as the update scan does: the file's text read from disk and
// converted into its image. Ends with the headline figures:
//   hex_allocations_per_file  heap allocations of one conversion (must not grow with the line count)
//   hex_16_sections_ms        the largest file the reader takes (1 MiB image, about 2.9 MB of text)
//   hex_1mib_ms               a 1 MiB HEX file (about 380 KiB of image)
#include "firmware/uIntelHex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// Counts calls to the operator new below in the whole program, the benchmark library's included,
// so only the difference between two readings means anything. It is atomic because any thread may
// allocate.
std::atomic<size_t> gAllocations{0};

} // namespace

// Replaces the global allocator at link time. The standard array form forwards here, so vector and
// string growth are counted alike.
void* operator new(size_t size) {
    ++gAllocations;
    // malloc(0) may return null, which would look like a failure, so an empty request asks for one
    // byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Must pair with malloc above; leaving the library's own delete in place could mix two allocators.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

std::string HexText(size_t maxTextBytes, size_t maxImageBytes) {
    static const char* digits = "0123456789ABCDEF";
    // The fixed seed gives the same bytes on every run, so timings stay comparable.
    std::mt19937 rng(7);
    std::string text;
    const uint64_t start = 0x08000000;
    // No address has -1 as its upper half, so the first row always emits a type 4 record.
    int64_t base = -1;
    auto put = [&](uint8_t type, uint16_t address, const uint8_t* data, size_t n) {
        unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF) + type;
        auto byte = [&](unsigned b) {
            text += digits[(b >> 4) & 15];
            text += digits[b & 15];
        };
        text += ':';
        byte(static_cast<unsigned>(n));
        byte(address >> 8);
        byte(address & 0xFF);
        byte(type);
        for (size_t i = 0; i < n; ++i) {
            byte(data[i]);
            sum += data[i];
        }
        // Two's complement of the byte sum. For the upper address 0x0800 the sum is 2+4+8 = 0x0E,
        // giving F2 and the line :020000040800F2. The outer mask turns 0x100 into 00 when the sum
        // is a multiple of 256.
        byte((0x100 - (sum & 0xFF)) & 0xFF);
        text += "\r\n";
    };
    // A data record takes 45 characters and the end record 13, which the margin of 64 covers.
    for (uint64_t pos = 0; text.size() + 64 < maxTextBytes && pos < maxImageBytes; pos += 16) {
        const uint64_t address = start + pos;
        if (static_cast<int64_t>(address >> 16) != base) {
            base = static_cast<int64_t>(address >> 16);
            const uint8_t value[2] = {static_cast<uint8_t>(base >> 8), static_cast<uint8_t>(base)};
            put(4, 0, value, 2);
        }
        uint8_t data[16];
        for (auto& b : data)
            b = static_cast<uint8_t>(rng());
        // The cast keeps the low 16 bits; the type 4 record carries the rest. Rows of 16 divide 64
        // KiB evenly, so none crosses a section.
        put(0, static_cast<uint16_t>(address), data, 16);
    }
    text += ":00000001FF\r\n";
    return text;
}

std::filesystem::path WriteTemp(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / name;
    // Binary mode keeps the CR LF pairs as built. The temporary stream closes at the end of this
    // statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Holds the buffers between reads, so that repeated reads can be measured apart from the first
// one.
struct Reader {
    std::string text;
    std::vector<uint8_t> image;
    uint64_t start = 0;
    void Read(const std::filesystem::path& file) {
        if (!qor::ReadTextFile(file, text))
            std::abort();
        qor::Hex2BinText(text, image, start);
    }
};

void RunFile(benchmark::State& state, const std::filesystem::path& file) {
    Reader reader;
    for (auto _ : state) {
        reader.Read(file);
        benchmark::DoNotOptimize(reader.image.data());
    }
    // Throughput counts HEX text, not the smaller image it decodes to.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(file)));
}

double MedianMs(const std::filesystem::path& file, int runs) {
    Reader reader;
    reader.Read(file); // warm the workspace and the buffers
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        reader.Read(file);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 15 runs this is index 7, the true middle; an even count would give the upper of the
    // two. At least one run is needed.
    return ms[ms.size() / 2];
}

size_t AllocationsPerFile(const std::filesystem::path& file) {
    Reader reader;
    reader.Read(file);
    // The first read is left out because it has to grow the empty buffers. The difference covers
    // file reading and conversion together.
    const size_t before = gAllocations;
    reader.Read(file);
    return gAllocations - before;
}

} // namespace

int main(int argc, char** argv) {
    const auto oneMiB = WriteTemp("qor_bench_hex_1mib.hex", HexText(1 << 20, 16u << 16));
    // 16u << 16 is 1,048,576 image bytes, or 65,536 data records. Their text stays far below the
    // 64 MiB limit, so here the image size ends the loop.
    const auto full = WriteTemp("qor_bench_hex_full.hex", HexText(64u << 20, 16u << 16));
    benchmark::RegisterBenchmark("ReadHex/1MiB_text", RunFile, oneMiB)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadHex/16_sections", RunFile, full)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const size_t allocations = AllocationsPerFile(oneMiB);
    const double fullMs = MedianMs(full, 15);
    const double oneMs = MedianMs(oneMiB, 31);
    std::printf("hex_allocations_per_file: %zu\n", allocations);
    std::printf("hex_16_sections_ms: %.3f\n", fullMs);
    std::printf("hex_1mib_ms: %.3f\n", oneMs);
    std::filesystem::remove(oneMiB);
    std::filesystem::remove(full);
    return 0;
}
