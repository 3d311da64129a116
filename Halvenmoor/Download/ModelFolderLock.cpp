/*
 * Opens and locks a file beside the model folder on construction and closes it on destruction.
 */
#include "Halvenmoor/Download/ModelFolderLock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace halvenmoor {

std::filesystem::path ModelFolderLock::lockFile(const std::filesystem::path& folder) {
    auto trimmed = folder;
    // A trailing slash leaves no filename: "models/foo/" becomes "models/foo", giving
    // "models/.foo.lock".
    if (!trimmed.has_filename()) trimmed = trimmed.parent_path();
    return trimmed.parent_path() / ("." + trimmed.filename().string() + ".lock");
}

ModelFolderLock::ModelFolderLock(const std::filesystem::path& folder) {
    const auto file = lockFile(folder);
    std::filesystem::create_directories(file.parent_path());
    // Each object opens its own descriptor, so threads exclude each other too. O_CLOEXEC keeps
    // executed programs from inheriting the lock.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw std::filesystem::filesystem_error("Cannot open the model folder lock", file,
                                                std::error_code(errno, std::generic_category()));
    // A signal can interrupt the wait; EINTR starts it again.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ModelFolderLock::~ModelFolderLock() {
    if (fd_ >= 0) ::close(fd_); // closing releases the lock
}

} // namespace halvenmoor
