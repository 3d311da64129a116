/*
 * Finds the user's folders from the environment and creates folders with suitable permissions. The
 * lookups read the environment on each call and keep nothing, so a changed variable takes effect
 * at once. createDirectories asks isInsideApplicationData about each level it makes, which ties
 * the owner-only rule to the current data folder.
 */
#include "Platform/Foundation/StandardFolders.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/FileIO.hpp"

namespace platform {
namespace {

std::filesystem::path fromEnvironment(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    // Relative values are ignored, as the base-directory rules ask.
    if (value && *value && value[0] == '/') return value;
    return fallback;
}

} // namespace

std::filesystem::path StandardFolders::home() {
    if (const char* value = std::getenv("HOME"); value && *value) return value;
    // The password entry is that of the real user, and the root folder is the last resort.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::filesystem::path StandardFolders::applicationSupport() {
    return fromEnvironment("XDG_DATA_HOME", home() / ".local" / "share");
}
std::filesystem::path StandardFolders::caches() { return fromEnvironment("XDG_CACHE_HOME", home() / ".cache"); }
std::filesystem::path StandardFolders::config() { return fromEnvironment("XDG_CONFIG_HOME", home() / ".config"); }
std::filesystem::path StandardFolders::documents() {
    return fromEnvironment("XDG_DOCUMENTS_DIR", home() / "Documents");
}
std::filesystem::path StandardFolders::temporary() { return fromEnvironment("TMPDIR", "/tmp"); }
std::filesystem::path StandardFolders::applicationData() { return applicationSupport() / "Vellacord"; }
// The lower-case name differs from the data folder's "Vellacord"; changing either would make the
// application look in another place.
std::filesystem::path StandardFolders::applicationConfig() { return config() / "vellacord"; }

// Compares whole path components, so "/d/Vellacord2" is not inside "/d/Vellacord". Only the text
// of the path counts: ".." is folded away, but symbolic links are not resolved.
bool isInsideApplicationData(const std::filesystem::path& path) {
    const auto base = StandardFolders::applicationData().lexically_normal();
    const auto target = std::filesystem::absolute(path).lexically_normal();
    auto baseIt = base.begin();
    auto targetIt = target.begin();
    for (; baseIt != base.end(); ++baseIt, ++targetIt) {
        if (baseIt->empty()) continue; // trailing separator
        if (targetIt == target.end() || *baseIt != *targetIt) return false;
    }
    return true;
}

void createDirectories(const std::filesystem::path& path) {
    const auto target = std::filesystem::absolute(path).lexically_normal();
    std::filesystem::path current;
    for (const auto& part : target) {
        current /= part;
        // A trailing separator yields an empty last part, and the root needs no creating.
        if (part.empty() || current == current.root_path()) continue;
        const bool ownerOnly = isInsideApplicationData(current);
        if (::mkdir(current.c_str(), ownerOnly ? 0700 : 0755) == 0) {
            // The umask can take bits away from mkdir's mode, so chmod sets 0700 exactly. Other
            // folders keep the umask's effect: 0755 under umask 027 becomes 0750.
            if (ownerOnly) ::chmod(current.c_str(), 0700);
            continue;
        }
        if (errno == EEXIST) {
            struct stat info {};
            // stat follows links, so a link to a folder is accepted. An existing folder keeps its
            // mode.
            if (::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            throw FileError(current, ENOTDIR, "create the folder");
        }
        throw FileError(current, errno, "create the folder");
    }
}

} // namespace platform
