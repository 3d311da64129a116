// The folder watcher and the watched folder on real temporary folders, ticked by a hand-driven
// clock instead of a real timer; reports arrive on a main queue the test pumps.

#include "VellacordCore/Transcription/WatchedFolder/FolderWatcher.hpp"
#include "VellacordCore/Transcription/WatchedFolder/WatchedFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"
#include "VellacordCore/Transcription/WatchedFolder/WatchFolderService.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;
using vellacord::FolderWatcher;
using vellacord::WatchedFileBacklog;
using vellacord::WatchFolderSession;
using vellacord::WatchFolderSettings;
using Files = std::vector<fs::path>;

/// Stands in for the watcher's repeating timer: the test fires ticks itself.
class ManualClock {
public:
    // The returned factory captures `this`, so the clock must outlive every timer made from it.
    // Each call replaces the stored handler and the live timer, so only the newest timer can fire.
    vellacord::WatcherTimerFactory factory() {
        return [this](const platform::SerialQueue& queue, std::chrono::nanoseconds interval,
                      std::function<void()> handler) -> std::unique_ptr<vellacord::WatcherTimer> {
            // Lets a test tell a second start that did nothing from a restart that made a new
            // timer.
            ++timersMade;
            EXPECT_EQ(queue.label(), "vellacord.folderwatcher");
            lastInterval = interval;
            auto timer = std::make_unique<Timer>(this);
            // The handler stays here after its timer is cancelled; `active_` alone decides whether
            // a tick calls it.
            handler_ = std::move(handler);
            active_ = timer.get();
            return timer;
        };
    }
    /// One interval passes: the live timer, if any, fires once.
    void tick() {
        // The handler is called on the test's own thread, so no real time has to pass.
        if (active_) handler_();
    }
    bool hasLiveTimer() const { return active_ != nullptr; }

    int timersMade = 0;
    std::chrono::nanoseconds lastInterval{0};

private:
    struct Timer : vellacord::WatcherTimer {
        explicit Timer(ManualClock* clock) : clock(clock) {}
        ~Timer() override { cancel(); }
        void cancel() override {
            // Only the live timer may clear the pointer. On a restart, an old timer destroyed
            // after the new one was made would otherwise silence the new one. Forgetting the clock
            // afterwards makes a second cancel, such as the destructor's, do nothing.
            if (clock && clock->active_ == this) clock->active_ = nullptr;
            clock = nullptr;
        }
        ManualClock* clock;
    };
    std::function<void()> handler_;
    // Not owned: the timer belongs to whoever asked the factory for it, and `cancel` clears this
    // pointer before the timer is gone.
    Timer* active_ = nullptr;
};

// Replaces the whole file. Only the size matters to the tests, and the stream closes on return, so
// the new size is visible to the next scan.
void writeBytes(const fs::path& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(size, 'x');
}

class FolderWatcherTest : public ::testing::Test {
protected:
    // `interval` is in seconds. The callback stores each report as one entry, so a test can tell
    // files that arrived together from files that arrived one after another.
    std::unique_ptr<FolderWatcher> makeWatcher(bool reportExisting, double interval = 5) {
        return std::make_unique<FolderWatcher>(folder.path(), interval, reportExisting, main,
                                               [this](const Files& files) { reports.push_back(files); },
                                               clock.factory());
    }
    /// Fires one tick and delivers what it found.
    void tick() {
        // The two steps are separate: the first scans and posts a report, the second delivers it.
        clock.tick();
        main->runPending();
    }
    fs::path at(const std::string& name) const { return folder.path() / name; }

    // The watchers refer to these members, but each one is a local of its test and so is destroyed
    // before them.
    testsupport::TemporaryDirectory folder;
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    ManualClock clock;
    std::vector<Files> reports;
};

