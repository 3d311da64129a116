#pragma once
// Owner-only permissions: files readable and writable by their owner alone (0600), folders
// accessible to their owner alone (0700), as the application keeps everything in its data folder.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace platform {

/// Gives a file the mode 0600 and a folder the mode 0700. A symbolic link is neither followed nor
/// changed (FileError with ELOOP); a missing item or a refused change throws FileError.
void setOwnerOnly(const std::filesystem::path& path);

/// What a tightening pass did.
struct OwnerOnlyReport {
    struct Failure {
        std::filesystem::path path;
        std::string reason;
        bool operator==(const Failure&) const = default;
    };
    /// Items whose mode was changed, in the order they were met (the root first).
    std::vector<std::filesystem::path> changed;
    /// Items that could not be examined, listed or changed, with the system's reason.
    std::vector<Failure> failed;

    bool operator==(const OwnerOnlyReport&) const = default;
};

/// Removes every group and other permission bit (mode AND 07700: the owner's bits and the set-ID and
/// sticky bits stay) from `root` and everything beneath it. Symbolic links are never followed nor
/// changed, and items owned by another user are neither changed nor entered; neither counts as a
/// failure. Entries of `root` itself whose names are in `skipping` are left out whole (names deeper
/// down are not). Items already without such bits are not touched. Never throws: problems are
/// reported in `failed` and the pass goes on.
OwnerOnlyReport tightenOwnerOnly(const std::filesystem::path& root, const std::set<std::string>& skipping = {});

} // namespace platform
