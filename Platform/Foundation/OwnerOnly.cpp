/*
 * Takes group and other access away from one item or from a whole tree. Both entry points look at
 * an item with lstat, so a link is seen as a link, and change it through changeModeNoFollow. They
 * differ in how they report: setOwnerOnly throws at the first problem, while tightenOwnerOnly
 * collects problems in a report that the recursive helper fills.
 */
#include "Platform/Foundation/OwnerOnly.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/FileIO.hpp"

namespace platform {
namespace {

/// Changes the mode of the item itself, never of what a link points to.
int changeModeNoFollow(const std::filesystem::path& path, mode_t mode) {
    if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    // Only an unsupported flag leads to the fallback; another error, such as EPERM, is returned as
    // its errno value, and 0 means success.
    if (errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    // Without /proc the C library cannot refuse links here; the item was checked with lstat just before.
    return ::chmod(path.c_str(), mode) == 0 ? 0 : errno;
}

void tighten(const std::filesystem::path& path, const std::set<std::string>* skipping, uid_t owner,
             OwnerOnlyReport& report, bool isRoot) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        report.failed.push_back({path, std::strerror(errno)});
        return;
    }
    // This comes before the root check, so a root that is a link or belongs to someone else gives
    // an empty report.
    if (S_ISLNK(info.st_mode) || info.st_uid != owner) return;
    if (isRoot && !S_ISDIR(info.st_mode)) {
        report.failed.push_back({path, std::strerror(ENOTDIR)});
        return;
    }
    // Bits are only removed: 0755 becomes 0700, 0640 becomes 0600, and 0500 is left alone.
    if ((info.st_mode & 077) != 0) {
        if (const int error = changeModeNoFollow(path, info.st_mode & 07700); error == 0)
            report.changed.push_back(path);
        else
            report.failed.push_back({path, std::strerror(error)});
    }
    if (!S_ISDIR(info.st_mode)) return;

    std::error_code error;
    std::filesystem::directory_iterator entries(path, error);
    if (error) {
        report.failed.push_back({path, error.message()});
        return;
    }
    // The listing is finished before a child is touched. If reading breaks off, the error is
    // reported and the children found so far are still visited.
    std::vector<std::filesystem::path> children;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (skipping && skipping->count(entries->path().filename().string())) continue;
        children.push_back(entries->path());
    }
    if (error) report.failed.push_back({path, error.message()});
    // Passing no skip set limits skipping to the root's own entries, and false lets plain files
    // through.
    for (const auto& child : children) tighten(child, nullptr, owner, report, false);
}

} // namespace

void setOwnerOnly(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw FileError(path, errno, "make owner-only");
    if (S_ISLNK(info.st_mode)) throw FileError(path, ELOOP, "make owner-only");
    // Unlike the tree pass, this sets a fixed mode and can add owner bits: a 0444 file becomes
    // 0600. A folder needs the execute bit to be entered.
    const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
    if (const int error = changeModeNoFollow(path, mode); error != 0) throw FileError(path, error, "make owner-only");
}

OwnerOnlyReport tightenOwnerOnly(const std::filesystem::path& root, const std::set<std::string>& skipping) {
    OwnerOnlyReport report;
    tighten(root, &skipping, ::geteuid(), report, true);
    return report;
}

} // namespace platform
