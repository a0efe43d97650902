// The delivered detector stub: its message, its bounded writes and its null-argument handling, and
// that the exports are found under their plain names.
#include "ocelle/Ocelle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

// Calls the detector's C functions with no model loaded and checks what they leave in the caller's
// memory. Buffers and results get marker values before a call, so a stray write shows as a changed
// marker. The engine's model outlives a call, so the search tests count on no earlier test in the
// process leaving one loaded. The last test opens the built library at run time and looks its
// functions up by name.
const std::string kStubText = "STUB: Logic disabled. Pure DLL mode.";

TEST(OcelleInit, WritesTheStubTextCutToTheBufferAndTerminated) {
    struct Case {
        int32_t size;
        std::string expected;
    };
    // The text has 36 characters, so size 36 still loses the last one to the terminator and 37 is
    // the first size that holds it whole; size 10 leaves 9 characters.
    const int32_t full = static_cast<int32_t>(kStubText.size());
    const Case cases[] = {
        {1, ""},
        {10, kStubText.substr(0, 9)},
        {full, kStubText.substr(0, kStubText.size() - 1)},
        {full + 1, kStubText},
        {512, kStubText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Eight spare bytes past the size passed in make an overrun visible without leaving the
        // vector.
        std::vector<char> buffer(static_cast<size_t>(c.size) + 8, '#');
        EXPECT_EQ(InitDeepEngine("model.onnx", buffer.data(), c.size), 0);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        // Nothing beyond the given size is touched.
        for (size_t i = static_cast<size_t>(c.size); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#') << "byte " << i;
    }
}

TEST(OcelleInit, WritesNothingWithoutABufferOrRoom) {
    std::array<char, 16> buffer;
    for (int32_t size : {0, -1, -512}) {
        buffer.fill('#');
        EXPECT_EQ(InitDeepEngine("model.onnx", buffer.data(), size), 0);
        // No terminator is written here, so the comparison takes the buffer's full length instead
        // of reading it as a C string.
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(buffer.size(), '#')) << size;
    }
    EXPECT_EQ(InitDeepEngine("model.onnx", nullptr, 512), 0);
    EXPECT_EQ(InitDeepEngine(nullptr, nullptr, 0), 0);
}

// Three bytes a pixel: 8 pixels make a stride of 24, and 4 rows make 96 bytes. Change these
// together, since the search gets no buffer length.
struct Frame {
    int32_t width = 8, height = 4, stride = 24;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(96, 0x80);
};

TEST(OcelleSearch, SingleSearchFindsNothingAndWritesNothing) {
    Frame f;
    double x = -1, y = -2, conf = -3;
    EXPECT_FALSE(DeepSearchHole(f.pixels.data(), f.width, f.height, f.stride, 0.5, &x, &y, &conf));
    EXPECT_FALSE(DeepSearchHole(nullptr, 0, 0, 0, 0.5, &x, &y, &conf));
    EXPECT_FALSE(
        DeepSearchHole(f.pixels.data(), f.width, f.height, f.stride, 0.5, nullptr, nullptr, nullptr));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(conf, -3);
}

TEST(OcelleSearch, FullSearchReportsNoRecordsAndLeavesTheArrayAlone) {
    Frame f;
    std::array<THoleDetection, OCELLE_MAX_DETECTIONS> records;
    const THoleDetection marker{1, 2, 3, 4, 5};
    records.fill(marker);
    struct Case {
        const void* pixels;
        int32_t maxCount;
        THoleDetection* detections;
    };
    const Case cases[] = {
        {f.pixels.data(), OCELLE_MAX_DETECTIONS, records.data()},
        {f.pixels.data(), 0, records.data()},
        {f.pixels.data(), OCELLE_MAX_DETECTIONS, nullptr},
        {nullptr, OCELLE_MAX_DETECTIONS, records.data()},
    };
    for (const Case& c : cases) {
        // Starting at 77 proves that the 0 is written even when the pixels or the array are null
        // or the room is 0.
        int32_t count = 77;
        EXPECT_EQ(DeepSearchAll(c.pixels, f.width, f.height, f.stride, 0.5, c.maxCount, c.detections, &count),
                  0);
        EXPECT_EQ(count, 0);
    }
    // Comparing raw bytes suits a record without padding; the library test pins its size at 20.
    for (const THoleDetection& r : records)
        EXPECT_EQ(std::memcmp(&r, &marker, sizeof r), 0);
}

TEST(OcelleSearch, FullSearchWithoutACountReturnsWithoutWriting) {
    Frame f;
    std::array<THoleDetection, 2> records{};
    records[0].Conf = 9;
    EXPECT_EQ(DeepSearchAll(f.pixels.data(), f.width, f.height, f.stride, 0.5, 2, records.data(), nullptr),
              0);
    EXPECT_EQ(records[0].Conf, 9);
}

TEST(OcelleLibrary, ExportsTheThreeEntryPointsUnderPlainNames) {
    EXPECT_EQ(sizeof(THoleDetection), 20u);
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, and not at a later
    // call.
    void* lib = dlopen(OCELLE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"InitDeepEngine", "DeepSearchHole", "DeepSearchAll"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // The engine behind the exports stays private to the library.
    EXPECT_EQ(
        dlsym(lib, "_ZN6ocelle9FindHolesERKNS_6TFrameEdSt4spanI14THoleDetectionLm18446744073709551615EE"),
        nullptr);
    dlclose(lib);
}

} // namespace
