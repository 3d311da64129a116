#pragma once
// The watched folder as a service of the application: while watching is on, every audio or
// video file that lands in the chosen folder and has finished copying goes to the transcription
// queue, and each transcript made from such a file is also exported as Markdown into the
// output folder when one is chosen.
//
// Confinement. Every member but `exportMarkdown` is called on the main queue, and all state
// changes there. Scans run on the folder watcher's own queue; their reports and the retry
// timer's ticks come back through the main queue and hold the service only weakly.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordCore/Settings/ChangeObservers.hpp"
#include "VellacordCore/Transcription/WatchedFolder/WatchedFolder.hpp"

namespace vellacord {

struct ReviewDocument;

class WatchFolderService : public std::enable_shared_from_this<WatchFolderService> {
public:
    /// Waiting files are retried this often while the document controller is busy.
    static constexpr std::chrono::seconds retryInterval{5};

    /// What the service asks of the application; empty members take the shared document
    /// controller and its queue, no folder picker (as if cancelled) and the real timer.
    struct Seams {
        /// Whether the document controller transcribes a file (AppModel::isProcessing).
        std::function<bool()> isProcessing;
        /// Marks files as coming from the watched folder (AppModel::noteWatchedSources).
        std::function<void(const std::vector<std::filesystem::path>&)> noteWatchedSources;
        /// Hands files to the transcription queue (TranscriptionQueue::add).
        std::function<void(const std::vector<std::filesystem::path>&)> enqueue;
        /// A folder picker with `prompt` as its confirm button; none when cancelled.
        std::function<std::optional<std::filesystem::path>(const std::string& prompt)> chooseFolder;
        /// The watcher's timer (tests tick it by hand).
        WatcherTimerFactory timerFactory;
        /// Seconds between scans of the folder.
        double interval = WatchFolderSession::defaultInterval;
    };

    static std::shared_ptr<WatchFolderService> make(platform::UserDefaults& defaults, Seams seams,
                                                    std::shared_ptr<platform::MainQueue> mainQueue = nullptr);
    /// The application's service over the standard settings, made on first use; it does not
    /// start watching until restart().
    static WatchFolderService& shared();
    /// The seams the shared service is made with; only before its first use.
    static void configureShared(Seams seams);

    /// Watching switched on (mirror of "watchFolderEnabled").
    bool isEnabled() const { return isEnabled_; }
    /// The watched folder's path (only absolute paths).
    const std::optional<std::string>& path() const { return path_; }
    /// The Markdown output folder's path.
    const std::optional<std::string>& outputPath() const { return outputPath_; }
    const WatchFolderSettings& settings() const { return settings_; }
    /// A watch runs.
    bool isWatching() const { return session_ != nullptr; }
    const WatchFolderSession* session() const { return session_.get(); }
    const WatchedFileBacklog& backlog() const { return backlog_; }
    /// The 5-second retry of waiting files runs.
    bool isRetrying() const { return retryGeneration_ != 0; }
    /// Told after every change of what the service publishes.
    ChangeObservers& observers() { return observers_; }

    /// Rebuilds the watch from the settings: stops the running one, drops waiting files, and
    /// watches again when watching is on and the folder can be opened.
    void restart();
    /// The switch: stores "watchFolderEnabled", then restarts.
    void setEnabled(bool enabled);
    /// Asks for the watched folder ("Watch"); a chosen one is stored and watching restarts.
    void chooseFolder();
    /// Asks for the Markdown output folder ("Export here"); a chosen one is stored.
    void chooseOutputFolder();
    /// Forgets the watched folder and restarts (which stops watching).
    void clearFolder();
    /// Forgets the output folder: nothing is exported any more.
    void clearOutput();

    /// Files the running watch reports; dropped when they come from a watch that has ended.
    void filesArrived(const std::vector<std::filesystem::path>& files);
    /// Hands the waiting files to the queue when the document controller is free; otherwise
    /// retries every 5 seconds until it is.
    void flushBacklog();

    /// Writes the document's Markdown into the output folder under a dated name that never
    /// replaces a file; nothing without an output folder. Failures are logged only. Reads the
    /// settings afresh, so it may be called from any thread.
    void exportMarkdown(const ReviewDocument& document, const std::filesystem::path& source,
                        platform::Date finishedAt) const;

private:
    WatchFolderService(platform::UserDefaults& defaults, Seams seams, std::shared_ptr<platform::MainQueue> mainQueue);

    void readSettings();
    void filesArrived(std::uint64_t generation, const std::vector<std::filesystem::path>& files);
    void stopRetrying() { retryGeneration_ = 0; }
    void scheduleRetry(std::uint64_t generation);

    WatchFolderSettings settings_;
    Seams seams_;
    std::shared_ptr<platform::MainQueue> main_;
    bool isEnabled_ = false;
    std::optional<std::string> path_;
    std::optional<std::string> outputPath_;
    std::unique_ptr<WatchFolderSession> session_;
    /// Counts the watches started, so a report of an ended one is recognised.
    std::uint64_t sessionGeneration_ = 0;
    WatchedFileBacklog backlog_;
    /// The running retry's number; 0 while none runs.
    std::uint64_t retryGeneration_ = 0;
    std::uint64_t retriesStarted_ = 0;
    ChangeObservers observers_;
};

} // namespace vellacord
