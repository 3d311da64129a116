#pragma once
// The application's update check. It reads the release feed named by the build (a JSON list of
// releases) and tells the user about the newest release that is newer than the running version
// and in a channel the user takes. It only informs: nothing is ever downloaded or installed.
//
// The feed is a JSON array of objects: "version" (dotted numbers, "1.4.2"), "channel" (absent
// or empty for regular releases, else the channel's name such as "beta") and "notes" (the
// address of the release's page). Feed requests go over HTTPS only (plain HTTP only to this
// computer, for tests); a redirect to anything else is not followed.
//
// Schedule. With automatic checks on, the feed is read once a day (the last check's time is
// kept in the settings, so a restart does not check again early). Automatic checks tell the
// user only when a newer release exists; a check the user asks for always answers.
//
// Confinement. Every member is called on the main queue; checks run on a background queue and
// report back through the main queue.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/Executor.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Net/URLRequest.hpp"

namespace platform {

class UserDefaults;
class URLSession;

struct UpdateRelease {
    std::string version;
    /// Empty for the regular channel.
    std::string channel;
    /// The release's page; empty when the feed gives no usable web address.
    std::string notesURL;
    bool operator==(const UpdateRelease&) const = default;
};

class UpdateError : public std::runtime_error {
public:
    enum class Kind { insecureFeed, badFeed, requestFailed };
    /// "The update feed address must use https: <address>"
    static UpdateError insecureFeed(const std::string& address);
    /// "The update feed could not be read: <detail>"
    static UpdateError badFeed(const std::string& detail);
    /// "Could not check for updates: <detail>"
    static UpdateError requestFailed(const std::string& detail);
    Kind kind() const { return kind_; }

private:
    UpdateError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

/// Answers which release channels besides the regular one may be offered; asked before every check.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual std::set<std::string> allowedChannels() = 0;
};

/// What the user sees of a check. Called on the main queue.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showUpdateFound(const UpdateRelease& release, const std::string& currentVersion) = 0;
    /// Only for a check the user asked for.
    virtual void showUpToDate(const std::string& currentVersion) = 0;
    /// Only for a check the user asked for.
    virtual void showCheckFailed(const std::string& message) = 0;
};

struct UpdaterOptions {
    std::string feedURL;
    /// The running version ("1.0").
    std::string currentVersion;
    /// Keeps the automatic-check setting and the time of the last check.
    UserDefaults* settings = nullptr;
    std::shared_ptr<MainQueue> mainQueue;
    /// Where checks run; by default a serial queue of the updater's own.
    std::shared_ptr<Executor> background;
    std::chrono::seconds checkInterval{86400};
    /// Seconds since 1970; by default the system clock.
    std::function<double()> now;
};

class Updater : public std::enable_shared_from_this<Updater> {
public:
    static constexpr std::string_view automaticChecksKey = "updates.automaticChecks";
    static constexpr std::string_view lastCheckKey = "updates.lastCheckTime";
    /// The pause before a reset update cycle schedules its next check.
    static constexpr std::chrono::seconds resetDelay{1};

    /// Made without starting: nothing is checked or scheduled until start().
    static std::shared_ptr<Updater> create(UpdaterOptions options, std::weak_ptr<UpdaterDelegate> delegate,
                                           std::shared_ptr<UpdateUserDriver> userDriver);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    /// Checks the feed address and schedules the automatic checks. Throws UpdateError
    /// (insecureFeed) for an address that is not HTTPS (or HTTP to this computer); the updater
    /// then never reads the feed.
    void start();
    bool isStarted() const { return started_; }

    /// Off unless the user turned it on.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool enabled);
    /// Extra header fields of every feed request (never logged).
    void setHTTPHeaders(HTTPHeaderFields headers);
    /// A check the user asked for: the user driver always hears the outcome.
    void checkForUpdates();
    /// A check that tells the user only of a newer release.
    void checkForUpdatesInBackground();
    /// Drops the scheduled check and, after a short pause, schedules the next one afresh.
    void resetUpdateCycleAfterShortDelay();
    /// A scheduled automatic check is waiting.
    bool hasScheduledCheck() const { return scheduled_ != 0; }

    static bool isAllowedFeedURL(std::string_view address);
    /// Throws UpdateError (badFeed).
    static std::vector<UpdateRelease> parseFeed(std::string_view json);
    /// Compares dotted version numbers part by part; missing parts count as 0 ("1.2" == "1.2.0").
    static int compareVersions(std::string_view a, std::string_view b);
    /// The newest release newer than `currentVersion` in the regular channel or one of `channels`.
    static std::optional<UpdateRelease> newestAllowed(const std::vector<UpdateRelease>& releases,
                                                      std::string_view currentVersion,
                                                      const std::set<std::string>& channels);

private:
    Updater(UpdaterOptions options, std::weak_ptr<UpdaterDelegate> delegate, std::shared_ptr<UpdateUserDriver> userDriver);

    void runCheck(bool userInitiated);
    void finishCheck(bool userInitiated, const std::optional<UpdateRelease>& found, const std::optional<std::string>& failure);
    void schedule();
    double now() const;

    UpdaterOptions options_;
    std::weak_ptr<UpdaterDelegate> delegate_;
    std::shared_ptr<UpdateUserDriver> userDriver_;
    std::shared_ptr<URLSession> session_;
    bool started_ = false;
    HTTPHeaderFields headers_;
    /// The scheduled check's number; 0 while none waits.
    std::uint64_t scheduled_ = 0;
    std::uint64_t schedules_ = 0;
};

} // namespace platform