TEST_F(FolderWatcherTest, ReportsANewFileOnceAfterItStopsGrowingAndNeverTheOnesAlreadyThere) {
    // Present before `start`, so it belongs to the baseline and must never be reported.
    writeBytes(at("before.mp3"), 10);
    auto watcher = makeWatcher(false);
    watcher->start();
    EXPECT_TRUE(watcher->isRunning());
    EXPECT_EQ(clock.lastInterval, std::chrono::seconds(5));

    // The ticks see 100, 250, 900 and 900 bytes. Only the fourth matches the size before it, so
    // only then is the file complete.
    writeBytes(at("talk.wav"), 100);
    tick(); // first seen: its size is noted
    writeBytes(at("talk.wav"), 250);
    tick(); // still growing
    writeBytes(at("talk.wav"), 900);
    tick();
    EXPECT_TRUE(reports.empty());
    tick(); // unchanged since the previous tick: complete
    ASSERT_EQ(reports, (std::vector<Files>{{at("talk.wav")}}));
    tick();
    tick();
    EXPECT_EQ(reports.size(), 1u) << "reported once while it stays";

    // Deleted, away for a tick, copied in again: reported again.
    fs::remove(at("talk.wav"));
    // This tick sees the folder without the file and makes the watcher forget it. The two ticks
    // after the copy then note the size and find it unchanged.
    tick();
    writeBytes(at("talk.wav"), 900);
    tick();
    tick();
    EXPECT_EQ(reports, (std::vector<Files>{{at("talk.wav")}, {at("talk.wav")}}));
}

TEST_F(FolderWatcherTest, FilesCompletedInOneTickArriveTogetherSortedByNameAndOthersAreIgnored) {
    auto watcher = makeWatcher(false);
    watcher->start();
    writeBytes(at("b.m4a"), 5);
    writeBytes(at("A.MP3"), 0); // upper-case extension, and an empty file is a size like any other
    writeBytes(at("c.MoV"), 7);
    // Each name fails for its own reason: a leading dot, the "~$" prefix, a type that is not
    // media, a last extension of an unfinished download, or no extension at all.
    for (const char* ignored : {".hidden.mp3", "~$owner.wav", "notes.txt", "talk.mp3.download", "mp3", "talk.wav.part"})
        writeBytes(at(ignored), 3);
    fs::create_directory(at("folder.mp3"));
    // Neither the folder with a media name nor the file inside it counts, since the scan does not
    // descend.
    writeBytes(at("folder.mp3/inside.mp3"), 3);
    // A link is skipped even though it leads to a file that is reported under its own name.
    fs::create_symlink(at("b.m4a"), at("link.mp3"));
    tick();
    tick();
    EXPECT_EQ(reports, (std::vector<Files>{{at("A.MP3"), at("b.m4a"), at("c.MoV")}}));
}

// Checks two lists of extensions against each other: the one the watcher accepts and the one for
// which `redactedSource` keeps the extension. An extension added to only one of them fails here.
TEST_F(FolderWatcherTest, TheWatcherTakesExactlyTheFilesWhoseRedactedCopyKeepsItsExtension) {
    struct Case {
        std::string extension;
        bool media;
    };
    std::vector<Case> cases;
    for (const char* media : {"m4a", "mp3", "wav", "aif", "aiff", "aifc", "caf", "aac", "flac", "ogg", "opus",
                              "mp4", "m4v", "mov", "webm", "mkv", "3gp"})
        cases.push_back({media, true});
    // Some of these are near misses of listed ones, such as "aif2" and "3g", so a match on part of
    // the extension would show.
    for (const char* other : {"m4b", "aif2", "mpeg", "txt", "json", "3g"}) cases.push_back({other, false});

    Files expected;
    for (const auto& c : cases) {
        std::string upper = c.extension;
        // The cast to unsigned char is needed because `toupper` is undefined for negative values
        // other than EOF.
        for (char& character : upper) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        const std::string name = "take." + upper;
        writeBytes(at(name), 4);
        if (c.media) expected.push_back(at(name));
        // The extension is kept as written: "take.MP3" gives "Redacted transcript.MP3", while
        // "take.TXT" gives just "Redacted transcript".
        EXPECT_EQ(vellacord::Transcript::redactedSource(name),
                  c.media ? "Redacted transcript." + upper : std::string("Redacted transcript"))
            << name;
    }
    // A scan returns its files sorted, whereas the table above is not in that order.
    std::sort(expected.begin(), expected.end());
    auto watcher = makeWatcher(true);
    // The first scan only notes the sizes; the second finds them unchanged and returns the files.
    watcher->scan();
    EXPECT_EQ(watcher->scan(), expected);
}

