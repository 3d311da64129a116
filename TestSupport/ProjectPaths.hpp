#pragma once
// Where tests find the source tree (fixtures) and what scripts/setup fetched (runtime library,
// models). The environment variables VELLACORD_SOURCE_DIR and VELLACORD_DEPS_DIR win; otherwise
// the folders this build was configured with.

#include <filesystem>

namespace testsupport {

std::filesystem::path sourceDirectory();
std::filesystem::path depsDirectory();

} // namespace testsupport
