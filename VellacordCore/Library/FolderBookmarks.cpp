/*
 * Turns a chosen folder into the bytes of its standardized path and back into a location, checking
 * both times that a directory is there. refreshed() tries resolve() on the stored data first and
 * calls make() only when that gives nothing usable. ScopedFolders does the same lookup once, in
 * its constructor, and keeps the locations for its lifetime. Both skip paths that do not begin
 * with '/', and neither changes the map it is given.
 */
#include "VellacordCore/Library/FolderBookmarks.hpp"

#include <algorithm>

#include "VellacordCore/Library/LibraryText.hpp"

namespace vellacord {
namespace {

bool isDirectory(const std::filesystem::path& path) {
    // The error_code overload makes a missing path or a failed permission check come back as false
    // instead of an exception.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Access to a folder on Linux is the file system's own permission check; there is nothing to
// start or stop.
bool startAccessing(const std::filesystem::path&) { return true; }
void stopAccessing(const std::filesystem::path&) {}

} // namespace

std::optional<FolderBookmarks::Data> FolderBookmarks::make(const std::filesystem::path& folder) {
    if (!isDirectory(folder)) return std::nullopt;
    const std::string path = librarytext::standardizedPath(folder.string());
    return Data(path.begin(), path.end());
}

std::optional<FolderBookmarks::Resolved> FolderBookmarks::resolve(const Data& data) {
    // A zero byte is refused because the system reads a path only up to the first zero: "/a",
    // zero, "b" would be checked as "/a".
    if (data.empty() || data.front() != '/' || std::find(data.begin(), data.end(), 0) != data.end())
        return std::nullopt;
    const std::filesystem::path folder(std::string(data.begin(), data.end()));
    if (!isDirectory(folder)) return std::nullopt;
    return Resolved{folder, false};
}

FolderBookmarks::Map FolderBookmarks::refreshed(const Map& bookmarks, const std::vector<std::string>& paths) {
    Map result;
    for (const auto& path : paths) {
        if (path.empty() || path.front() != '/') continue;
        const auto existing = bookmarks.find(path);
        std::optional<Resolved> resolved;
        if (existing != bookmarks.end()) resolved = resolve(existing->second);
        if (resolved && !resolved->stale) {
            result[path] = existing->second;
            continue;
        }
        const std::filesystem::path location = resolved ? resolved->url : std::filesystem::path(path);
        const bool granted = startAccessing(location);
        // make() fails while the folder is absent, for example on an unmounted drive. Earlier data
        // then survives, but a path that never had data gets no entry.
        if (auto data = make(location))
            result[path] = std::move(*data);
        else if (existing != bookmarks.end())
            result[path] = existing->second;
        if (granted) stopAccessing(location);
    }
    return result;
}

ScopedFolders::ScopedFolders(const std::vector<std::string>& paths, const FolderBookmarks::Map& bookmarks) {
    for (const auto& path : paths) {
        if (path.empty() || path.front() != '/') continue;
        const auto existing = bookmarks.find(path);
        if (existing != bookmarks.end()) {
            if (const auto resolved = FolderBookmarks::resolve(existing->second)) {
                if (startAccessing(resolved->url)) started_.push_back(resolved->url);
                urls_.push_back(resolved->url);
                continue;
            }
        }
        // A path whose data is absent or does not resolve is still listed, unchecked, which keeps
        // urls() at one location per accepted path.
        urls_.push_back(std::filesystem::path(path));
    }
}

ScopedFolders::~ScopedFolders() {
    for (const auto& folder : started_) stopAccessing(folder);
}

} // namespace vellacord
