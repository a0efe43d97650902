/*
 * Joins the build's fixtures folder and a relative path, unchecked.
 */
#include "TestPaths.h"

namespace qortest {
std::string fixture(const std::string& rel) {
    return std::string(QOR_FIXTURES_DIR) + "/" + rel;
}
} // namespace qortest
