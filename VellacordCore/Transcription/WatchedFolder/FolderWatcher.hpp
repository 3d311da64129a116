#pragma once
// Watches one folder by polling it and reports audio and video files that have arrived and
// finished arriving. No change notifications: each tick lists the folder, and a file counts as
// complete once its size stayed the same between two consecutive ticks. A file is reported once
// while it stays in the folder; one that leaves and comes back is reported again.
//
// Threads. Ticks run on the watcher's own serial queue ("vellacord.folderwatcher"); start, stop,
// baseline, scan and isRunning may be called from any thread and take the watcher's lock, so a
// tick and a stop never overlap. Reports are delivered on the caller's executor, outside the
// lock. The timer holds the watcher's state only weakly, so an abandoned watcher stops ticking.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/Executor.hpp"

namespace vellacord {

/// A repeating timer the watcher ticks on.
class WatcherTimer {
public:
    virtual ~WatcherTimer() = default;
    /// After it returns on another thread than the handler's, no handler runs or will start.
    virtual void cancel() = 0;
};

/// Makes and starts a repeating timer whose `handler` runs on `queue`, first after `interval`
/// and then every `interval`. The default runs a platform::DispatchTimer; tests pass their own
/// clock.
using WatcherTimerFactory = std::function<std::unique_ptr<WatcherTimer>(
    const platform::SerialQueue& queue, std::chrono::nanoseconds interval, std::function<void()> handler)>;

class FolderWatcher {
public:
    using Report = std::function<void(const std::vector<std::filesystem::path>&)>;

    /// The shortest interval between ticks, in seconds.
    static constexpr double minimumInterval = 0.01;

    /// The lower-case extensions of audio and video files: the transcript's mediaFileExtensions().
    static const std::set<std::string, std::less<>>& mediaFileExtensions();

    /// Nothing is listed and no timer exists yet. An interval below 0.01 s is raised to it.
    FolderWatcher(std::filesystem::path folder, double interval, bool reportExisting,
                  std::shared_ptr<platform::Executor> queue, Report onNewFiles,
                  WatcherTimerFactory timerFactory = nullptr);
    /// Cancels the timer.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    const std::filesystem::path& folder() const;
    double interval() const;
    bool reportExisting() const;

    /// Makes a baseline and starts ticking; does nothing while already watching.
    void start();
    /// Stops ticking and forgets everything seen.
    void stop();
    /// Forgets everything seen and, unless existing files are reported, takes the files present
    /// now as already reported. Leaves the timer alone.
    void baseline();
    /// One tick by hand: the files that became complete since the previous tick, sorted by name.
    /// Updates what the watcher remembers exactly as a timer tick does, but reports nothing.
    std::vector<std::filesystem::path> scan();
    bool isRunning() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace vellacord
