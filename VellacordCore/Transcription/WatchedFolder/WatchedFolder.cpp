/*
 * Keeps the watched folder's settings in the defaults store, queues arrived files and opens a
 * watch on the folder. Settings are read from the store on each call, so a change shows at the
 * next read. A session resolves the stored path and bookmark through `ScopedFolders`, checks that
 * the result is a directory and builds a watcher on it, which stays idle until `start()`. The
 * backlog stands apart from the session: files go in through `add` and leave together through
 * `take`.
 */
#include "VellacordCore/Transcription/WatchedFolder/WatchedFolder.hpp"

#include <system_error>
#include <utility>

namespace vellacord {

namespace fs = std::filesystem;

// MARK: - Settings

namespace {

// A missing value and a relative one look the same to callers: "/Users/me/In" is returned, while
// "In" and "~/In" give none.
std::optional<std::string> absolutePath(const platform::UserDefaults& defaults, std::string_view key) {
    auto text = defaults.stringForKey(key);
    if (!text || !text->starts_with("/")) return std::nullopt;
    return text;
}

// Path and bookmark change together. When no bookmark can be made the old one is removed, because
// `open` would otherwise pair the previous folder's bookmark with the new path.
void storeFolder(platform::UserDefaults& defaults, std::string_view pathKey, std::string_view bookmarkKey,
                 const fs::path& folder) {
    defaults.set(pathKey, folder.string());
    if (const auto bookmark = FolderBookmarks::make(folder))
        defaults.setData(bookmarkKey, *bookmark);
    else
        defaults.removeObject(bookmarkKey);
}

} // namespace

bool WatchFolderSettings::isEnabled() const { return defaults->boolForKey(enabledKey); }

void WatchFolderSettings::setEnabled(bool enabled) const { defaults->set(enabledKey, enabled); }

std::optional<std::string> WatchFolderSettings::path() const { return absolutePath(*defaults, pathKey); }

std::optional<FolderBookmarks::Data> WatchFolderSettings::bookmark() const { return defaults->dataForKey(bookmarkKey); }

std::optional<std::string> WatchFolderSettings::outputPath() const { return absolutePath(*defaults, outputPathKey); }

std::optional<FolderBookmarks::Data> WatchFolderSettings::outputBookmark() const {
    return defaults->dataForKey(outputBookmarkKey);
}

bool WatchFolderSettings::shouldWatch() const { return isEnabled() && path().has_value(); }

void WatchFolderSettings::choose(const fs::path& folder) const { storeFolder(*defaults, pathKey, bookmarkKey, folder); }

// The enabled flag stays as it was; `shouldWatch` turns false because the path is gone.
void WatchFolderSettings::clearFolder() const {
    defaults->removeObject(pathKey);
    defaults->removeObject(bookmarkKey);
}

void WatchFolderSettings::chooseOutput(const fs::path& folder) const {
    storeFolder(*defaults, outputPathKey, outputBookmarkKey, folder);
}

void WatchFolderSettings::clearOutput() const {
    defaults->removeObject(outputPathKey);
    defaults->removeObject(outputBookmarkKey);
}

// MARK: - Backlog

void WatchedFileBacklog::add(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        const std::string path = file.string();
        // Adding a, b, a leaves the order a, b; `paths` holds the order and `urls` answers the
        // duplicate check.
        if (urls.contains(path)) continue;
        paths.push_back(path);
        urls.emplace(path, file);
    }
}

std::vector<fs::path> WatchedFileBacklog::take() {
    std::vector<fs::path> kept;
    for (const auto& path : paths) {
        const auto url = urls.find(path);
        if (url == urls.end()) continue;
        std::error_code error;
        // `symlink_status` looks at the link itself, so a link whose target is gone is still kept.
        // The error code overload keeps a failed lookup from throwing.
        if (fs::exists(fs::symlink_status(url->second, error))) kept.push_back(url->second);
    }
    // Vanished files are forgotten too, so a second `take` returns nothing until more files are
    // added.
    clear();
    return kept;
}

void WatchedFileBacklog::clear() {
    paths.clear();
    urls.clear();
}

// MARK: - Session

std::unique_ptr<WatchFolderSession> WatchFolderSession::open(const std::string& path,
                                                             const std::optional<FolderBookmarks::Data>& bookmark,
                                                             double interval, std::shared_ptr<platform::Executor> queue,
                                                             FolderWatcher::Report onFiles,
                                                             WatcherTimerFactory timerFactory) {
    FolderBookmarks::Map bookmarks;
    if (bookmark) bookmarks.emplace(path, *bookmark);
    auto scope = std::make_unique<ScopedFolders>(std::vector<std::string>{path}, bookmarks);
    if (scope->urls().empty()) return nullptr;
    // From here on the resolved location is used, which may differ from `path` when a bookmark was
    // given. An early return destroys `scope` along with the attempt.
    const fs::path folder = scope->urls().front();
    std::error_code error;
    if (!fs::is_directory(folder, error)) return nullptr;
    auto watcher = std::make_unique<FolderWatcher>(folder, interval, false, std::move(queue), std::move(onFiles),
                                                   std::move(timerFactory));
    // The constructor is private, so `make_unique` cannot reach it.
    return std::unique_ptr<WatchFolderSession>(new WatchFolderSession(folder, std::move(scope), std::move(watcher)));
}

WatchFolderSession::WatchFolderSession(fs::path folder, std::unique_ptr<ScopedFolders> scope,
                                       std::unique_ptr<FolderWatcher> watcher)
    : folder_(std::move(folder)), scope_(std::move(scope)), watcher_(std::move(watcher)) {}

// The watcher goes first because it works in the folder that `scope_` holds open.
WatchFolderSession::~WatchFolderSession() {
    watcher_->stop();
    watcher_.reset();
    scope_.reset();
}

} // namespace vellacord