TEST_F(FolderWatcherTest, ExistingFilesAreReportedAtTheSecondTickWhenAskedFor) {
    writeBytes(at("old.flac"), 10);
    auto watcher = makeWatcher(true);
    watcher->start();
    // Asking for existing files skips the baseline but not the size check, so one tick is still
    // not enough.
    tick();
    EXPECT_TRUE(reports.empty());
    tick();
    EXPECT_EQ(reports, (std::vector<Files>{{at("old.flac")}}));
}

TEST_F(FolderWatcherTest, StartingTwiceMakesOneTimerAndARestartMakesANewBaseline) {
    // An interval of zero is raised to 0.01 seconds, which the clock sees as 10 milliseconds.
    auto watcher = makeWatcher(false, 0);
    EXPECT_EQ(watcher->interval(), 0.01);
    EXPECT_FALSE(watcher->isRunning());
    watcher->start();
    watcher->start();
    EXPECT_EQ(clock.timersMade, 1);
    EXPECT_EQ(clock.lastInterval, std::chrono::milliseconds(10));

    // Seen by one tick only, so it is still unconfirmed when the watcher stops. The restart counts
    // it as already there, and it is never reported.
    writeBytes(at("pending.ogg"), 4);
    tick(); // noted, not yet reported
    watcher->stop();
    EXPECT_FALSE(watcher->isRunning());
    EXPECT_FALSE(clock.hasLiveTimer());
    watcher->start();
    EXPECT_EQ(clock.timersMade, 2);
    writeBytes(at("fresh.opus"), 4);
    tick();
    tick();
    EXPECT_EQ(reports, (std::vector<Files>{{at("fresh.opus")}})) << "present at the restart: part of the baseline";

    watcher.reset();
    EXPECT_FALSE(clock.hasLiveTimer()) << "destroying the watcher cancels its timer";
}

TEST_F(FolderWatcherTest, HandScansFollowTheSameRulesAndAVanishedFolderForgetsWhatItReported) {
    writeBytes(at("kept.aiff"), 8);
    auto watcher = makeWatcher(true);
    // Scans by hand need no `start`. The first notes the size, the second returns the file, and
    // the third is empty because it was already returned.
    EXPECT_TRUE(watcher->scan().empty());
    EXPECT_EQ(watcher->scan(), Files{at("kept.aiff")});
    EXPECT_TRUE(watcher->scan().empty());

    // The folder goes away for a tick (an unreadable folder lists as empty) and comes back.
    const fs::path aside = folder.path().string() + "-aside";
    fs::rename(folder.path(), aside);
    EXPECT_TRUE(watcher->scan().empty());
    fs::rename(aside, folder.path());
    // The empty listing also dropped the noted size, so the returned file needs two scans again.
    EXPECT_TRUE(watcher->scan().empty());
    EXPECT_EQ(watcher->scan(), Files{at("kept.aiff")});

    watcher->baseline();
    EXPECT_TRUE(watcher->scan().empty());
    EXPECT_EQ(watcher->scan(), Files{at("kept.aiff")}) << "a baseline with existing files reported starts afresh";
    EXPECT_TRUE(reports.empty()) << "hand scans deliver nothing";
}

// MARK: - Watched folder

class WatchFolderSettingsTest : public ::testing::Test {
protected:
    // The store lives in this folder and the settings are built on the store, so the three members
    // must stay in this order.
    testsupport::TemporaryDirectory home;
    platform::UserDefaults defaults{home.path() / "settings.json"};
    WatchFolderSettings settings{defaults};
};

