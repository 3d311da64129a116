#pragma once
// Owner-only files inside the application's data folder (the data root): files readable and
// writable by the owner alone, never seen half-written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace platform {
class UserDefaults;
}

namespace vellacord {

/// File-protection classes have no counterpart on Linux: a class passed to a writer has no
/// effect.
enum class FileProtection { complete };

struct FilePermissions {
    /// Owner read and write (octal 600).
    static constexpr std::uint16_t file = 0600;
    /// Owner read, write and search (octal 700).
    static constexpr std::uint16_t folder = 0700;

    /// When set, the data root; unset when the process starts.
    static std::optional<std::filesystem::path> appDataRootOverride();
    static void setAppDataRootOverride(std::optional<std::filesystem::path> root);

    /// The override when set, else "Vellacord" in the user's application-data folder.
    static std::filesystem::path appDataRoot();

    /// True when `location` is `root` or lies beneath it. The root is standardised with its
    /// symbolic links resolved; of the location only the parent folder is resolved, so the
    /// location itself need not exist.
    static bool isAppData(const std::filesystem::path& location, const std::filesystem::path& root);

    /// Inside `root`: writeOwnerOnly. Elsewhere: an atomic write with the usual permissions.
    static void write(std::string_view bytes, const std::filesystem::path& target, const std::filesystem::path& root);

    /// Writes through a new hidden temporary file beside the target (mode 600, flushed to disk)
    /// renamed over the target, so a failed write leaves the target as it was. The target's folder
    /// must exist. Throws platform::FileError naming the target.
    static void writeOwnerOnly(std::string_view bytes, const std::filesystem::path& target,
                               std::optional<FileProtection> protection = std::nullopt);

    /// Creates the folder and its missing parents. Inside `root` they are made owner-only, and
    /// every folder from this one up to the root (included) that is the user's own loses its group
    /// and other bits. Throws platform::FileError when the folder cannot be made.
    static void ensureFolder(const std::filesystem::path& folder, const std::filesystem::path& root);

    /// Removes the group and other bits of one item the user owns (links are never changed).
    /// True when its mode was changed.
    static bool tighten(const std::filesystem::path& item);

    /// Tightens `root` and everything beneath it, leaving out the root's entries named in
    /// `skipping`; links are never followed and other users' items never entered. The number of
    /// items whose mode was changed.
    static std::size_t tightenTree(const std::filesystem::path& root, const std::set<std::string>& skipping);

    /// The setting that records that the launch-time pass has run.
    static constexpr std::string_view versionKey = "ownerOnlyFilesVersion";

    /// Once per installation (while "ownerOnlyFilesVersion" is unset or 0): tightens the tree
    /// below `root` except its "Models" folder and stores 1. The number of items changed.
    static std::size_t tightenAtLaunch(const std::filesystem::path& root, platform::UserDefaults& defaults);
};

} // namespace vellacord
