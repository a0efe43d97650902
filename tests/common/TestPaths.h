#pragma once
// Where tests find their inputs: the shared real-world fixtures and the project's own small fixtures.
#include <string>

namespace qortest {
inline std::string fixture(const std::string& rel) {
    return std::string(QOR_FIXTURES_DIR) + "/" + rel;
}
inline std::string testData(const std::string& rel) {
    return std::string(QOR_TEST_DATA_DIR) + "/" + rel;
}
} // namespace qortest