TEST_F(WatchFolderSettingsTest, WatchesOnlyWhenEnabledWithAnAbsolutePath) {
    struct Case {
        std::optional<bool> enabled;
        std::optional<std::string> path;
        bool shouldWatch;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "/srv/in", false},
        {true, std::nullopt, false},
        {true, "relative/in", false},
        {true, "", false},
        {false, "/srv/in", false},
        {true, "/srv/in", true},
    };
    for (const auto& c : cases) {
        // The cases share one store, so both keys are cleared first; a value left by the previous
        // case would otherwise stand in for an absent one.
        defaults.removeObject(WatchFolderSettings::enabledKey);
        defaults.removeObject(WatchFolderSettings::pathKey);
        if (c.enabled) settings.setEnabled(*c.enabled);
        // Written straight to the store, since this puts a relative or empty text there exactly as
        // the case gives it.
        if (c.path) defaults.set(WatchFolderSettings::pathKey, *c.path);
        EXPECT_EQ(settings.shouldWatch(), c.shouldWatch) << c.path.value_or("(none)");
        // A stored path that is not absolute reads back as no path, whether or not watching is
        // enabled.
        EXPECT_EQ(settings.path().has_value(), c.path && c.path->starts_with("/"));
    }
    EXPECT_FALSE(WatchFolderSettings(defaults).outputPath().has_value());
}

TEST_F(WatchFolderSettingsTest, ChoosingStoresThePathAndABookmarkAndClearingKeepsTheSwitch) {
    const fs::path chosen = home.path() / "Inbox";
    fs::create_directory(chosen);
    settings.setEnabled(true);
    settings.choose(chosen);
    settings.chooseOutput(home.path());
    EXPECT_EQ(settings.path(), chosen.string());
    ASSERT_TRUE(settings.bookmark().has_value());
    // The bookmark is checked by what it resolves to, not by its bytes.
    EXPECT_EQ(vellacord::FolderBookmarks::resolve(*settings.bookmark())->url, chosen);
    EXPECT_EQ(settings.outputPath(), home.path().string());
    EXPECT_TRUE(settings.outputBookmark().has_value());

    // A folder no bookmark can be made for: the path is stored and the old bookmark removed.
    settings.choose(home.path() / "missing");
    EXPECT_EQ(settings.path(), (home.path() / "missing").string());
    // A kept bookmark would still lead to Inbox while the path names another folder, and opening a
    // session prefers a bookmark that resolves.
    EXPECT_FALSE(settings.bookmark().has_value());

    settings.clearFolder();
    EXPECT_FALSE(settings.path().has_value());
    EXPECT_TRUE(settings.isEnabled());
    // The switch is still on, but without a path there is nothing to watch.
    EXPECT_FALSE(settings.shouldWatch());
    settings.clearOutput();
    EXPECT_FALSE(settings.outputPath().has_value());
    EXPECT_FALSE(settings.outputBookmark().has_value());

    // What a new store on the same file reads back.
    platform::UserDefaults reread(home.path() / "settings.json");
    // The key names are spelled out instead of taken from the constants, so renaming a constant's
    // value, which would orphan saved settings, fails here.
    EXPECT_TRUE(reread.boolForKey("watchFolderEnabled"));
    EXPECT_FALSE(reread.stringForKey("watchFolderPath").has_value());
}

