/*
 * Fetches a JSON list of releases, picks the newest one the user may have and tells the user
 * driver. A check starts from a user request or a timer, collects its inputs on the calling
 * thread, does the request and parsing on the background queue and returns to the main queue to
 * finish. Finishing stores the time of the check and schedules the next, so the daily cycle feeds
 * itself. start() has to succeed first, since until then nothing is scheduled or requested.
 */
#include "Platform/Update/Updater.hpp"

#include <algorithm>
#include <charconv>
#include <exception>

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/ErrorText.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Net/URLSession.hpp"

namespace platform {
namespace {

const Logger& updaterLogger() {
    static const Logger instance("llc.kestravine.vellacord", "Updater");
    return instance;
}

/// Follows a redirect only to an address the feed itself could have.
class FeedRedirects : public URLSessionDataDelegate {
public:
    std::optional<URLRequest> willPerformHTTPRedirection(URLSessionDataTask&, const HTTPURLResponse&,
                                                         URLRequest proposed) override {
        // A refused redirect leaves its own response, such as a 302, as the result, and runCheck
        // reports that as a failed status.
        if (!Updater::isAllowedFeedURL(proposed.url)) return std::nullopt;
        return proposed;
    }
};

// Splits at dots and reads the leading number of each piece: "1.2.1" gives 1, 2, 1. A piece
// without leading digits, or with a number too large for long, stays 0, and an empty text gives a
// single 0.
std::vector<long> versionParts(std::string_view text) {
    std::vector<long> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        long value = 0;
        const auto piece = text.substr(start, end - start);
        std::from_chars(piece.data(), piece.data() + piece.size(), value);
        parts.push_back(value);
        start = end + 1;
    }
    return parts;
}

} // namespace

UpdateError UpdateError::insecureFeed(const std::string& address) {
    return UpdateError(Kind::insecureFeed, "The update feed address must use https: " + address);
}
// The detail completes a sentence shown to the user as it is, so the literal details below bring
// their own full stop.
UpdateError UpdateError::badFeed(const std::string& detail) {
    return UpdateError(Kind::badFeed, "The update feed could not be read: " + detail);
}
UpdateError UpdateError::requestFailed(const std::string& detail) {
    return UpdateError(Kind::requestFailed, "Could not check for updates: " + detail);
}

// Fills in the queues and the clock the caller left out. The object must belong to a shared_ptr,
// because timers and checks reach it through weak_from_this(); without such an owner their
// callbacks would find nothing and do nothing.
std::shared_ptr<Updater> Updater::create(UpdaterOptions options, std::weak_ptr<UpdaterDelegate> delegate,
                                         std::shared_ptr<UpdateUserDriver> userDriver) {
    if (!options.mainQueue) options.mainQueue = MainQueue::shared();
    if (!options.background) options.background = std::make_shared<SerialQueue>("vellacord.updater");
    if (!options.now) options.now = [] { return Date::now().unixSeconds(); };
    return std::shared_ptr<Updater>(new Updater(std::move(options), std::move(delegate), std::move(userDriver)));
}

Updater::Updater(UpdaterOptions options, std::weak_ptr<UpdaterDelegate> delegate,
                 std::shared_ptr<UpdateUserDriver> userDriver)
    : options_(std::move(options)), delegate_(std::move(delegate)), userDriver_(std::move(userDriver)) {
    URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = 30;
    session_ = URLSession::create(configuration, std::make_shared<FeedRedirects>());
}

Updater::~Updater() {
    // A running check holds the session through its own shared_ptr, so merely dropping session_
    // would not end the request.
    if (session_) session_->invalidateAndCancel();
}

// The one rule for both the configured address and redirects: https anywhere, http only to a
// loopback host, and nothing that fails to parse.
bool Updater::isAllowedFeedURL(std::string_view address) {
    const auto parts = URLComponents::parse(address);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && isLoopbackHost(parts->host);
}

