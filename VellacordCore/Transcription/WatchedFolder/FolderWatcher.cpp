/*
 * Finds media files that have finished arriving in a folder by comparing their sizes between
 * scans. start() takes a baseline and creates a timer; each tick runs scanLocked() under the lock
 * and posts the completed files to the caller's executor after releasing it. The state sits in a
 * shared Core that the timer handler holds weakly, and the generation number separates the ticks
 * of one start from those of another. baseline() and scan() use the same locked methods without
 * the timer.
 */
#include "VellacordCore/Transcription/WatchedFolder/FolderWatcher.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "Platform/Dispatch/DispatchTimer.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

namespace fs = std::filesystem;

namespace {

class DispatchWatcherTimer : public WatcherTimer {
public:
    DispatchWatcherTimer(const platform::SerialQueue& queue, std::chrono::nanoseconds interval,
                         std::function<void()> handler)
        : timer_(queue, interval, interval, std::move(handler)) {
        timer_.start();
    }
    void cancel() override { timer_.cancel(); }

private:
    platform::DispatchTimer timer_;
};

std::unique_ptr<WatcherTimer> makeDispatchTimer(const platform::SerialQueue& queue, std::chrono::nanoseconds interval,
                                                std::function<void()> handler) {
    return std::make_unique<DispatchWatcherTimer>(queue, interval, std::move(handler));
}

// Changes A to Z only, whatever the locale; other bytes, including those of multi-byte characters,
// stay as they are.
std::string asciiLowercased(std::string text) {
    for (char& character : text)
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    return text;
}

struct Candidate {
    fs::path url;
    std::int64_t size;
};

/// The folder's media files with their sizes, in listing order; empty when it cannot be listed.
std::vector<Candidate> candidates(const fs::path& folder) {
    std::vector<Candidate> result;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return result;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return {};
        const fs::path& url = entries->path();
        const std::string name = url.filename().string();
        if (name.starts_with(".") || name.starts_with("~$")) continue;
        const std::string extension = url.extension().string();
        // A size below 2 means no extension or a lone dot. Otherwise the dot is dropped and the
        // case folded, so "Clip.MP4" is looked up as "mp4".
        if (extension.size() < 2 || !FolderWatcher::mediaFileExtensions().contains(asciiLowercased(extension.substr(1))))
            continue;
        std::error_code statusError;
        // Does not follow links, so a link to a media file is skipped, as are folders with a media
        // extension.
        const auto status = fs::symlink_status(url, statusError);
        if (statusError || !fs::is_regular_file(status)) continue;
        std::error_code sizeError;
        const auto size = fs::file_size(url, sizeError);
        // A file can vanish between listing and measuring; it is passed over and the rest of the
        // listing goes on.
        if (sizeError) continue;
        result.push_back({url, static_cast<std::int64_t>(size)});
    }
    return result;
}

} // namespace

const std::set<std::string, std::less<>>& FolderWatcher::mediaFileExtensions() {
    return vellacord::mediaFileExtensions();
}

struct FolderWatcher::Core {
    fs::path folder;
    double interval;
    bool reportExisting;
    std::shared_ptr<platform::Executor> queue;
    Report onNewFiles;
    WatcherTimerFactory timerFactory;

    mutable std::mutex lock;
    std::set<std::string> reported;
    std::map<std::string, std::int64_t> lastSize;
    std::unique_ptr<WatcherTimer> timer;
    /// Counts starts and stops, so a tick that waited for the lock across a stop does nothing.
    std::uint64_t generation = 0;

    // The caller must hold the lock. With reportExisting the sets stay empty, so files already
    // present go through the same size check as new ones.
    void baselineLocked() {
        reported.clear();
        lastSize.clear();
        if (reportExisting) return;
        for (const auto& candidate : candidates(folder)) reported.insert(candidate.url.string());
    }

