#pragma once
// Symbolic links in folder trees: resolving a path, listing a tree with each item's link flag,
// and owner-only temporary folders named by a fresh UUID.

#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

/// `path` with every symbolic link of its existing part resolved, "." and ".." removed; a part
/// that does not exist is kept as written. Never throws; on failure the path is returned as is.
std::filesystem::path resolvingSymlinksInPath(const std::filesystem::path& path);

/// One item met by a deep enumeration.
struct EnumeratedItem {
    std::filesystem::path path;
    bool isSymbolicLink = false;
    bool operator==(const EnumeratedItem&) const = default;
};

/// Every item below `root` (not `root` itself), parents before their contents, hidden items
/// included; links are reported and never followed. None when `root` cannot be listed. Throws
/// FileError when an item's kind cannot be read.
std::optional<std::vector<EnumeratedItem>> enumerateDeeply(const std::filesystem::path& root);

/// Creates a new folder, readable by its owner alone (0700), named by a new UUID string inside
/// the temporary directory (parents created). Throws FileError when it cannot be made.
std::filesystem::path makeOwnerOnlyTemporaryDirectory();

} // namespace platform
