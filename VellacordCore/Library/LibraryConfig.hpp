#pragma once
// Which folders the transcript library and the MCP server read, whether the text they hand out
// keeps identifiers, and the bookmarks that reopen those folders: the file "library.json" in the
// application's support folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellacord {

struct LibraryConfig {
    using Bookmarks = std::map<std::string, std::vector<std::uint8_t>>;

    /// Absolute folder paths, in the order the user added them.
    std::vector<std::string> folders;
    /// False: identifiers are replaced by codes before anything leaves the library.
    bool includeIdentifiers = false;
    /// Folder path (as in `folders`) to its bookmark data.
    Bookmarks bookmarks;

    /// Without a folder list the list holds the default Recordings folder.
    LibraryConfig(std::optional<std::vector<std::string>> folders = std::nullopt, bool includeIdentifiers = false,
                  Bookmarks bookmarks = {});

    /// "Vellacord" in the user's application-data folder (never the data-root override).
    static std::filesystem::path supportFolder();
    /// supportFolder()/"Recordings".
    static std::filesystem::path defaultRecordingsFolder();
    /// supportFolder()/"library.json".
    static std::filesystem::path defaultFileURL();

    /// The stored configuration, or the default one when the file is missing, unreadable,
    /// writable by group or others, owned by someone else, or malformed. Never fails.
    static LibraryConfig load(const std::filesystem::path& file);
    /// Writes owner-only and atomically, making the folder first. Throws platform::FileError.
    void save(const std::filesystem::path& file) const;

    /// False when the file (links followed) is writable by group or others or belongs to another
    /// user; attributes that cannot be read pass.
    static bool isTrustedConfigFile(const std::filesystem::path& file);

    /// The JSON text: all three keys, sorted, pretty-printed, "/" written as "\/".
    std::string encoded() const;
    /// Reads the JSON text; throws platform::JsonError when it is not a configuration.
    static LibraryConfig decode(std::string_view text);

    bool operator==(const LibraryConfig&) const = default;
};

} // namespace vellacord
