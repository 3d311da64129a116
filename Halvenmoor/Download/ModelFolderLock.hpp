#pragma once
// An exclusive advisory lock for writing into one model folder, held while it lives, so that
// downloads into the same folder (from threads of this process or from other processes) take
// turns instead of writing the same files at once. The lock file lies beside the folder
// (".<folder name>.lock"), since the folder itself may be removed and made again meanwhile.

#include <filesystem>

namespace halvenmoor {

class ModelFolderLock {
public:
    /// Waits for the lock of `folder`, creating the parent folder and the lock file as needed.
    /// Throws std::filesystem::filesystem_error when the lock file cannot be made.
    explicit ModelFolderLock(const std::filesystem::path& folder);
    ~ModelFolderLock();
    ModelFolderLock(const ModelFolderLock&) = delete;
    ModelFolderLock& operator=(const ModelFolderLock&) = delete;

    static std::filesystem::path lockFile(const std::filesystem::path& folder);

private:
    int fd_ = -1;
};

} // namespace halvenmoor
