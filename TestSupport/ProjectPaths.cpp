/*
 * Picks each folder anew on every call, so a changed environment variable counts from the next
 * call on.
 */
#include "TestSupport/ProjectPaths.hpp"

#include <cstdlib>

namespace testsupport {
namespace {

std::filesystem::path fromEnvironment(const char* name, const char* fallback) {
    // A variable set to the empty string counts as unset.
    if (const char* value = std::getenv(name); value && *value) return value;
    return fallback;
}

} // namespace

std::filesystem::path sourceDirectory() { return fromEnvironment("VELLACORD_SOURCE_DIR", VELLACORD_CONFIGURED_SOURCE_DIR); }
std::filesystem::path depsDirectory() { return fromEnvironment("VELLACORD_DEPS_DIR", VELLACORD_CONFIGURED_DEPS_DIR); }

} // namespace testsupport
