#pragma once
// The user's standard folders, from the XDG base-directory variables. Every folder can be moved
// by the environment, so tests point them at temporary folders and never touch the real home.

#include <filesystem>

namespace platform {

struct StandardFolders {
    /// $HOME (or the password database's home when unset).
    static std::filesystem::path home();
    /// $XDG_DATA_HOME, default ~/.local/share: the "Application Support" role.
    static std::filesystem::path applicationSupport();
    /// $XDG_CACHE_HOME, default ~/.cache: the "Caches" role.
    static std::filesystem::path caches();
    /// $XDG_CONFIG_HOME, default ~/.config.
    static std::filesystem::path config();
    /// $XDG_DOCUMENTS_DIR, default ~/Documents.
    static std::filesystem::path documents();
    /// $TMPDIR, default /tmp.
    static std::filesystem::path temporary();
    /// The application's own data folder: applicationSupport()/"Vellacord".
    static std::filesystem::path applicationData();
    /// The application's settings folder: config()/"vellacord".
    static std::filesystem::path applicationConfig();
};

/// True when `path` lies inside the application's data folder (or is that folder): such files
/// and folders are owner-only.
bool isInsideApplicationData(const std::filesystem::path& path);

/// Creates the folder and its missing parents. Folders inside the application's data folder are
/// created owner-only (0700). Throws FileError when a folder cannot be made.
void createDirectories(const std::filesystem::path& path);

} // namespace platform
