#pragma once
// Where tests find their inputs: the shared real-world fixtures and the project's own small fixtures.
#include <string>

namespace qortest {
// A path below the real-world fixtures folder (the build's QOR_FIXTURES_DIR, which
// scripts/fetch-fixtures.sh fills). Only TestPaths.cpp sees that folder, so moving it rebuilds one file.
std::string fixture(const std::string& rel);
inline std::string testData(const std::string& rel) {
    return std::string(QOR_TEST_DATA_DIR) + "/" + rel;
}
} // namespace qortest
