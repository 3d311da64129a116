#include "Platform/Foundation/FileIO.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/StandardFolders.hpp"

namespace platform {

FileError::FileError(const std::filesystem::path& path, int errorNumber, const std::string& action)
    : std::runtime_error("Could not " + action + " \"" + path.string() + "\": " + std::strerror(errorNumber) + "."),
      path_(path), errorNumber_(errorNumber) {}

std::string readFileContents(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(path, errno, "read");
    std::string contents;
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
    std::random_device random;
    const auto temporary = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(random()));
    mode_t mode = 0644;
    if (permissions)
        mode = static_cast<mode_t>(*permissions) & 07777;
    else if (isInsideApplicationData(path))
        mode = 0600;

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw FileError(path, errno, "write");
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw FileError(path, error, "write");
    };
    ::fchmod(fd, mode); // the umask must not widen or narrow what was asked for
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
