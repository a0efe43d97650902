// Stand-in for libFuzzer's main when the compiler has no -fsanitize=fuzzer: replays every seed file
// given on the command line (files or folders), then feeds a bounded number of deterministic mutations
// of those seeds, so that every fuzz target also runs as an ordinary test under the sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void collect(const std::filesystem::path& p, std::vector<Bytes>& out) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec))
            if (e.is_regular_file())
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            out.push_back(readFile(f));
    } else if (std::filesystem::is_regular_file(p, ec)) {
        out.push_back(readFile(p));
    }
}

void run(const Bytes& b) {
    // Copy into an exact-size heap block so that reads past the end are caught.
    auto* buf = static_cast<uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
    if (!b.empty())
        std::memcpy(buf, b.data(), b.size());
    LLVMFuzzerTestOneInput(buf, b.size());
    std::free(buf);
}

Bytes mutate(const Bytes& seed, std::mt19937& rng) {
    Bytes b = seed;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        const unsigned kind = rng() % 6;
        const size_t pos = b.empty() ? 0 : rng() % b.size();
        switch (kind) {
        case 0: // flip a bit
            if (!b.empty())
                b[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1: // random byte
            if (!b.empty())
                b[pos] = static_cast<uint8_t>(rng());
            break;
        case 2: // insert bytes
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), 1 + rng() % 4,
                     static_cast<uint8_t>(rng()));
            break;
        case 3: // delete a run
            if (!b.empty()) {
                const size_t n = std::min<size_t>(b.size() - pos, 1 + rng() % 16);
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(pos),
                        b.begin() + static_cast<std::ptrdiff_t>(pos + n));
            }
            break;
        case 4: // truncate
            b.resize(pos);
            break;
        default: // duplicate a run
            if (!b.empty()) {
                const size_t n = std::min<size_t>(b.size() - pos, 1 + rng() % 32);
                Bytes run(b.begin() + static_cast<std::ptrdiff_t>(pos),
                          b.begin() + static_cast<std::ptrdiff_t>(pos + n));
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), run.begin(), run.end());
            }
            break;
        }
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    long runs = 1000;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-runs=", 0) == 0)
            runs = std::strtol(a.c_str() + 6, nullptr, 10);
        else if (!a.empty() && a[0] != '-')
            collect(a, seeds);
    }
    if (seeds.empty())
        seeds.emplace_back();
    for (const auto& s : seeds)
        run(s);
    std::mt19937 rng(12345);
    for (long i = 0; i < runs; ++i)
        run(mutate(seeds[static_cast<size_t>(i) % seeds.size()], rng));
    std::printf("replayed %zu seeds and %ld mutations\n", seeds.size(), runs);
    return 0;
}
