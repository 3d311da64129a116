// The update check against a feed on a loopback server: the channel header, channel filtering,
// refused addresses and redirects, the answers a user sees, and the daily schedule on a hand clock.

#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Update/Updater.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using platform::UpdateRelease;
using platform::Updater;
using namespace std::chrono_literals;

// Counts how often it is asked, so a test can tell a fresh question before a check from a
// remembered answer.
struct Channels : platform::UpdaterDelegate {
    std::set<std::string> channels;
    int questions = 0;
    std::set<std::string> allowedChannels() override {
        ++questions;
        return channels;
    }
};

// Turns each callback into one line of text, so a test can compare the kind of answer, its content
// and its order in one go.
struct Driver : platform::UpdateUserDriver {
    std::vector<std::string> events;
    void showUpdateFound(const UpdateRelease& release, const std::string& current) override {
        events.push_back("found " + release.version + " " + release.notesURL + " over " + current);
    }
    void showUpToDate(const std::string& current) override { events.push_back("up to date " + current); }
    void showCheckFailed(const std::string& message) override { events.push_back("failed: " + message); }
};

// The beta release is the highest version and stands before 1.2.1, so neither taking the last
// entry nor ignoring channels would give the expected results. Four of the six entries survive
// parsing; the empty version and the bare string do not.
const char* const feedJson = R"([
  {"version": "1.0", "notes": "https://example.org/1.0"},
  {"version": "1.1", "channel": "", "notes": "https://example.org/1.1"},
  {"version": "1.3", "channel": "beta", "notes": "https://example.org/1.3b"},
  {"version": "1.2.1", "notes": "file:///etc/passwd"},
  {"version": "", "notes": "https://example.org/empty"},
  "junk"
])";

class UpdaterTest : public ::testing::Test {
protected:
    std::shared_ptr<Updater> makeUpdater(std::string feed, std::string current = "1.0") {
        platform::UpdaterOptions options;
        options.feedURL = std::move(feed);
        options.currentVersion = std::move(current);
        options.settings = &settings;
        // No background queue is given, so Updater::create makes its own serial queue. Requests
        // therefore run off the test's thread, and only their results come back through `main`.
        options.mainQueue = main;
        options.now = [this] { return now; };
        return Updater::create(std::move(options), channels, driver);
    }
    /// Pumps the main queue until the driver has heard `count` events.
    void waitForEvents(std::size_t count) {
        // On a timeout ASSERT_TRUE leaves only this helper; the calling test carries on with its
        // next line.
        ASSERT_TRUE(main->runUntil([&] { return driver->events.size() >= count; }, 60s)) << "no answer from the check";
    }

    // Must stay above `settings`, whose initialiser uses home.path(): members are built in the
    // order of declaration.
    testsupport::TemporaryDirectory home;
    platform::UserDefaults settings{home.path() / "settings.json"};
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    // The updater keeps only a weak pointer to its delegate, so the fixture has to own it for the
    // length of the test.
    std::shared_ptr<Channels> channels = std::make_shared<Channels>();
    std::shared_ptr<Driver> driver = std::make_shared<Driver>();
    testsupport::HttpTestServer server;
    // The wall clock, in seconds, that the updater reads through options.now. It is separate from
    // the timer clock moved by main->advanceClock, and a test that lets a day pass may have to
    // move both.
    double now = 1'800'000'000;
};

