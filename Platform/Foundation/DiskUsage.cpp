/*
 * Walks the folder recursively and adds up the blocks of the regular files; if the walk fails
 * midway, the sum so far is returned.
 */
#include "Platform/Foundation/DiskUsage.hpp"

#include <sys/stat.h>

namespace platform {

std::int64_t allocatedBytes(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::int64_t total = 0;
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    for (auto it = entries; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        struct stat entry {};
        // An entry that vanished since it was listed fails lstat and adds nothing.
        if (::lstat(it->path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode))
            total += static_cast<std::int64_t>(entry.st_blocks) * 512;
    }
    return total;
}

} // namespace platform
