#pragma once
// Reading whole files and writing them atomically.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

/// A file-system operation failed. `what()` names the path and the system's reason.
class FileError : public std::runtime_error {
public:
    FileError(const std::filesystem::path& path, int errorNumber, const std::string& action);
    const std::filesystem::path& path() const { return path_; }
    int errorNumber() const { return errorNumber_; }

private:
    std::filesystem::path path_;
    int errorNumber_;
};

std::string readFileContents(const std::filesystem::path& path);

/// Writes through a temporary file in the same folder, flushed and renamed over the target, so
/// readers see the old or the new contents, never a mix. The folder must exist. Without
/// `permissions`, the file gets the owner-only mode when it lies inside the application's data
/// folder (see isInsideApplicationData) and the usual mode otherwise.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         std::optional<std::filesystem::perms> permissions = std::nullopt);

} // namespace platform
