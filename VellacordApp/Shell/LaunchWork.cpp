/*
 * Runs the launch steps in a fixed order, then opens the file named at launch. Steps left empty
 * are skipped. When run() is called again the steps repeat, but the launch file is considered only
 * the first time. Housekeeping is posted to a worker pool, while the other steps are called on the
 * caller's thread.
 */
#include "VellacordApp/Shell/LaunchWork.hpp"

#include "Platform/Dispatch/WorkerPool.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordApp/Shell/CommandLine.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Library/Housekeeping.hpp"

namespace vellacord::app {
namespace {

const platform::Logger& launchLog() {
    static const platform::Logger log("llc.kestravine.vellacord", "Launch");
    return log;
}

} // namespace

LaunchWork::LaunchWork(std::vector<std::string> arguments, std::optional<std::string> openVariable, Steps steps)
    : arguments_(std::move(arguments)), openVariable_(std::move(openVariable)), steps_(std::move(steps)) {}

void LaunchWork::run(AppModel& model, platform::UserDefaults& defaults) {
    // Dictation's shortcut first, so it is there as soon as the window is.
    if (steps_.startDictation) steps_.startDictation();
    if (steps_.dropRing) steps_.dropRing();
    // The controller offers what holds audio and forgets the rest; nothing while recording.
    model.loadInterruptedRecordings(RecordingJournalStore(steps_.journalRoot));
    if (steps_.callDetection) steps_.callDetection(defaults.boolForKey("askToRecordCalls"));
    if (steps_.watchFolder) steps_.watchFolder();
    if (steps_.housekeeping) {
        // Counts sweeps handed to the pool, not sweeps finished.
        ++housekeepingRuns_;
        platform::WorkerPool::shared().post(steps_.housekeeping);
    }
    if (launchFileOpened_) return;
    // Set before the lookup, so a first run that finds no file also settles it for later runs.
    launchFileOpened_ = true;
    std::error_code error;
    // With the error code, a deleted working directory does not throw; cwd is then empty and a
    // relative file stays relative.
    auto cwd = std::filesystem::current_path(error);
    if (auto file = launchFile(arguments_, openVariable_, cwd)) model.open(*file);
}

void LaunchWork::runHousekeeping() {
    // The jobs run in order, so an exception in one skips those after it; it is logged here
    // instead of reaching the caller.
    try {
        const auto locations = StorageLocations::current();
        const auto now = platform::Date::now();
        Housekeeping::sweepTemp(locations.temp, now, Housekeeping::tempMaxAge);
        Housekeeping::pruneCompiledCaches(locations.cacheFolders, now, Housekeeping::cacheMaxAge);
        FilePermissions::tightenAtLaunch(FilePermissions::appDataRoot(), platform::UserDefaults::standard());
    } catch (const std::exception& error) {
        launchLog().error("Housekeeping stopped: %s", error.what());
    }
}

} // namespace vellacord::app