void Updater::start() {
    // Throwing here leaves started_ false, and a later user check then reports the refused address
    // instead of requesting it.
    if (!isAllowedFeedURL(options_.feedURL)) throw UpdateError::insecureFeed(options_.feedURL);
    started_ = true;
    schedule();
}

bool Updater::automaticallyChecksForUpdates() const {
    return options_.settings && options_.settings->boolForKey(automaticChecksKey);
}

// schedule() serves both directions: it sets a timer when checks are now on, and when they are off
// it only cancels the pending one. Without settings the choice is not kept and checks stay off.
void Updater::setAutomaticallyChecksForUpdates(bool enabled) {
    if (options_.settings) options_.settings->set(automaticChecksKey, enabled);
    schedule();
}

// Takes effect with the next check; a request already handed to the background queue has its own
// copy.
void Updater::setHTTPHeaders(HTTPHeaderFields headers) { headers_ = std::move(headers); }

void Updater::checkForUpdates() { runCheck(true); }
void Updater::checkForUpdatesInBackground() { runCheck(false); }

double Updater::now() const { return options_.now(); }

void Updater::schedule() {
    scheduled_ = 0;
    if (!started_ || !automaticallyChecksForUpdates()) return;
    const double last = options_.settings ? options_.settings->doubleForKey(lastCheckKey) : 0;
    const double interval = static_cast<double>(options_.checkInterval.count());
    // With an interval of 86400 seconds, a check 3600 seconds ago leaves 82800. A check long ago
    // or never gives 0, so it runs as soon as the queue allows, and a stored time in the future
    // cannot delay it beyond one interval.
    const double wait = std::clamp(last + interval - now(), 0.0, interval);
    // Posted timers are not withdrawn; they are outnumbered. If timer 1 is waiting when schedule()
    // runs again, scheduled_ becomes 2, and timer 1 later sees the mismatch and returns. Zero
    // means that no check is waiting.
    const std::uint64_t number = scheduled_ = ++schedules_;
    std::weak_ptr<Updater> weak = weak_from_this();
    options_.mainQueue->postAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(wait)),
                                  [weak, number] {
                                      const auto self = weak.lock();
                                      if (!self || self->scheduled_ != number) return;
                                      self->scheduled_ = 0;
                                      self->checkForUpdatesInBackground();
                                  });
}

// Cancels the waiting check at once but reads the settings only after the delay, so changes made
// in the meantime count. Repeated calls do no harm: each later schedule() replaces the timer of
// the one before.
void Updater::resetUpdateCycleAfterShortDelay() {
    scheduled_ = 0;
    std::weak_ptr<Updater> weak = weak_from_this();
    options_.mainQueue->postAfter(resetDelay, [weak] {
        if (const auto self = weak.lock()) self->schedule();
    });
}

void Updater::runCheck(bool userInitiated) {
    if (!started_) {
        if (userInitiated && userDriver_) userDriver_->showCheckFailed(UpdateError::insecureFeed(options_.feedURL).what());
        return;
    }
    std::set<std::string> channels;
    // Asked here, on the caller's thread, and not in the background job. If the delegate is gone
    // the set stays empty, which leaves only releases without a channel.
    if (const auto delegate = delegate_.lock()) channels = delegate->allowedChannels();
    std::weak_ptr<Updater> weak = weak_from_this();
    auto session = session_;
    auto main = options_.mainQueue;
    URLRequest request(options_.feedURL);
    for (const auto& [field, value] : headers_) request.setValue(value, field);
    request.setValue("application/json", "Accept");
    const std::string current = options_.currentVersion;
    // The job works on copies and touches no member, so the main thread may change headers or
    // options meanwhile. The weak pointer keeps a slow request from prolonging the updater's life.
    options_.background->post([weak, session, main, request, channels, current, userInitiated] {
        std::optional<UpdateRelease> found;
        std::optional<std::string> failure;
        try {
            const auto [body, response] = session->data(request);
            if (response.statusCode != 200)
                throw UpdateError::requestFailed("the feed answered with status " + std::to_string(response.statusCode) + ".");
            found = newestAllowed(parseFeed(body), current, channels);
        } catch (const UpdateError& error) {
            // These errors already carry their text for the user. Anything else is wrapped below,
            // so that no exception leaves the job and finishCheck is still posted, without which
            // no further check would be scheduled.
            failure = error.what();
        } catch (...) {
            failure = UpdateError::requestFailed(errorText(std::current_exception())).what();
        }
        main->post([weak, userInitiated, found, failure] {
            if (const auto self = weak.lock()) self->finishCheck(userInitiated, found, failure);
        });
    });
}

