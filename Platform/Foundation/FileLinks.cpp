/*
 * Path helpers built on std::filesystem and mkdir. They share no state. A root that cannot be
 * opened gives an empty optional, while a failure further down the tree is thrown as FileError and
 * the partial list is lost.
 */
#include "Platform/Foundation/FileLinks.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace platform {

std::filesystem::path resolvingSymlinksInPath(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return path;
    return resolved;
}

std::optional<std::vector<EnumeratedItem>> enumerateDeeply(const std::filesystem::path& root) {
    std::error_code error;
    // With no options set, links to folders are not entered, and a subfolder that denies access is
    // reported by increment() instead of being skipped.
    std::filesystem::recursive_directory_iterator iterator(root, std::filesystem::directory_options::none, error);
    if (error) return std::nullopt;
    std::vector<EnumeratedItem> items;
    for (const std::filesystem::recursive_directory_iterator end; iterator != end;) {
        const auto& entry = *iterator;
        const bool isLink = entry.is_symlink(error);
        if (error) throw FileError(entry.path(), error.value(), "read the kind of");
        items.push_back({entry.path(), isLink});
        iterator.increment(error);
        if (error) throw FileError(entry.path(), error.value(), "list");
    }
    return items;
}

std::filesystem::path makeOwnerOnlyTemporaryDirectory() {
    const auto base = StandardFolders::temporary();
    std::error_code error;
    std::filesystem::create_directories(base, error);
    if (error) throw FileError(base, error.value(), "create");
    const auto folder = base / UUID().uuidString();
    // mkdir sets the mode as it creates the folder, so it is never open to others, and it fails if
    // the name is already taken.
    if (::mkdir(folder.c_str(), 0700) != 0) throw FileError(folder, errno, "create");
    return folder;
}

} // namespace platform
