/*
 * Keeps the application's data readable by its owner alone. New files and folders inside the data
 * root are created with owner-only modes, and existing items lose their group and other bits
 * through tightenWithoutFollowing, which changes only the user's own items and never a link.
 * isAppData decides which locations fall under these rules, comparing paths after links have been
 * resolved. tightenAtLaunch applies the same change to the existing tree and records in the
 * defaults that it has run.
 */
#include "VellacordCore/Library/FilePermissions.hpp"

#include <cerrno>
#include <mutex>
#include <vector>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

namespace vellacord {
namespace {

// Guards `rootOverride`; the getter returns a copy, so no caller holds a reference into it after
// the lock is released.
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
    // Parts that do not exist yet are kept as written. If resolving fails, the merely standardised
    // path is used, so a result always comes back.
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(standardized(path)), error);
    return error ? standardized(path) : standardized(canonical);
}

// Removes the group and other bits of the item at `path` when it is the user's own and not a
// link. The item is opened without following a link and checked and changed through that one
// descriptor, so a link swapped in after the check cannot redirect the change elsewhere.
bool tightenWithoutFollowing(const std::filesystem::path& path) {
    // O_PATH asks for no read permission on the item itself. Together with O_NOFOLLOW it opens a
    // link as the link, which is why the type is tested below.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool changed = false;
    if (::fstat(fd, &info) == 0 && !S_ISLNK(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
        // A descriptor opened for its path alone cannot take fchmod; its /proc name reaches the
        // very inode it holds.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // The mask keeps the owner's bits and the special ones (setuid, setgid, sticky) and clears
        // the rest: 0644 becomes 0600, 0755 becomes 0700.
        changed = ::chmod(self.c_str(), info.st_mode & 07700) == 0;
    }
    ::close(fd);
    return changed;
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
    // The last component is joined back unresolved, so a link lying in the root counts as app data
    // wherever it points, and a link elsewhere that points into the root does not, unless it leads
    // to a parent folder.
    const std::string inFolder = standardized(std::filesystem::path(resolved(standardLocation.parent_path())) /
                                              standardLocation.filename());
    if (inFolder == rootPath) return true;
    // The closing slash keeps siblings out: with root "/d/app", "/d/app/x" matches and "/d/app2"
    // does not. A root of "/" already ends in one.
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

void FilePermissions::ensureFolder(const std::filesystem::path& folder, const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!isAppData(folder, root)) {
        fs::create_directories(folder, error);
        if (error) throw platform::FileError(folder, error.value(), "create the folder");
        return;
    }
    // Each missing folder is made with mode 700 from the start, so it is never open to others.
    const fs::path standard = standardized(folder);
    std::vector<fs::path> missing;
    // Collects folders from the deepest upwards until one exists. stat follows links, so a link to
    // an existing folder ends the walk too.
    for (fs::path current = standard; !current.empty(); current = current.parent_path()) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) break;
        missing.push_back(current);
        if (current == current.parent_path()) break;
    }
    // Reverse order makes each parent before its child. EEXIST is accepted because another process
    // may have made the folder since the walk; the stat below then confirms that the final path is
    // a directory.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), FilePermissions::folder) != 0 && errno != EEXIST) throw platform::FileError(*it, errno, "create the folder");
    struct stat made {};
    if (::stat(standard.c_str(), &made) != 0) throw platform::FileError(folder, errno, "create the folder");
    if (!S_ISDIR(made.st_mode)) throw platform::FileError(folder, ENOTDIR, "create the folder");

    const std::string rootPath = resolved(root);
    const std::string prefix = rootPath.back() == '/' ? rootPath : rootPath + "/";
    // Climbs from the folder to the root, tightening as it goes: for root "/d" and folder "/d/a/b"
    // that is b, a, then "/d". It starts from the resolved path, so if links lead out of the root
    // the first test stops it before anything is changed.
    for (std::string current = resolved(standard);;) {
        if (current != rootPath && current.compare(0, prefix.size(), prefix) != 0) break;
        struct stat info {};
        // Only a filter; tightenWithoutFollowing repeats these tests on the descriptor it opens,
        // and its answer is the one that counts.
        if (::lstat(current.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) != 0)
            tightenWithoutFollowing(current);
        if (current == rootPath) break;
        const std::string parent = std::filesystem::path(current).parent_path().string();
        if (parent == current) break;
        current = parent;
    }
}

bool FilePermissions::tighten(const std::filesystem::path& item) { return tightenWithoutFollowing(item); }

namespace {

std::size_t tightenEntries(const std::filesystem::path& folder, const std::set<std::string>* skipping) {
    std::size_t count = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // A folder that cannot be read, now or part-way through, ends its own walk and nothing else.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto& entry = *entries;
        const auto name = entry.path().filename().string();
        // A skipped entry is neither tightened nor entered.
        if (skipping && skipping->contains(name)) continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        // The owner's bits survive tightening, so a folder the user could enter before can still
        // be entered for the walk below.
        if (FilePermissions::tighten(entry.path())) ++count;
        // Passing null limits the skipping to the root's direct entries: a nested folder with a
        // skipped name is tightened like any other. Links were passed over above, so the recursion
        // cannot loop through them.
        if (S_ISDIR(info.st_mode)) count += tightenEntries(entry.path(), nullptr);
    }
    return count;
}

} // namespace

std::size_t FilePermissions::tightenTree(const std::filesystem::path& root, const std::set<std::string>& skipping) {
    struct stat info {};
    // A root that is missing, a link, not a directory or another user's is left alone and counts
    // as 0.
    if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return 0;
    std::size_t count = tighten(root) ? 1 : 0;
    return count + tightenEntries(root, &skipping);
}

std::size_t FilePermissions::tightenAtLaunch(const std::filesystem::path& root, platform::UserDefaults& defaults) {
    if (defaults.integerForKey(versionKey) > 0) return 0;
    const std::size_t count = tightenTree(root, {"Models"});
    // Stored after the pass, so a pass cut short runs again at the next launch; items already
    // tightened are then left as they are and not counted.
    defaults.setInteger(versionKey, 1);
    return count;
}

} // namespace vellacord
