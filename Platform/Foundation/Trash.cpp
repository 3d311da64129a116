/*
 * Moves an item into the user's trash in two steps: reserve a name by creating its record file,
 * then rename the item in under that name. A clash at either step moves on to the next candidate
 * name. Regular files on another file system are copied and then removed instead. Errors travel as
 * FileError carrying an errno value, which is why errno is saved before cleanup calls that could
 * change it.
 */
#include "Platform/Foundation/Trash.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/StandardFolders.hpp"

namespace platform {
namespace {

constexpr const char* action = "move to the Trash";

// The path with every byte outside the unreserved URL characters and "/" written as %XX.
std::string escapedPath(const std::string& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Unsigned matters here: a byte above 127 could otherwise be negative and index outside
    // digits. A space (0x20) becomes %20, and the two bytes C3 A9 become %C3%A9.
    for (const unsigned char c : path) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                std::string_view("-_.!~*'()/").find(static_cast<char>(c)) != std::string_view::npos;
        if (unreserved) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return text;
}

std::string localTimestamp(const Date& when) {
    const auto seconds = static_cast<std::time_t>(when.unixSeconds());
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

void makeFolder(const std::filesystem::path& folder) {
    // A folder that is already there keeps its permissions; only one made here gets 0700.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(folder, errno, "create the folder");
}

// The n-th candidate name: the item's own, then "stem.n.ext".
std::string candidateName(const std::filesystem::path& name, int n) {
    // For n = 2, report.pdf becomes report.2.pdf; .bashrc counts as having no extension and
    // becomes .bashrc.2.
    if (n == 1) return name.string();
    const std::string stem = name.stem().string();
    return (stem.empty() ? name.string() : stem) + "." + std::to_string(n) + (stem.empty() ? "" : name.extension().string());
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write() may take only part of the text, so the loop goes on from done.
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

} // namespace

std::filesystem::path homeTrashFolder() { return StandardFolders::applicationSupport() / "Trash"; }

std::filesystem::path moveToTrash(const std::filesystem::path& item, const Date& when) {
    namespace fs = std::filesystem;
    const fs::path original = fs::absolute(item).lexically_normal();
    struct stat itemInfo {};
    // lstat() rather than stat(), so a link whose target is gone can still be trashed.
    if (::lstat(original.c_str(), &itemInfo) != 0) throw FileError(item, errno, action);
    // A path ending in a slash, or the root folder, has no last component to name the trashed item
    // by.
    if (!original.has_filename()) throw FileError(item, EINVAL, action);

    const fs::path trash = homeTrashFolder();
    createDirectories(trash.parent_path());
    makeFolder(trash);
    makeFolder(trash / "files");
    makeFolder(trash / "info");
    const std::string record = "[Trash Info]\nPath=" + escapedPath(original.string()) +
                               "\nDeletionDate=" + localTimestamp(when) + "\n";

    for (int n = 1; n < 10000; ++n) {
        const std::string name = candidateName(original.filename(), n);
        const fs::path info = trash / "info" / (name + ".trashinfo");
        const fs::path target = trash / "files" / name;
        // The record is made first and exclusively: it reserves the name against other programs
        // trashing at the same moment.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw FileError(item, errno, action);
        }
        const bool written = writeAll(fd, record);
        // Saved now, because close() may change errno.
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(info.c_str());
            throw FileError(item, written ? EIO : writeError, action);
        }
        if (renameNoReplace(original, target)) return target;
        const int error = errno;
        // The files folder already has an item of that name although its record name was free, so
        // the new record is withdrawn and the next name tried.
        if (error == EEXIST) {
            ::unlink(info.c_str());
            continue;
        }
        if (error == EXDEV && S_ISREG(itemInfo.st_mode)) {
            // Another file system: copy into the trash, then remove the original.
            std::error_code copyError;
            if (fs::copy_file(original, target, fs::copy_options::none, copyError) &&
                ::unlink(original.c_str()) == 0)
                return target;
            // Without a copy error the step that failed was unlink() on the original, which left
            // its reason in errno.
            const int failure = copyError ? copyError.value() : errno;
            // On EEXIST the target belongs to someone else and must stay; otherwise it is this
            // call's own partial or surplus copy.
            if (!copyError || copyError.value() != EEXIST) ::unlink(target.c_str());
            ::unlink(info.c_str());
            if (copyError && copyError.value() == EEXIST) continue;
            throw FileError(item, failure, action);
        }
        ::unlink(info.c_str());
        throw FileError(item, error, action);
    }
    throw FileError(item, EEXIST, action);
}

} // namespace platform
