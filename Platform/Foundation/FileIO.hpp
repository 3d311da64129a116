#pragma once
// Reading whole files and writing them atomically.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"

namespace platform {

/// A file-system operation failed. `what()` names the path and the system's reason.
class FileError : public std::runtime_error {
public:
    FileError(const std::filesystem::path& path, int errorNumber, const std::string& action);
    const std::filesystem::path& path() const { return path_; }
    int errorNumber() const { return errorNumber_; }
    /// The operation that failed, as passed in ("open", "read" …).
    const std::string& action() const { return action_; }

private:
    std::filesystem::path path_;
    int errorNumber_;
    std::string action_;
};

std::string readFileContents(const std::filesystem::path& path);

/// Writes through a temporary file in the same folder, flushed and renamed over the target, so
/// readers see the old or the new contents, never a mix. The folder must exist. Without
/// `permissions`, the file gets the owner-only mode when it lies inside the application's data
/// folder (see isInsideApplicationData) and the usual mode otherwise.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         std::optional<std::filesystem::perms> permissions = std::nullopt);

/// Moves `from` to `to` without ever replacing what is at `to`: false, with errno EEXIST, when
/// something is there; false with the system's errno for any other failure.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

/// Renames a file the system cannot read out of the way, in its own folder, to its name followed by
/// ".unreadable-" and the Unix time of `when` in whole seconds ("settings.json.unreadable-1797447970"),
/// so it is kept for the user and a fresh file can take its place. An earlier file set aside under
/// the same name is never replaced: "-1", "-2"… is added instead. Returns the new path; throws
/// FileError when the rename fails.
std::filesystem::path moveFileAside(const std::filesystem::path& path, const Date& when = Date::now());

} // namespace platform