    // The caller must hold the lock. A file measuring 100, 250 and 250 bytes on three scans is
    // returned by the third: the first two only record a size, and the third finds it unchanged.
    std::vector<fs::path> scanLocked() {
        std::set<std::string> seen;
        std::map<std::string, std::int64_t> nextSizes;
        std::vector<fs::path> complete;
        for (const auto& candidate : candidates(folder)) {
            const std::string path = candidate.url.string();
            seen.insert(path);
            if (reported.contains(path)) continue;
            const auto last = lastSize.find(path);
            if (last != lastSize.end() && last->second == candidate.size) {
                reported.insert(path);
                complete.push_back(candidate.url);
            } else {
                nextSizes[path] = candidate.size;
            }
        }
        // Replaced rather than merged, which drops the sizes of files that have left or have just
        // been completed.
        lastSize = std::move(nextSizes);
        // Forgetting paths that are no longer listed is what lets a file that leaves and returns
        // be reported again.
        std::erase_if(reported, [&](const std::string& path) { return !seen.contains(path); });
        std::stable_sort(complete.begin(), complete.end(), [](const fs::path& a, const fs::path& b) {
            return a.filename().string() < b.filename().string();
        });
        return complete;
    }
};

FolderWatcher::FolderWatcher(fs::path folder, double interval, bool reportExisting,
                             std::shared_ptr<platform::Executor> queue, Report onNewFiles,
                             WatcherTimerFactory timerFactory)
    : core_(std::make_shared<Core>()) {
    core_->folder = std::move(folder);
    // An interval of 0.001 becomes 0.01, which also keeps zero and negative values away from the
    // timer.
    core_->interval = std::max(interval, minimumInterval);
    core_->reportExisting = reportExisting;
    core_->queue = std::move(queue);
    core_->onNewFiles = std::move(onNewFiles);
    core_->timerFactory = timerFactory ? std::move(timerFactory) : WatcherTimerFactory(makeDispatchTimer);
}

FolderWatcher::~FolderWatcher() { stop(); }

const fs::path& FolderWatcher::folder() const { return core_->folder; }
double FolderWatcher::interval() const { return core_->interval; }
bool FolderWatcher::reportExisting() const { return core_->reportExisting; }

void FolderWatcher::start() {
    std::lock_guard guard(core_->lock);
    if (core_->timer) return;
    core_->baselineLocked();
    const std::uint64_t generation = ++core_->generation;
    platform::SerialQueue queue("vellacord.folderwatcher");
    std::weak_ptr<Core> weak = core_;
    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(core_->interval));
    // The factory is called with the lock held and the handler takes the same lock, so a factory
    // must not run the handler before it returns.
    core_->timer = core_->timerFactory(queue, interval, [weak, generation] {
        const auto core = weak.lock();
        if (!core) return;
        std::vector<fs::path> files;
        {
            std::lock_guard tickGuard(core->lock);
            // A tick that waited for the lock may find the watcher stopped, or stopped and started
            // again; in the second case a timer exists and only the generation tells them apart.
            if (!core->timer || core->generation != generation) return;
            files = core->scanLocked();
        }
        if (files.empty() || !core->queue) return;
        // The task holds the core strongly and is not withdrawn by stop(), so a report already
        // posted can still arrive after it. Receivers have to allow for that.
        core->queue->post([core, files] {
            if (core->onNewFiles) core->onNewFiles(files);
        });
    });
}

void FolderWatcher::stop() {
    std::unique_ptr<WatcherTimer> timer;
    {
        std::lock_guard guard(core_->lock);
        // Moving the timer out leaves the member null, so isRunning() is false at once and a
        // second stop() has nothing to cancel.
        timer = std::move(core_->timer);
        ++core_->generation;
        core_->reported.clear();
        core_->lastSize.clear();
    }
    // Cancelling waits for a tick in progress, which takes the lock: cancel outside it.
    if (timer) timer->cancel();
}

void FolderWatcher::baseline() {
    std::lock_guard guard(core_->lock);
    core_->baselineLocked();
}

std::vector<fs::path> FolderWatcher::scan() {
    std::lock_guard guard(core_->lock);
    return core_->scanLocked();
}

bool FolderWatcher::isRunning() const {
    std::lock_guard guard(core_->lock);
    return core_->timer != nullptr;
}

} // namespace vellacord
