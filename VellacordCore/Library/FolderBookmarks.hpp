#pragma once
// Folders the user chose, reached again in later runs. Linux has no security-scoped bookmarks:
// bookmark data is the folder's absolute path as UTF-8 bytes, it resolves while that folder
// exists, it is never stale, and access is always granted.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellacord {

struct FolderBookmarks {
    using Data = std::vector<std::uint8_t>;
    using Map = std::map<std::string, Data>;

    struct Resolved {
        std::filesystem::path url;
        bool stale = false;
        bool operator==(const Resolved&) const = default;
    };

    /// Bookmark data for an existing folder; none otherwise.
    static std::optional<Data> make(const std::filesystem::path& folder);
    /// The folder the data leads to, when it still exists.
    static std::optional<Resolved> resolve(const Data& data);
    /// A map for exactly the listed absolute paths: current data kept unchanged, stale or missing
    /// data made again, data that cannot be made again kept as it was.
    static Map refreshed(const Map& bookmarks, const std::vector<std::string>& paths);
};

/// Access to a list of chosen folders, held for as long as the object lives.
class ScopedFolders {
public:
    /// Relative paths are dropped; a bookmarked path is reached through its data when it resolves.
    ScopedFolders(const std::vector<std::string>& paths, const FolderBookmarks::Map& bookmarks);
    ~ScopedFolders();
    ScopedFolders(const ScopedFolders&) = delete;
    ScopedFolders& operator=(const ScopedFolders&) = delete;

    /// One location per accepted path, in order.
    const std::vector<std::filesystem::path>& urls() const { return urls_; }

private:
    std::vector<std::filesystem::path> urls_;
    std::vector<std::filesystem::path> started_;
};

} // namespace vellacord
