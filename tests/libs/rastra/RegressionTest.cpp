// Inputs that once crashed or threatened to hang a reader (found by the fuzz targets or by review): each
// must give its result code quickly and cleanly.
#include "RastraTestUtil.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

TEST(RastraRegressions, StoredInputs) {
    const std::map<std::string, int> expected = {
        {"gerber-short-extended-command.gbr", 3},
        {"gerber-step-repeat-overflow.gbr", 3},
        {"gerber-polygon-vertex-count.gbr", 3},
        {"excellon-huge-repeat.drl", 6},
    };
    int seen = 0;
    for (const auto& e : fs::directory_iterator(qortest::testData("rastra/regressions"))) {
        const std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        const std::string text = rastratest::readAll(e.path().string());
        const auto r = e.path().extension() == ".drl" ? rastratest::excellon(text, 1000)
                                                      : rastratest::gerber(text, 1000);
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "add the expected code of " << name;
        EXPECT_EQ(r.code, it->second) << r.diag.message;
        ++seen;
    }
    EXPECT_EQ(seen, static_cast<int>(expected.size()));
}
