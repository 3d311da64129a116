/*
 * Masks st_mode with 07777, which drops the file type: a folder's 040700 becomes 0700.
 */
#include "TestSupport/FileMode.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace testsupport {

unsigned permissionBits(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        ADD_FAILURE() << "cannot read the mode of " << path;
        // Lies above 07777, so it equals no real result.
        return 0xFFFF;
    }
    return info.st_mode & 07777;
}

} // namespace testsupport
