#pragma once
// The watched folder's building blocks: the settings that name the folder and the output
// folder, one running watch of the folder with access to it held for the watch's life, and the
// backlog of arrived files that wait to be handed to the transcription queue. Folder bookmarks
// are the folder's absolute path (see FolderBookmarks).

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordCore/Library/FolderBookmarks.hpp"
#include "VellacordCore/Transcription/WatchedFolder/FolderWatcher.hpp"

namespace vellacord {

/// The watched-folder settings in the user's settings store.
struct WatchFolderSettings {
    static constexpr std::string_view enabledKey = "watchFolderEnabled";
    static constexpr std::string_view pathKey = "watchFolderPath";
    static constexpr std::string_view bookmarkKey = "watchFolderBookmark";
    static constexpr std::string_view outputPathKey = "watchFolderOutputPath";
    static constexpr std::string_view outputBookmarkKey = "watchFolderOutputBookmark";

    explicit WatchFolderSettings(platform::UserDefaults& defaults) : defaults(&defaults) {}

    platform::UserDefaults* defaults;

    /// False when nothing is stored.
    bool isEnabled() const;
    void setEnabled(bool enabled) const;
    /// The stored text when it is an absolute path.
    std::optional<std::string> path() const;
    std::optional<FolderBookmarks::Data> bookmark() const;
    std::optional<std::string> outputPath() const;
    std::optional<FolderBookmarks::Data> outputBookmark() const;
    /// Enabled, with an absolute folder path stored.
    bool shouldWatch() const;

    /// Stores the folder's path and its bookmark (the bookmark key is removed when none can be
    /// made). Leaves `isEnabled` as it is.
    void choose(const std::filesystem::path& folder) const;
    void clearFolder() const;
    void chooseOutput(const std::filesystem::path& folder) const;
    void clearOutput() const;
};

/// Arrived files waiting for the transcription queue, each path once, in arrival order.
struct WatchedFileBacklog {
    std::vector<std::string> paths;
    std::map<std::string, std::filesystem::path> urls;

    bool isEmpty() const { return paths.empty(); }
    std::size_t count() const { return paths.size(); }
    /// Appends each file whose path is not pending yet; a pending one keeps its place.
    void add(const std::vector<std::filesystem::path>& files);
    /// The pending files that still exist, in arrival order; empties the backlog.
    std::vector<std::filesystem::path> take();
    void clear();

    bool operator==(const WatchedFileBacklog&) const = default;
};

/// One watch of the folder. Files already in the folder when the watch starts are never
/// reported; the session does not start watching by itself.
class WatchFolderSession {
public:
    static constexpr double defaultInterval = 5;

    /// None when the folder cannot be opened: no absolute path, nothing at the resolved
    /// location, or not a folder. A bookmark that does not resolve falls back to the path.
    static std::unique_ptr<WatchFolderSession> open(const std::string& path,
                                                    const std::optional<FolderBookmarks::Data>& bookmark,
                                                    double interval, std::shared_ptr<platform::Executor> queue,
                                                    FolderWatcher::Report onFiles,
                                                    WatcherTimerFactory timerFactory = nullptr);
    /// Stops the watcher, then ends the folder access.
    ~WatchFolderSession();
    WatchFolderSession(const WatchFolderSession&) = delete;
    WatchFolderSession& operator=(const WatchFolderSession&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    void start() { watcher_->start(); }
    void stop() { watcher_->stop(); }
    bool isRunning() const { return watcher_->isRunning(); }

private:
    WatchFolderSession(std::filesystem::path folder, std::unique_ptr<ScopedFolders> scope,
                       std::unique_ptr<FolderWatcher> watcher);

    std::filesystem::path folder_;
    // Declared before the watcher so that it is released after it.
    std::unique_ptr<ScopedFolders> scope_;
    std::unique_ptr<FolderWatcher> watcher_;
};

} // namespace vellacord
