#pragma once
// The permission bits of a file or folder, for tests that check owner-only storage.

#include <filesystem>

namespace testsupport {

/// The permission bits (including set-ID and sticky bits) of `path` itself, a link not followed;
/// a path that cannot be read fails the running test and gives 0xFFFF.
unsigned permissionBits(const std::filesystem::path& path);

} // namespace testsupport