TEST(WatchedFileBacklogTest, KeepsFirstArrivalsInOrderAndDropsFilesDeletedMeanwhile) {
    testsupport::TemporaryDirectory folder;
    const auto a = folder.write("a.wav", "a");
    const auto b = folder.write("b.wav", "b");
    const auto c = folder.write("c.wav", "c");
    WatchedFileBacklog backlog;
    EXPECT_TRUE(backlog.isEmpty());
    // The two calls bring b, a, b and then c, a. Repeats are dropped within a call and across
    // calls, leaving b, a, c.
    backlog.add({b, a, b});
    backlog.add({c, a});
    EXPECT_EQ(backlog.count(), 3u);
    fs::remove(a);
    // Existence is checked when the files are taken: a is gone by now, and the others keep their
    // order.
    EXPECT_EQ(backlog.take(), (Files{b, c}));
    EXPECT_TRUE(backlog.isEmpty());

    backlog.add({a});
    EXPECT_TRUE(backlog.take().empty()) << "every file deleted";
    // An emptied backlog equals a new one, so nothing of the earlier files is remembered.
    EXPECT_EQ(backlog, WatchedFileBacklog());
    backlog.add({b});
    backlog.clear();
    EXPECT_TRUE(backlog.take().empty());
}

TEST(WatchFolderSessionTest, OpensOnlyAFolderAndWatchesForNewFilesUntilReleased) {
    testsupport::TemporaryDirectory root;
    const fs::path inbox = root.path() / "Inbox";
    fs::create_directory(inbox);
    const auto file = root.write("file.wav", "x");
    auto main = std::make_shared<platform::ManualMainQueue>();
    ManualClock clock;
    std::vector<Files> reports;
    const auto open = [&](const std::string& path, std::optional<vellacord::FolderBookmarks::Data> bookmark) {
        return WatchFolderSession::open(path, bookmark, WatchFolderSession::defaultInterval, main,
                                        [&](const Files& files) { reports.push_back(files); }, clock.factory());
    };
    // A regular file, a missing folder and a relative path each give no session.
    EXPECT_EQ(open(file.string(), std::nullopt), nullptr);
    EXPECT_EQ(open((root.path() / "missing").string(), std::nullopt), nullptr);
    EXPECT_EQ(open("Inbox", std::nullopt), nullptr);

    // A bookmark that resolves leads to its folder; one that does not falls back to the path.
    const fs::path elsewhere = root.path() / "Elsewhere";
    fs::create_directory(elsewhere);
    // The bookmark wins over the path: the path says Inbox, yet the session opens Elsewhere.
    EXPECT_EQ(open(inbox.string(), vellacord::FolderBookmarks::make(elsewhere))->folder(), elsewhere);
    const std::string gone = "/no/such/folder";
    // These bytes lead to no existing folder, so the session opens the path it was given.
    EXPECT_EQ(open(inbox.string(), vellacord::FolderBookmarks::Data(gone.begin(), gone.end()))->folder(), inbox);

    writeBytes(inbox / "already.m4a", 3);
    auto session = open(inbox.string(), std::nullopt);
    ASSERT_NE(session, nullptr);
    // Opening only prepares the session. The baseline is taken by `start`, and already.m4a is in
    // the folder by then.
    EXPECT_FALSE(session->isRunning());
    session->start();
    EXPECT_EQ(clock.lastInterval, std::chrono::seconds(5));
    writeBytes(inbox / "new.m4a", 3);
    // One tick notes the size of new.m4a, the next finds it unchanged; the report then waits for
    // the main queue.
    clock.tick();
    clock.tick();
    main->runPending();
    EXPECT_EQ(reports, (std::vector<Files>{{inbox / "new.m4a"}}));
    session.reset();
    EXPECT_FALSE(clock.hasLiveTimer());
}

// ----- The watched-folder service -----