void Updater::finishCheck(bool userInitiated, const std::optional<UpdateRelease>& found,
                          const std::optional<std::string>& failure) {
    // Stored after failures too. Otherwise an old or absent time would make the wait in schedule()
    // 0, and a failing feed would be requested again without pause.
    if (options_.settings) options_.settings->setDouble(lastCheckKey, now());
    if (failure) {
        updaterLogger().error("%s", failure->c_str());
        if (userInitiated && userDriver_) userDriver_->showCheckFailed(*failure);
    } else if (found) {
        // Found updates are shown whoever started the check; failures and "up to date" reach only
        // a user who asked.
        if (userDriver_) userDriver_->showUpdateFound(*found, options_.currentVersion);
    } else if (userInitiated && userDriver_) {
        userDriver_->showUpToDate(options_.currentVersion);
    }
    // Has to follow the storing of the check time, from which the next wait is computed.
    schedule();
}

// Strict about the whole and lenient about the parts: a text that is not a JSON list throws, an
// entry without a usable version is skipped, and an unusable notes link is left empty while its
// release stays.
std::vector<UpdateRelease> Updater::parseFeed(std::string_view json) {
    nlohmann::json feed;
    try {
        feed = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception&) {
        throw UpdateError::badFeed("it is not JSON.");
    }
    if (!feed.is_array()) throw UpdateError::badFeed("it is not a list of releases.");
    std::vector<UpdateRelease> releases;
    for (const auto& entry : feed) {
        if (!entry.is_object()) continue;
        const auto version = entry.find("version");
        if (version == entry.end() || !version->is_string() || version->get<std::string>().empty()) continue;
        UpdateRelease release;
        release.version = version->get<std::string>();
        if (const auto channel = entry.find("channel"); channel != entry.end() && channel->is_string())
            release.channel = channel->get<std::string>();
        if (const auto notes = entry.find("notes"); notes != entry.end() && notes->is_string()) {
            // Only a web address is offered to the user as a link.
            const auto parts = URLComponents::parse(notes->get<std::string>());
            if (parts && (parts->scheme == "https" || parts->scheme == "http")) release.notesURL = notes->get<std::string>();
        }
        releases.push_back(std::move(release));
    }
    return releases;
}

int Updater::compareVersions(std::string_view a, std::string_view b) {
    auto left = versionParts(a);
    auto right = versionParts(b);
    const std::size_t count = std::max(left.size(), right.size());
    // Padding with zeros makes "1.2" equal to "1.2.0" and keeps the loop within both lists.
    left.resize(count, 0);
    right.resize(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

std::optional<UpdateRelease> Updater::newestAllowed(const std::vector<UpdateRelease>& releases,
                                                    std::string_view currentVersion,
                                                    const std::set<std::string>& channels) {
    std::optional<UpdateRelease> best;
    for (const auto& release : releases) {
        // A release with an empty channel is open to everyone; a named channel has to be in the
        // set.
        if (!release.channel.empty() && !channels.contains(release.channel)) continue;
        if (compareVersions(release.version, currentVersion) <= 0) continue;
        // Feed order does not matter, except that the first of two equal versions wins. From 1.0
        // with "beta" allowed, 1.1 gives way to 1.3, which 1.2.1 then fails to beat; without
        // "beta", 1.2.1 is the result.
        if (!best || compareVersions(release.version, best->version) > 0) best = release;
    }
    return best;
}

} // namespace platform