TEST_F(UpdaterTest, VersionsFeedsAndChannels) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Missing parts count as zero, and parts compare as numbers: "1.10" is above "1.9" although it
    // would sort below it as text.
    for (const auto& c : std::vector<Case>{{"1.2", "1.2.0", 0}, {"1.10", "1.9", 1}, {"2", "10", -1}, {"1.0.1", "1.0", 1}})
        EXPECT_EQ(Updater::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;

    const auto releases = Updater::parseFeed(feedJson);
    ASSERT_EQ(releases.size(), 4u) << "entries without a version are skipped";
    // Feed order is kept, so index 3 is the entry with the file address. The release itself stays
    // and only its link is emptied.
    EXPECT_EQ(releases[3], (UpdateRelease{"1.2.1", "", ""})) << "only web addresses are links";
    EXPECT_EQ(Updater::newestAllowed(releases, "1.0", {}), (UpdateRelease{"1.2.1", "", ""}));
    EXPECT_EQ(Updater::newestAllowed(releases, "1.0", {"beta"}), (UpdateRelease{"1.3", "beta", "https://example.org/1.3b"}));
    // The running version is not an update to itself, even with its channel allowed.
    EXPECT_EQ(Updater::newestAllowed(releases, "1.3", {"beta"}), std::nullopt);
    // "{}" parses as JSON but is not a list, while the other two fail in the parser; both ways
    // must end in the same error type.
    for (const char* bad : {"{}", "not json", "[1"}) EXPECT_THROW(Updater::parseFeed(bad), platform::UpdateError) << bad;

    // Plain http is accepted for loopback hosts, which is also what lets the other tests use their
    // local server.
    for (const char* good : {"https://updates.example.org/feed.json", "http://127.0.0.1:8080/feed", "http://[::1]/feed"})
        EXPECT_TRUE(Updater::isAllowedFeedURL(good)) << good;
    for (const char* bad : {"http://updates.example.org/feed.json", "ftp://example.org/feed", "file:///tmp/feed", ""})
        EXPECT_FALSE(Updater::isAllowedFeedURL(bad)) << bad;
}

TEST_F(UpdaterTest, AUserCheckSendsTheHeaderOnlyWhenSetAndOffersBetaOnlyWhenOptedIn) {
    server.setFile("/feed.json", feedJson);
    const auto updater = makeUpdater(server.url("/feed.json"));
    // Without start() the check below would send no request and report a failure instead.
    // Automatic checks are off here, so starting schedules nothing.
    updater->start();
    updater->checkForUpdates();
    waitForEvents(1);
    // The two spaces surround the empty notes link of 1.2.1.
    EXPECT_EQ(driver->events.back(), "found 1.2.1  over 1.0");
    ASSERT_EQ(server.requestCount("/feed.json"), 1u);
    EXPECT_EQ(server.requestsFor("/feed.json")[0].header("X-Vellacord-Channel"), std::nullopt) << "no empty header";

    updater->setHTTPHeaders({{"X-Vellacord-Channel", "build-7f3a"}});
    // The updater is not told of this change; it finds out by asking the delegate in the next
    // check.
    channels->channels = {"beta"};
    updater->checkForUpdates();
    waitForEvents(2);
    EXPECT_EQ(driver->events.back(), "found 1.3 https://example.org/1.3b over 1.0");
    EXPECT_EQ(server.requestsFor("/feed.json").back().header("X-Vellacord-Channel"), "build-7f3a");
    EXPECT_EQ(channels->questions, 2) << "the channels are asked before every check";
    // The time is stored before the driver is told, so it is already there once the second event
    // has arrived.
    EXPECT_DOUBLE_EQ(settings.doubleForKey(Updater::lastCheckKey), now);

    // Beta is still allowed, so 1.3 is visible but no newer than the running version. The driver
    // is shared, hence the third event.
    const auto current = makeUpdater(server.url("/feed.json"), "1.3");
    current->start();
    current->checkForUpdates();
    waitForEvents(3);
    EXPECT_EQ(driver->events.back(), "up to date 1.3");
}

