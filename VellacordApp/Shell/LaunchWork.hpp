#pragma once
// The work that runs when a review window comes on screen, in this order: dictation's shortcut,
// the drop ring's global trigger, the recovery offer for recordings an earlier run left
// unfinished, call detection by the current setting, the watched folder, the storage
// housekeeping (off the main thread) and the file the application was asked to open. The launch file is opened once per process: a second review
// window does not open it again.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VellacordCore/Recording/RecordingJournal.hpp"

namespace platform {
class UserDefaults;
}

namespace vellacord {
class AppModel;
}

namespace vellacord::app {

class LaunchWork {
public:
    struct Steps {
        /// Starts call detection (true) or stops it (false).
        std::function<void(bool ask)> callDetection;
        /// Runs the storage housekeeping; called on a worker thread.
        std::function<void()> housekeeping;
        /// Starts the drop ring's global trigger (once; later calls do nothing).
        std::function<void()> dropRing;
        /// Starts watching the watched folder when no watch runs yet.
        std::function<void()> watchFolder;
        /// Starts the dictation service (its global shortcut); repeating it does nothing more.
        std::function<void()> startDictation;
        /// Where the journal of unfinished recordings lives.
        std::filesystem::path journalRoot = RecordingJournalStore::defaultRoot();
    };

    LaunchWork(std::vector<std::string> arguments, std::optional<std::string> openVariable, Steps steps);

    /// The steps in order; `defaults` gives "askToRecordCalls" (absent means false).
    void run(AppModel& model, platform::UserDefaults& defaults);
    /// How often run() has started the housekeeping.
    int housekeepingRuns() const { return housekeepingRuns_; }

    /// The application's housekeeping: old temporary files and compiled caches, then the
    /// one-time tightening of the data folder's permissions.
    static void runHousekeeping();

private:
    std::vector<std::string> arguments_;
    std::optional<std::string> openVariable_;
    Steps steps_;
    bool launchFileOpened_ = false;
    int housekeepingRuns_ = 0;
};

} // namespace vellacord::app
