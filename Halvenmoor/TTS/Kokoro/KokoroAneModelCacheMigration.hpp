#pragma once
// Replaces Kokoro stage bundles of an older layout in the local model cache: moves each one
// aside under a backup name, downloads the repository again, checks the new bundles and
// deletes the backups, moving the old bundles back when a step fails. Every run first finishes
// or undoes a run that an earlier process left half done. One run at a time in the process: a
// second run waits for the first to end, so it never takes the first run's backups for leftovers.
//
// A bundle is current when it holds its ONNX model files, or (a bundle written for the other
// platform) when its "model.mil" carries the flexible-shape marker.

#include <filesystem>
#include <string>
#include <vector>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

namespace halvenmoor {

class KokoroAneModelCacheMigrationCoordinator {
public:
    /// The backup name's suffix.
    static constexpr std::string_view backupSuffix = ".pre-flexible-shape-migration";

    static KokoroAneModelCacheMigrationCoordinator& shared();

    /// Throws the file system's errors, the download's error, or KokoroAneError (downloadFailed
    /// "Replacement bundles still lack FlexibleShapeInformation: …"), after moving bundles back.
    void migrateIfNeeded(Repo repo, const std::filesystem::path& modelsDirectory,
                         const std::filesystem::path& repoDirectory, const DownloadProgressHandler& progressHandler = nullptr);

    /// The folder exists and is not current.
    static bool isLegacyBundle(const std::string& name, const std::filesystem::path& repoDirectory);
    /// The bundle is absent or not current.
    static bool lacksFlexibleShapeInformation(const std::string& name, const std::filesystem::path& repoDirectory);

private:
    KokoroAneModelCacheMigrationCoordinator() = default;
    void recoverInterruptedMigration(const std::filesystem::path& repoDirectory, const std::vector<std::string>& bundles);
    void rollBack(const std::vector<std::string>& moved, const std::filesystem::path& repoDirectory);

    const AppLogger logger_{"KokoroAneModelCacheMigration"};
};

} // namespace halvenmoor