class WatchFolderServiceTest : public ::testing::Test {
protected:
    // Puts hooks in place of the application: whether it is busy, what it was told and what the
    // picker returns. The hooks read the fixture's members at each call, so a test can change
    // `processing` or `picked` after the service exists.
    WatchFolderServiceTest() {
        fs::create_directory(inbox);
        vellacord::WatchFolderService::Seams seams;
        seams.isProcessing = [this] { return processing; };
        seams.noteWatchedSources = [this](const Files& files) { noted.push_back(files); };
        seams.enqueue = [this](const Files& files) { queued.push_back(files); };
        // An empty `picked` plays the part of a cancelled picker.
        seams.chooseFolder = [this](const std::string& prompt) {
            prompts.push_back(prompt);
            return picked;
        };
        seams.timerFactory = clock.factory();
        service = vellacord::WatchFolderService::make(defaults, seams, main);
    }
    void tick() {
        clock.tick();
        main->runPending();
    }
    // Moves the main queue's clock, which drives the service's retries. The watcher's scans follow
    // `clock` instead, so waiting here never scans the folder.
    void wait(std::chrono::seconds seconds) {
        main->advanceClock(seconds);
        main->runPending();
    }
    // Here the folder comes first and the switch second; the first test does it the other way
    // round, and both orders start the watch.
    void startWatching() {
        picked = inbox;
        service->chooseFolder();
        service->setEnabled(true);
    }

    testsupport::TemporaryDirectory home;
    const fs::path inbox = home.path() / "Inbox";
    platform::UserDefaults defaults{home.path() / "settings.json"};
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    ManualClock clock;
    bool processing = false;
    std::optional<fs::path> picked;
    std::vector<std::string> prompts;
    std::vector<Files> noted;
    std::vector<Files> queued;
    // Declared last and so released first, while the members its hooks and timer refer to still
    // exist.
    std::shared_ptr<vellacord::WatchFolderService> service;
};

TEST_F(WatchFolderServiceTest, QueuesOnlyFilesThatFinishedCopyingNeverTheOnesAlreadyThereNeverTwice) {
    EXPECT_FALSE(service->isEnabled());
    EXPECT_FALSE(service->path());
    service->setEnabled(true);
    EXPECT_FALSE(service->isWatching()) << "no folder chosen";

    picked = std::nullopt;
    service->chooseFolder();
    EXPECT_EQ(prompts, (std::vector<std::string>{"Watch"}));
    EXPECT_FALSE(service->path()) << "a cancelled picker changes nothing";

    // Written before the folder is chosen. The switch is already on, so choosing starts the watch
    // at once and makes this file part of the baseline.
    writeBytes(inbox / "already.m4a", 10);
    picked = inbox;
    service->chooseFolder();
    EXPECT_EQ(service->path(), inbox.string());
    ASSERT_TRUE(service->isWatching());
    EXPECT_EQ(clock.lastInterval, std::chrono::seconds(5));

    writeBytes(inbox / "talk.wav", 100);
    tick();
    writeBytes(inbox / "talk.wav", 400); // still copying
    tick();
    EXPECT_TRUE(queued.empty());
    tick(); // the same size twice: finished
    EXPECT_EQ(queued, (std::vector<Files>{{inbox / "talk.wav"}}));
    EXPECT_EQ(noted, queued) << "marked as watched sources before they are queued";
    tick();
    tick();
    EXPECT_EQ(queued.size(), 1u) << "never twice, never the file that was already there";
}

