#include "VellacordCore/Library/FilePermissions.hpp"

#include <mutex>
#include <string>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/StandardFolders.hpp"

namespace vellacord {
namespace {

std::mutex overrideLock;
std::optional<std::filesystem::path> rootOverride;

// The absolute path with "." and ".." removed and without a trailing "/".
std::string standardized(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Standardised with symbolic links resolved as far as the path exists.
std::string resolved(const std::filesystem::path& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(standardized(path)), error);
    return error ? standardized(path) : standardized(canonical);
}

} // namespace

std::optional<std::filesystem::path> FilePermissions::appDataRootOverride() {
    std::lock_guard lock(overrideLock);
    return rootOverride;
}

void FilePermissions::setAppDataRootOverride(std::optional<std::filesystem::path> root) {
    std::lock_guard lock(overrideLock);
    rootOverride = std::move(root);
}

std::filesystem::path FilePermissions::appDataRoot() {
    if (auto root = appDataRootOverride()) return *root;
    return platform::StandardFolders::applicationData();
}

bool FilePermissions::isAppData(const std::filesystem::path& location, const std::filesystem::path& root) {
    const std::string rootPath = resolved(root);
    const std::filesystem::path standardLocation = standardized(location);
    if (standardLocation.string() == rootPath) return true;
    const std::string inFolder = standardized(std::filesystem::path(resolved(standardLocation.parent_path())) /
                                              standardLocation.filename());
    if (inFolder == rootPath) return true;
    const std::string prefix = rootPath.back() == '/' ? rootPath : rootPath + "/";
    return inFolder.compare(0, prefix.size(), prefix) == 0;
}

void FilePermissions::write(std::string_view bytes, const std::filesystem::path& target,
                            const std::filesystem::path& root) {
    if (isAppData(target, root))
        writeOwnerOnly(bytes, target);
    else
        platform::writeFileAtomically(target, bytes);
}

void FilePermissions::writeOwnerOnly(std::string_view bytes, const std::filesystem::path& target,
                                     std::optional<FileProtection>) {
    platform::writeFileAtomically(target, bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace vellacord
