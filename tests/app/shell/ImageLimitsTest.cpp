// The image readers' limit follows the machine's memory: real board pictures fit, absurd ones do not.
#include "shell/ImageLimits.h"

#include <QImageReader>
#include <gtest/gtest.h>

using namespace qor;

TEST(ImageLimits, HalfOfTheMemoryWithinBounds) {
    constexpr uint64_t GB = uint64_t(1) << 30;
    const struct {
        uint64_t physical;
        int mb;
    } cases[] = {
        {0, 1024},                       // unknown memory: still well above the readers' 128 MB
        {GB, 1024},                      // a small machine keeps the floor
        {8 * GB, 4096},                  // half of it
        {uint64_t(1) << 62, 2147483647}, // capped at what the reader takes
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageAllocationLimitMb(c.physical), c.mb) << c.physical;
}

TEST(ImageLimits, InstalledOnceFromThisMachine) {
    InstallImageAllocationLimit();
    EXPECT_EQ(QImageReader::allocationLimit(), ImageAllocationLimitMb(PhysicalMemoryBytes()));
    EXPECT_GT(PhysicalMemoryBytes(), uint64_t(0));
    QImageReader::setAllocationLimit(7);
    InstallImageAllocationLimit(); // the second call leaves the value alone
    EXPECT_EQ(QImageReader::allocationLimit(), 7);
    QImageReader::setAllocationLimit(ImageAllocationLimitMb(PhysicalMemoryBytes()));
}
