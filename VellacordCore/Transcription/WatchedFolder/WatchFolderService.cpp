/*
 * Connects a watched folder to the transcription queue and exports finished documents as Markdown.
 * restart() rereads the settings and replaces the session, whose reports reach filesArrived() and
 * gather in a backlog. flushBacklog() passes them on when the app is not processing and otherwise
 * starts a timed retry. Sessions and retries each carry a generation number, so callbacks left
 * over from an earlier one are ignored. Changes to the watched folder or the enabled setting go
 * through restart(); changes to the output folder only notify observers.
 */
#include "VellacordCore/Transcription/WatchedFolder/WatchFolderService.hpp"

#include <exception>
#include <mutex>

#include "Platform/Foundation/ErrorText.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Export/SortableExportName.hpp"
#include "VellacordCore/Library/FolderBookmarks.hpp"

namespace vellacord {
namespace {

// Guards the shared seams, which configureShared() writes and shared() reads when it builds its
// instance.
std::mutex watchServiceSharedMutex;
WatchFolderService::Seams& watchServiceSharedSeams() {
    static WatchFolderService::Seams seams;
    return seams;
}

const platform::Logger& watchServiceLogger() {
    static const platform::Logger instance("llc.kestravine.vellacord", "WatchFolder");
    return instance;
}

} // namespace

std::shared_ptr<WatchFolderService> WatchFolderService::make(platform::UserDefaults& defaults, Seams seams,
                                                             std::shared_ptr<platform::MainQueue> mainQueue) {
    // Only the seams left empty get a default. The defaults look up AppModel when they are called,
    // so making the service does not touch it.
    if (!seams.isProcessing) seams.isProcessing = [] { return AppModel::shared().isProcessing(); };
    if (!seams.noteWatchedSources)
        seams.noteWatchedSources = [](const std::vector<std::filesystem::path>& files) {
            AppModel::shared().noteWatchedSources(files);
        };
    if (!seams.enqueue)
        seams.enqueue = [](const std::vector<std::filesystem::path>& files) { AppModel::shared().queue().add(files); };
    if (!mainQueue) mainQueue = platform::MainQueue::shared();
    return std::shared_ptr<WatchFolderService>(new WatchFolderService(defaults, std::move(seams), std::move(mainQueue)));
}

WatchFolderService::WatchFolderService(platform::UserDefaults& defaults, Seams seams,
                                       std::shared_ptr<platform::MainQueue> mainQueue)
    : settings_(defaults), seams_(std::move(seams)), main_(std::move(mainQueue)) {
    readSettings();
}

// Must come before the first shared() call: the instance copies the seams when it is built, and
// later changes do not reach it.
void WatchFolderService::configureShared(Seams seams) {
    std::lock_guard lock(watchServiceSharedMutex);
    watchServiceSharedSeams() = std::move(seams);
}

WatchFolderService& WatchFolderService::shared() {
    // Never destroyed: the watcher's reports and the retry timer hold it only weakly.
    static const auto* instance = new std::shared_ptr<WatchFolderService>([] {
        std::lock_guard lock(watchServiceSharedMutex);
        return make(platform::UserDefaults::standard(), watchServiceSharedSeams());
    }());
    return **instance;
}

void WatchFolderService::readSettings() {
    isEnabled_ = settings_.isEnabled();
    path_ = settings_.path();
    outputPath_ = settings_.outputPath();
}

void WatchFolderService::restart() {
    readSettings();
    if (session_) session_->stop();
    session_.reset();
    stopRetrying();
    // Files still held back came from the previous watch and must not be queued under the new
    // settings.
    backlog_.clear();
    if (settings_.shouldWatch() && settings_.path()) {
        // Each watch gets its own number, which its report callback carries; a report posted by
        // the old session and delivered after a restart no longer matches.
        const std::uint64_t generation = ++sessionGeneration_;
        std::weak_ptr<WatchFolderService> weak = weak_from_this();
        session_ = WatchFolderSession::open(
            *settings_.path(), settings_.bookmark(), seams_.interval, main_,
            [weak, generation](const std::vector<std::filesystem::path>& files) {
                if (const auto self = weak.lock()) self->filesArrived(generation, files);
            },
            seams_.timerFactory);
        // open() can yield no session. Observers are notified either way, since the settings may
        // have changed.
        if (session_) session_->start();
    }
    observers_.notify();
}

void WatchFolderService::setEnabled(bool enabled) {
    settings_.setEnabled(enabled);
    restart();
}

void WatchFolderService::chooseFolder() {
    if (!seams_.chooseFolder) return;
    const auto folder = seams_.chooseFolder("Watch");
    // No folder came back from the chooser, so the settings and the running watch stay as they
    // are.
    if (!folder) return;
    settings_.choose(*folder);
    restart();
}

void WatchFolderService::chooseOutputFolder() {
    if (!seams_.chooseFolder) return;
    const auto folder = seams_.chooseFolder("Export here");
    if (!folder) return;
    settings_.chooseOutput(*folder);
    // The output folder plays no part in watching, so the cached path is refreshed without a
    // restart, which would drop the backlog.
    outputPath_ = settings_.outputPath();
    observers_.notify();
}

void WatchFolderService::clearFolder() {
    settings_.clearFolder();
    restart();
}

void WatchFolderService::clearOutput() {
    settings_.clearOutput();
    outputPath_ = std::nullopt;
    observers_.notify();
}

// Uses the current generation, so such a report is dropped only when no session is open.
void WatchFolderService::filesArrived(const std::vector<std::filesystem::path>& files) {
    filesArrived(sessionGeneration_, files);
}

void WatchFolderService::filesArrived(std::uint64_t generation, const std::vector<std::filesystem::path>& files) {
    // A report of a watch that has ended (or was replaced by another) changes nothing.
    if (!session_ || generation != sessionGeneration_) return;
    // New files join those already held back, so a later flush passes them on together.
    backlog_.add(files);
    flushBacklog();
}

void WatchFolderService::flushBacklog() {
    if (backlog_.isEmpty()) {
        stopRetrying();
        return;
    }
    if (!seams_.isProcessing()) {
        const auto files = backlog_.take();
        stopRetrying();
        if (!files.empty()) {
            // The sources are noted before they are queued, so that they are already known when
            // the queue takes them up.
            seams_.noteWatchedSources(files);
            seams_.enqueue(files);
        }
        observers_.notify();
        return;
    }
    // Files that arrive during a retry round only join the backlog; a second round would double
    // the timers.
    if (!isRetrying()) {
        retryGeneration_ = ++retriesStarted_;
        scheduleRetry(retryGeneration_);
    }
    observers_.notify();
}

void WatchFolderService::scheduleRetry(std::uint64_t generation) {
    std::weak_ptr<WatchFolderService> weak = weak_from_this();
    main_->postAfter(retryInterval, [weak, generation] {
        const auto self = weak.lock();
        // Either the service is gone or this round has been ended or replaced, so the timer lapses
        // without flushing.
        if (!self || self->retryGeneration_ != generation) return;
        self->flushBacklog();
        // flushBacklog() may have ended the round, so the next timer is set only if the number
        // still stands. This makes a chain of single timers, one retryInterval apart.
        if (self->retryGeneration_ == generation) self->scheduleRetry(generation);
    });
}

void WatchFolderService::exportMarkdown(const ReviewDocument& document, const std::filesystem::path& source,
                                        platform::Date finishedAt) const {
    const auto output = settings_.outputPath();
    if (!output) return;
    FolderBookmarks::Map bookmarks;
    if (const auto bookmark = settings_.outputBookmark()) bookmarks.emplace(*output, *bookmark);
    // Declared outside the try block so that folder access lasts for the whole export.
    const ScopedFolders scope({*output}, bookmarks);
    // Access to the output folder could not be opened, so nothing is written.
    if (scope.urls().empty()) return;
    // A failed export is logged and goes no further, so the caller gets no sign of it.
    try {
        SortableExportName::exportDocument(document, source, finishedAt, scope.urls().front(),
                                           SortableExportName::currentTimeZone());
    } catch (...) {
        watchServiceLogger().error("Vellacord: watch-folder Markdown export failed: %s",
                                   platform::errorText(std::current_exception()).c_str());
    }
}

} // namespace vellacord