TEST_F(WatchFolderServiceTest, FilesWaitWhileTheControllerIsBusyAndARetryEveryFiveSecondsQueuesThem) {
    startWatching();
    processing = true;
    writeBytes(inbox / "a.m4a", 5);
    tick();
    // The file is complete at this tick, but the busy application makes it go to the backlog
    // instead of the queue.
    tick();
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(service->backlog().count(), 1u);
    EXPECT_TRUE(service->isRetrying());
    // The retry at 5 seconds finds the application busy and sets another. Nothing happens at 9
    // seconds, although it is free by then, and the retry at 10 seconds queues the file.
    wait(std::chrono::seconds(5));
    EXPECT_TRUE(queued.empty()) << "still busy";
    processing = false;
    wait(std::chrono::seconds(4));
    EXPECT_TRUE(queued.empty()) << "the next retry, not sooner";
    wait(std::chrono::seconds(1));
    EXPECT_EQ(queued, (std::vector<Files>{{inbox / "a.m4a"}}));
    EXPECT_FALSE(service->isRetrying());
    EXPECT_EQ(main->delayedCount(), 0u) << "the retry ends with the backlog";

    // Stopping drops what waits, and a report of the ended watch changes nothing.
    processing = true;
    writeBytes(inbox / "b.m4a", 5);
    tick();
    clock.tick();
    clock.tick(); // b is complete; its report waits on the main queue
    service->setEnabled(false);
    EXPECT_FALSE(service->isWatching());
    // The report was posted before the switch went off and is delivered only now. It must not
    // refill the backlog of a watch that has ended.
    main->runPending();
    EXPECT_TRUE(service->backlog().isEmpty());
    EXPECT_FALSE(service->isRetrying());

    // Enabling again takes a new baseline that includes b.m4a, so the backlog below holds c.m4a
    // alone.
    service->setEnabled(true);
    processing = true;
    writeBytes(inbox / "c.m4a", 5);
    tick();
    tick();
    EXPECT_EQ(service->backlog().count(), 1u);
    service->clearFolder();
    EXPECT_FALSE(service->isWatching());
    EXPECT_TRUE(service->isEnabled()) << "the switch keeps its value";
    EXPECT_TRUE(service->backlog().isEmpty());
    // Only a.m4a was ever queued; b.m4a and c.m4a were dropped with their watches.
    EXPECT_EQ(queued.size(), 1u);
}

TEST_F(WatchFolderServiceTest, MarkdownExportsGoToTheOutputFolderUnderNamesThatNeverReplace) {
    testsupport::ScopedEnvironment environment;
    // The file names carry the local time, so the zone is fixed to make "0930" hold on every
    // machine.
    environment.set("TZ", "UTC");
    vellacord::Transcript transcript;
    transcript.words = {{0, 0.5, "Hello"}};
    transcript.segments = {{0, 0.5, "Hello"}};
    const vellacord::ReviewDocument document(transcript);
    const auto finished = platform::Date::fromUnixSeconds(1794648600); // 2026-11-14 09:30 UTC
    const fs::path out = home.path() / "Exports";

    testsupport::CapturedLog log;
    // No output folder is chosen yet. The export does nothing, and the empty log checked further
    // down shows that it does not count as a failure.
    service->exportMarkdown(document, inbox / "Interview.m4a", finished);
    EXPECT_FALSE(fs::exists(out));

    // The folder does not exist yet; the first export has to create it.
    picked = out;
    service->chooseOutputFolder();
    EXPECT_EQ(prompts.back(), "Export here");
    EXPECT_EQ(service->outputPath(), out.string());
    service->exportMarkdown(document, inbox / "Interview.m4a", finished);
    // The same minute and the same source give the same name, so this one gets " 2" and the first
    // file stays.
    service->exportMarkdown(document, inbox / "Interview.m4a", finished);
    // The colon in the source's name becomes a hyphen in the exported name.
    service->exportMarkdown(document, inbox / "Team: week 1.m4a", finished);
    EXPECT_TRUE(fs::exists(out / "2026-11-14 0930 Interview.md"));
    EXPECT_TRUE(fs::exists(out / "2026-11-14 0930 Interview 2.md"));
    EXPECT_TRUE(fs::exists(out / "2026-11-14 0930 Team- week 1.md"));
    EXPECT_TRUE(log.messages().empty());

    fs::remove_all(out);
    // With a regular file in this place the folder cannot be created. The failure must end as one
    // log message and not as an exception.
    writeBytes(out, 1); // a file where the folder should be
    service->exportMarkdown(document, inbox / "Interview.m4a", finished);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].starts_with("Vellacord: watch-folder Markdown export failed: ")) << log.messages()[0];

    service->clearOutput();
    EXPECT_FALSE(service->outputPath());
    // Removes the blocking file, so that anything found at this path below could only come from
    // the export.
    fs::remove(out);
    service->exportMarkdown(document, inbox / "Interview.m4a", finished);
    EXPECT_FALSE(fs::exists(out)) << "nothing is exported without an output folder";
}

} // namespace
