#pragma once
// Owner-only files inside the application's data folder (the data root): files readable and
// writable by the owner alone, never seen half-written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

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
};

} // namespace vellacord
