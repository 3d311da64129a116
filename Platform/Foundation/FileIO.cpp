#include "Platform/Foundation/FileIO.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace platform {

FileError::FileError(const std::filesystem::path& path, int errorNumber, const std::string& action)
    : std::runtime_error("Could not " + action + " \"" + path.string() + "\": " + std::strerror(errorNumber) + "."),
      path_(path), errorNumber_(errorNumber), action_(action) {}

std::string readFileContents(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(path, errno, "read");
    std::string contents;
    // Room for the whole file (and the read that sees its end), so the string grows only when
    // the file grew meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        contents.reserve(static_cast<std::size_t>(info.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw FileError(path, error, "read");
        }
        if (count == 0) break;
        contents.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return contents;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         std::optional<std::filesystem::perms> permissions) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Hidden, unique per write and on the target's own volume, so the rename is atomic.
    const auto temporary = folder / ("." + path.filename().string() + "." + UUID().uuidString() + ".tmp");
    // A mode that was asked for, or the owner-only mode of the data folder, is set whatever the
    // umask. Elsewhere a file that is replaced keeps its own mode (a document the user made private
    // stays private), and a new one gets 0666 less the user's umask, as any program's new file
    // would. The file replaced is looked at itself, never through a link: a link planted at the
    // target is replaced like a missing file, and the mode of what it points to never leaks into
    // the new file; nor does that of a file someone else owns. A write never opens a replaced file
    // wider to others than it was.
    struct stat existing {};
    const bool replacesFile =
        ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && existing.st_uid == ::geteuid();
    std::optional<mode_t> mode;
    if (permissions) {
        mode = static_cast<mode_t>(*permissions) & 07777;
    } else if (isInsideApplicationData(path)) {
        mode = 0600;
    } else if (replacesFile) {
        mode = existing.st_mode & 0777;
    }
    if (mode && replacesFile) *mode &= (existing.st_mode & 0077) | 07700;

    // Created owner-only, so the contents are never open to others before the final mode is set.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode ? 0600 : 0666);
    if (fd < 0) throw FileError(path, errno, "write");
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw FileError(path, error, "write");
    };
    if (mode && ::fchmod(fd, *mode) != 0) fail(errno);
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += static_cast<size_t>(count);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw FileError(path, error, "write");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw FileError(path, error, "write");
    }
}

} // namespace platform

namespace platform {

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot refuse to replace: check first, then rename.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::filesystem::path moveFileAside(const std::filesystem::path& path, const Date& when) {
    const auto stamp = static_cast<long long>(std::floor(when.unixSeconds()));
    const std::string base = path.string() + ".unreadable-" + std::to_string(stamp);
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // Never replace an earlier file set aside in the same second.
        if (renameNoReplace(path, target)) return target;
        const int error = errno;
        if (error == EEXIST && attempt < 1000) continue;
        throw FileError(path, error, "move aside");
    }
}

} // namespace platform