TEST_F(UpdaterTest, FailuresAreToldToTheUserAndLoggedWithoutTheToken) {
    testsupport::CapturedLog log;
    server.addFault("/feed.json", testsupport::HttpFault::errorStatus(503));
    server.setFile("/broken.json", "<html>");
    // The target is plain http on a host that is not loopback, so the redirect is refused and the
    // 302 itself becomes the answer.
    server.addFault("/moved.json", testsupport::HttpFault::redirect(302, "http://example.org/feed.json"));
    for (const char* path : {"/feed.json", "/broken.json", "/moved.json"}) {
        const auto updater = makeUpdater(server.url(path));
        updater->setHTTPHeaders({{"X-Vellacord-Channel", "secret-ish-token"}});
        updater->start();
        const auto before = driver->events.size();
        updater->checkForUpdates();
        waitForEvents(before + 1);
        EXPECT_TRUE(driver->events.back().starts_with("failed: ")) << path << ": " << driver->events.back();
    }
    EXPECT_EQ(driver->events[0], "failed: Could not check for updates: the feed answered with status 503.");
    EXPECT_EQ(driver->events[1], "failed: The update feed could not be read: it is not JSON.");
    EXPECT_EQ(driver->events[2], "failed: Could not check for updates: the feed answered with status 302.")
        << "a redirect away from https is not followed";
    // Without this line the loop below would also pass on an empty log.
    EXPECT_FALSE(log.messages().empty());
    for (const auto& message : log.messages()) EXPECT_EQ(message.find("secret-ish-token"), std::string::npos);

    const auto insecure = makeUpdater("http://updates.example.org/feed.json");
    // start() throws before it marks the updater as started. The check that follows therefore
    // answers directly, without a queue, and needs no waiting.
    EXPECT_THROW(insecure->start(), platform::UpdateError);
    insecure->checkForUpdates();
    EXPECT_EQ(driver->events.back(), "failed: The update feed address must use https: http://updates.example.org/feed.json");
}

TEST_F(UpdaterTest, AutomaticChecksRunDailyQuietlyAndAResetReschedules) {
    server.setFile("/feed.json", R"([{"version": "1.0"}])");
    const auto updater = makeUpdater(server.url("/feed.json"));
    EXPECT_FALSE(updater->automaticallyChecksForUpdates()) << "off until the user turns it on";
    updater->start();
    EXPECT_FALSE(updater->hasScheduledCheck());

    // With the last check an hour ago, 23 hours of the day remain: 22 hours must not fire the
    // timer, and a further hour and a second must.
    settings.setDouble(Updater::lastCheckKey, now - 3600);
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(settings.boolForKey(Updater::automaticChecksKey)) << "kept in the settings";
    ASSERT_TRUE(updater->hasScheduledCheck());
    main->advanceClock(std::chrono::hours(22));
    main->runPending();
    EXPECT_EQ(server.requestCount("/feed.json"), 0u) << "a day after the last check, not before";
    main->advanceClock(std::chrono::hours(1) + 1s);
    main->runPending();
    ASSERT_TRUE(server.waitForRequests("/feed.json", 1, 60s));
    // Scheduling is the last step of finishing a check, after any call to the driver, so the empty
    // event list below is conclusive.
    ASSERT_TRUE(main->runUntil([&] { return updater->hasScheduledCheck(); }, 60s)) << "the next day is scheduled";
    EXPECT_TRUE(driver->events.empty()) << "an automatic check without news stays silent";

    updater->resetUpdateCycleAfterShortDelay();
    // The reset cancels the waiting check at once; a new one appears only after the delay has run.
    EXPECT_FALSE(updater->hasScheduledCheck());
    main->advanceClock(Updater::resetDelay);
    main->runPending();
    EXPECT_TRUE(updater->hasScheduledCheck());

    server.setFile("/feed.json", R"([{"version": "1.1", "notes": "https://example.org/1.1"}])");
    // `now` has not moved since the last check, so the rescheduled wait was a full day, which the
    // 24-hour advance uses up. Adding 86400 seconds keeps the wall clock in step.
    now += 86400;
    main->advanceClock(std::chrono::hours(24));
    main->runPending();
    // Unlike the silent check above, this automatic one has news, and that is shown without the
    // user asking.
    waitForEvents(1);
    EXPECT_EQ(driver->events.back(), "found 1.1 https://example.org/1.1 over 1.0");

    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater->hasScheduledCheck());
}

} // namespace
