/*
 * Migration state lives on disk, in names alone: a folder with the backup suffix marks a bundle
 * whose replacement has not been confirmed. migrateIfNeeded() settles such leftovers, picks the
 * legacy bundles, renames them, downloads, checks the result and only then deletes the backups.
 * rollBack() undoes a failure within the run, and recoverInterruptedMigration() handles what a
 * stopped process, or a failed rollback, left behind. Both rely on kokoroBackupOf() giving the
 * same name each time.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelCacheMigration.hpp"

#include <algorithm>
#include <mutex>

#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

namespace {

constexpr std::string_view flexibleShapeMarker = "[FlexibleShapeInformation =";

/// Runs of the migration never overlap in this process.
std::mutex& kokoroMigrationRunMutex() {
    static std::mutex mutex;
    return mutex;
}

/// The bundle holds its ONNX files, or its "model.mil" carries the marker.
bool kokoroBundleIsCurrent(const fs::path& bundle) {
    // Validation reports failure by throwing, so an exception here only leads on to the marker
    // test. A "model.mil" that cannot be read makes the bundle not current.
    try {
        ModelHub::validateCompiledModel(bundle, bundle.filename().string());
        return true;
    } catch (const std::exception&) {
    }
    try {
        return platform::readFileContents(bundle / "model.mil").find(flexibleShapeMarker) != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

// The backup sits beside the bundle, so moving it is a rename within one folder: "A" becomes
// "A.pre-flexible-shape-migration".
fs::path kokoroBackupOf(const fs::path& repoDirectory, const std::string& name) {
    return repoDirectory / (name + std::string(KokoroAneModelCacheMigrationCoordinator::backupSuffix));
}

std::string joinedKokoroNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

} // namespace

KokoroAneModelCacheMigrationCoordinator& KokoroAneModelCacheMigrationCoordinator::shared() {
    static KokoroAneModelCacheMigrationCoordinator coordinator;
    return coordinator;
}

bool KokoroAneModelCacheMigrationCoordinator::isLegacyBundle(const std::string& name, const fs::path& repoDirectory) {
    std::error_code error;
    // A missing folder is not legacy, as there is nothing to move aside.
    // lacksFlexibleShapeInformation() answers true for the same folder.
    if (!fs::is_directory(repoDirectory / name, error)) return false;
    return !kokoroBundleIsCurrent(repoDirectory / name);
}

bool KokoroAneModelCacheMigrationCoordinator::lacksFlexibleShapeInformation(const std::string& name,
                                                                            const fs::path& repoDirectory) {
    return !kokoroBundleIsCurrent(repoDirectory / name);
}

void KokoroAneModelCacheMigrationCoordinator::recoverInterruptedMigration(const fs::path& repoDirectory,
                                                                          const std::vector<std::string>& bundles) {
    for (const auto& name : bundles) {
        const auto backup = kokoroBackupOf(repoDirectory, name);
        std::error_code error;
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // present.
        if (!fs::exists(fs::symlink_status(backup, error))) continue;
        const auto bundle = repoDirectory / name;
        // A current bundle means the earlier run got its replacement, so only the backup is left
        // to delete. If that fails, the next run tries again.
        if (kokoroBundleIsCurrent(bundle)) {
            fs::remove_all(backup, error);
            if (error)
                logger_.warning("Could not remove stale Kokoro ANE migration backup at " + backup.string() + ": " +
                                error.message());
            continue;
        }
        // The bundle here is partial or outdated, and a rename onto a folder with content would
        // fail, so it goes first. These calls throw, which ends the migration before anything new
        // is moved.
        if (fs::exists(fs::symlink_status(bundle, error))) fs::remove_all(bundle);
        fs::rename(backup, bundle);
        logger_.info("Recovered interrupted Kokoro ANE cache migration for " + name);
    }
}

// Does its best for each bundle: file system errors are logged, not thrown, so the failure that
// caused the rollback is the one the caller sees. Where a new bundle cannot be removed, its backup
// stays for the next run's recovery.
void KokoroAneModelCacheMigrationCoordinator::rollBack(const std::vector<std::string>& moved, const fs::path& repoDirectory) {
    for (auto name = moved.rbegin(); name != moved.rend(); ++name) {
        const auto bundle = repoDirectory / *name;
        const auto backup = kokoroBackupOf(repoDirectory, *name);
        std::error_code error;
        if (fs::exists(fs::symlink_status(bundle, error))) {
            fs::remove_all(bundle, error);
            if (error) {
                logger_.error("Failed to roll back Kokoro ANE cache migration for " + *name + ": " + error.message());
                continue;
            }
        }
        if (fs::exists(fs::symlink_status(backup, error))) {
            fs::rename(backup, bundle, error);
            if (error) logger_.error("Failed to roll back Kokoro ANE cache migration for " + *name + ": " + error.message());
        }
    }
}

void KokoroAneModelCacheMigrationCoordinator::migrateIfNeeded(Repo repo, const fs::path& modelsDirectory,
                                                              const fs::path& repoDirectory,
                                                              const DownloadProgressHandler& progressHandler) {
    // Held through the download as well. The mutex is not recursive, so a progress handler must
    // not start another migration and wait for it.
    const std::lock_guard run(kokoroMigrationRunMutex());
    const auto& required = ModelNames::KokoroAne::requiredCoreMLModels();
    const std::vector<std::string> bundles(required.begin(), required.end());
    // Comes before the selection, because a bundle restored here is usually legacy and has to be
    // picked below.
    recoverInterruptedMigration(repoDirectory, bundles);

    std::vector<std::string> legacy;
    std::copy_if(bundles.begin(), bundles.end(), std::back_inserter(legacy),
                 [&](const std::string& name) { return isLegacyBundle(name, repoDirectory); });
    if (legacy.empty()) return;
    logger_.warning("Replacing legacy Kokoro ANE bundles without OS 27 flexible-shape metadata: " + joinedKokoroNames(legacy));

    std::vector<std::string> moved;
    for (const auto& name : legacy) {
        std::error_code error;
        // The failing bundle is not yet in moved. With A, B and C legacy and B failing, only A is
        // renamed back; B and C never left their places.
        fs::rename(repoDirectory / name, kokoroBackupOf(repoDirectory, name), error);
        if (error) {
            rollBack(moved, repoDirectory);
            throw fs::filesystem_error("Could not move a legacy Kokoro bundle aside", repoDirectory / name,
                                       kokoroBackupOf(repoDirectory, name), error);
        }
        moved.push_back(name);
    }
    try {
        ModelHub::download(repo, modelsDirectory, std::nullopt, {}, DownloadConfig::defaultConfig(), progressHandler);
    } catch (...) {
        // Whatever was thrown, bundles go back to their names before the same exception continues
        // to the caller.
        rollBack(moved, repoDirectory);
        throw;
    }
    std::vector<std::string> stillLegacy;
    // Uses the test that also counts an absent bundle, since isLegacyBundle() would accept one
    // that the download did not deliver.
    std::copy_if(moved.begin(), moved.end(), std::back_inserter(stillLegacy),
                 [&](const std::string& name) { return lacksFlexibleShapeInformation(name, repoDirectory); });
    if (!stillLegacy.empty()) {
        // One bad replacement sends back the whole set, including bundles whose new copy passed,
        // so old and new ones are not mixed.
        rollBack(moved, repoDirectory);
        throw KokoroAneError::downloadFailed("Replacement bundles still lack FlexibleShapeInformation: " +
                                             joinedKokoroNames(stillLegacy));
    }
    // The replacements are confirmed, so a backup that cannot be deleted is only a warning; the
    // next run finds it beside a current bundle and removes it.
    for (const auto& name : moved) {
        std::error_code error;
        const auto backup = kokoroBackupOf(repoDirectory, name);
        fs::remove_all(backup, error);
        if (error)
            logger_.warning("Could not remove Kokoro ANE migration backup at " + backup.string() + ": " + error.message());
    }
    logger_.info("Kokoro ANE flexible-shape cache migration completed");
}

} // namespace halvenmoor
