// The services behind the Settings window: the model list with downloads (a scripted download
// and a real one from a loopback hub) and deletions, the disk-space clean-ups on temporary
// folders, and the update service over build values and a loopback feed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "ModelFolderTestSupport.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/Parakeet/ParakeetTestModels.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Settings/ModelManager.hpp"
#include "VellacordCore/Settings/StorageManager.hpp"
#include "VellacordCore/Settings/UpdaterService.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Holds posted work until the test runs it, on the test's own thread.
struct HeldWork : platform::Executor {
    // Posted work stays here untouched, so a test can look at the state between a request and its
    // execution, or count what was posted.
    std::vector<std::function<void()>> tasks;
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void runAll() {
        // The list is taken out before anything runs, because a task may post more work and
        // growing a vector during iteration would invalidate the loop. Such new work waits for the
        // next runAll.
        auto now = std::move(tasks);
        tasks.clear();
        for (auto& task : now) task();
    }
};

/// A private home and model folder, and a main queue the test pumps.
class SettingsServices : public testing::ModelFolders {
protected:
    // Shared by the managers and services under test. What they report through it arrives only
    // when the test calls runPending or runUntil, on the test's own thread.
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
};

// ----- Model manager -----

TEST_F(SettingsServices, aScriptedDownloadShowsProgressFailsWithItsTitleAndCanBeStartedAgain) {
    // The download seam is played by a lambda and the background executor by HeldWork, so every
    // step happens on this thread in a fixed order: request, download, then the reports on the
    // main queue.
    std::vector<ModelID> started;
    std::promise<void> release;
    // A shared future can be waited on repeatedly, so the second download in this test passes the
    // same gate without blocking.
    std::shared_future<void> released = release.get_future().share();
    ModelManager::Seams seams;
    seams.download = [&](ModelID id, const ModelStore::Progress& progress) {
        started.push_back(id);
        progress(std::nullopt, "Downloading NVIDIA Parakeet, English\u2026");
        progress(0.5, "Downloading NVIDIA Parakeet, English\u2026");
        // A fraction lower than the previous one, sent on purpose to show that the row keeps the
        // higher value.
        progress(0.25, "Downloading NVIDIA Parakeet, English\u2026");
        released.wait();
        throw std::runtime_error("The network connection was lost.");
    };
    auto held = std::make_shared<HeldWork>();
    seams.background = held;
    const auto manager = ModelManager::make(seams, main);
    ASSERT_EQ(manager->rows().size(), ModelStore::catalog().size());
    for (std::size_t i = 0; i < manager->rows().size(); ++i) EXPECT_EQ(manager->rows()[i].info, ModelStore::catalog()[i]);
    EXPECT_TRUE(manager->row(ModelID::speakersStandard)->info.bundled);
    EXPECT_FALSE(manager->row(ModelID::parakeetV2)->installed);

    std::vector<std::optional<double>> shown;
    // Records the fraction at every notification, including those where nothing about the fraction
    // changed.
    manager->observers().add([&] { shown.push_back(manager->row(ModelID::parakeetV2)->progress); });
    manager->download(ModelID::parakeetV2);
    EXPECT_TRUE(manager->row(ModelID::parakeetV2)->working);
    EXPECT_EQ(manager->row(ModelID::parakeetV2)->message, "Starting\u2026");
    manager->download(ModelID::parakeetV2);
    EXPECT_EQ(held->tasks.size(), 1u) << "a working row starts nothing";

    // The gate must open before runAll: the download runs on this same thread, and waiting on an
    // unset promise here would hang the test.
    release.set_value();
    held->runAll();
    main->runPending(); // the three reports
    EXPECT_EQ(manager->row(ModelID::parakeetV2)->progress, std::nullopt) << "finished: progress cleared";
    // In order: the start, the report without a fraction, 0.5, the report of 0.25 still shown as
    // 0.5, and the end, which clears it. The refused second call to download adds no entry.
    EXPECT_EQ(shown, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, 0.5, 0.5, std::nullopt}))
        << "the fraction never goes back";
    const auto& row = *manager->row(ModelID::parakeetV2);
    EXPECT_FALSE(row.working);
    EXPECT_EQ(row.message, std::nullopt);
    // The message joins the model's title with the text of the exception the download threw.
    EXPECT_EQ(manager->error(), "Could not download NVIDIA Parakeet, English: The network connection was lost.");

    manager->download(ModelID::parakeetV2);
    EXPECT_EQ(manager->error(), std::nullopt) << "a new start clears the failure";
    main->runPending();
    // A refresh while it downloads keeps its state; the other rows come from the disk again.
    fs::create_directories(downloads.path() / "Halvenmoor/nemotron-3-diarization");
    manager->refresh();
    EXPECT_TRUE(manager->row(ModelID::parakeetV2)->working);
    EXPECT_EQ(manager->row(ModelID::parakeetV2)->message, "Starting\u2026");
    EXPECT_TRUE(manager->row(ModelID::nemotron3)->deletable) << "an unusable Nemotron 3 copy can go";
    // The second download has been held since it was requested, which is why the refresh above met
    // a working row. It now runs and fails the same way.
    held->runAll();
    main->runPending();
    EXPECT_EQ(started, (std::vector<ModelID>{ModelID::parakeetV2, ModelID::parakeetV2}));
}

// No download or background seam is set here, so the manager's own download runs against the local
// hub, and the test pumps the main queue until the row stops working.
TEST_F(SettingsServices, aRealDownloadFromTheHubInstallsAndDeletingUnloadsFirst) {
    testsupport::TemporaryDirectory scratch;
    halvenmoor::testing::FakeHub hub{"Dravenholt/parakeet-tdt-0.6b-v2-coreml"};
    for (const auto& [path, bytes] :
         parakeettest::repositoryFiles(halvenmoor::AsrModelVersion::v2, {{3, 5, 0.9f}}, {{5, "\u2581yes"}}, scratch.path()))
        hub.addFile(path, bytes);
    hub.publish();

    std::vector<std::string> steps;
    ModelManager::Seams seams;
    seams.unload = [&](ModelID id) {
        // Noting whether the files are still there at the moment of the call is what proves the
        // order: unloading after deletion would lose the "(files present)" part.
        steps.push_back("unload " + std::string(rawValue(id)) + (ModelStore::isInstalled(id) ? " (files present)" : ""));
    };
    const auto manager = ModelManager::make(seams, main);
    std::vector<double> fractions;
    manager->observers().add([&] {
        // Notifications without a fraction are skipped, since the row has none at the start and
        // after the end.
        if (const auto progress = manager->row(ModelID::parakeetV2)->progress) fractions.push_back(*progress);
    });
    manager->download(ModelID::parakeetV2);
    // The row is looked up again on each pass and the wait is capped at 120 seconds, so a stalled
    // download fails the test instead of hanging it.
    ASSERT_TRUE(main->runUntil([&] { return !manager->row(ModelID::parakeetV2)->working; }, 120s));
    EXPECT_EQ(manager->error(), std::nullopt);
    const auto& row = *manager->row(ModelID::parakeetV2);
    EXPECT_TRUE(row.installed);
    EXPECT_TRUE(row.deletable);
    EXPECT_GT(row.bytes, 0);
    ASSERT_FALSE(fractions.empty());
    // Equal neighbours pass, so a repeated fraction is fine; only a drop fails.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << "progress never goes back";
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    // Deletion finishes within the call: the row is read on the next lines without pumping the
    // main queue.
    manager->deleteModel(ModelID::parakeetV2);
    EXPECT_EQ(steps, (std::vector<std::string>{"unload parakeet-v2 (files present)"}));
    EXPECT_FALSE(manager->row(ModelID::parakeetV2)->installed);
    EXPECT_EQ(manager->error(), std::nullopt);

    // A bundled model is refused with an error that wraps the specific reason as its detail, and
    // the error replaces the empty state left by the successful deletion.
    manager->deleteModel(ModelID::speakersStandard);
    EXPECT_EQ(manager->error(), "Could not delete Standard speaker separation. Check that the file is not in use or "
                                "damaged, then try again. Detail: Standard speaker separation is part of the app and "
                                "cannot be deleted.");
}

// No network reads as no network, for every model a user can download, and a hub that answers
// but has no such model does not. The unreachable hub is a loopback port nobody listens on.
TEST_F(SettingsServices, aDownloadWithoutNetworkSaysSo) {
    std::string closed;
    {
        testsupport::HttpTestServer gone;
        // The server is used only to obtain a port that was free a moment ago. It goes away at the
        // end of the block, so connections to that port are then refused.
        closed = "http://127.0.0.1:" + std::to_string(gone.port());
    }
    testsupport::HttpTestServer empty; // answers 404 to everything
    struct Case {
        std::string hub;
        bool offline;
    };
    for (const Case& c : {Case{closed, true}, Case{empty.baseUrl(), false}}) {
        testsupport::ScopedEnvironment environment;
        // Both variables get the same address, so neither can lead a download to a different hub
        // than the case intends.
        environment.set("REGISTRY_URL", c.hub);
        environment.set("HF_ENDPOINT", c.hub);
        // A new manager for each hub, so no error or row state carries over from the offline case
        // to the one that answers.
        const auto manager = ModelManager::make({}, main);
        for (const ModelID id : {ModelID::whisperBaseEnglish, ModelID::parakeetV2, ModelID::nemotron3}) {
            SCOPED_TRACE(std::string(rawValue(id)) + " from " + c.hub);
            manager->download(id);
            ASSERT_TRUE(main->runUntil([&] { return !manager->row(id)->working; }, 300s));
            // Stops here if there is no error, because the lines below dereference it.
            ASSERT_TRUE(manager->error());
            const std::string prefix = "Could not download " + ModelStore::info(id).title + ": ";
            EXPECT_TRUE(manager->error()->starts_with(prefix)) << *manager->error();
            // Offline, the whole text must match. With a hub that answers 404 the exact wording is
            // left open; it only must not claim that the hub could not be reached.
            if (c.offline)
                EXPECT_EQ(*manager->error(), prefix + ModelManager::offlineDescription);
            else
                EXPECT_EQ(manager->error()->find("could not reach"), std::string::npos) << *manager->error();
            EXPECT_EQ(manager->errorModel(), id) << "the row that shows it";
        }
    }
}

// ----- Storage manager -----

class StorageServices : public SettingsServices {
protected:
    StorageServices() {
        locations.temp = root.path() / "tmp";
        locations.cacheFolders = {root.path() / "cache"};
        locations.models = root.path() / "Models";
        // The seams capture the fixture and read its members when called, so a test can change
        // dictating or locations after the manager was made and the manager sees the new value.
        seams.locations = [this] { return locations; };
        seams.unloadAll = [this] { steps.push_back("unload all"); };
        seams.modelsChanged = [this] { steps.push_back("models changed"); };
        seams.dictationRunning = [this] { return dictating; };
        // held already exists here although it is declared after seams: default member
        // initialisers run before the constructor's body.
        seams.background = held;
    }
    void write(const fs::path& file, std::size_t size) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << std::string(size, 'x');
    }
    /// Runs the background work and what it hands back.
    void settle() {
        // Work can go back and forth: background work reports to the main queue, which may in turn
        // start more, such as a new measurement after a clean-up. One pass would leave that second
        // half undone.
        for (int round = 0; round < 4; ++round) {
            held->runAll();
            main->runPending();
        }
    }

    testsupport::TemporaryDirectory root;
    StorageLocations locations;
    StorageManager::Seams seams;
    std::shared_ptr<HeldWork> held = std::make_shared<HeldWork>();
    // Notes calls to the unload and models-changed seams in order, so tests can check both that
    // they happened and when.
    std::vector<std::string> steps;
    bool dictating = false;
};

TEST_F(StorageServices, clearingIsRefusedWhileOtherWorkRunsAndUnloadsTheModelsFirst) {
    write(root.path() / "cache" / "com.apple.e5rt.e5bundlecache" / "a" / "blob", 20000);
    const auto manager = StorageManager::make(seams, main);
    manager->measure(locations);
    settle();
    // A lower bound, so a size counted in whole disk blocks passes too.
    EXPECT_GE(manager->compiledCacheBytes(), 20000);

    struct Refusal {
        const char* name;
        bool otherWork;
        bool dictation;
    };
    // The two reasons come by different ways: other work is an argument from the caller, dictation
    // is asked for through the seam. Each is tried alone, so neither check can hide a missing one.
    for (const auto& c : {Refusal{"transcription, batch, queue or OCR", true, false}, Refusal{"dictation", false, true}}) {
        dictating = c.dictation;
        manager->clearCompiledCaches(c.otherWork);
        EXPECT_EQ(manager->message(), StorageManager::refusalMessage) << c.name;
        EXPECT_FALSE(manager->busy());
    }
    dictating = false;
    EXPECT_TRUE(fs::exists(root.path() / "cache" / "com.apple.e5rt.e5bundlecache" / "a"));
    // A refusal must come before any effect: the cache is still there and no model was unloaded.
    EXPECT_TRUE(steps.empty());

    manager->clearCompiledCaches(false);
    EXPECT_TRUE(manager->busy());
    // Unloading happens inside the call itself, while the deletion is still waiting in held, so
    // the models are gone before their caches are.
    EXPECT_EQ(steps, (std::vector<std::string>{"unload all"})) << "before the caches are touched";
    // Here neither dictation nor other work is reported; the manager's own busy state is what
    // refuses.
    manager->clearCompiledCaches(false);
    EXPECT_EQ(manager->message(), StorageManager::refusalMessage) << "a second clear while the first runs";
    settle();
    EXPECT_FALSE(manager->busy());
    EXPECT_FALSE(fs::exists(root.path() / "cache" / "com.apple.e5rt.e5bundlecache" / "a"));
    EXPECT_TRUE(manager->message()->starts_with("Freed 2")) << *manager->message();
    // Nothing asks for a measurement here, so the clear must start one itself; settle runs it as
    // well.
    EXPECT_EQ(manager->compiledCacheBytes(), 0) << "measured again";

    // Clearing an already empty cache is a success with its own wording, not a refusal.
    manager->clearCompiledCaches(false);
    settle();
    EXPECT_EQ(manager->message(), "Freed Zero KB. The first transcription or OCR run afterwards can take a little longer "
                                  "while the models are prepared again.");
}

TEST_F(StorageServices, removingTakesOnlyUnusedFoldersAndRefreshesTheModelRows) {
    const auto manager = StorageManager::make(seams, main);
    manager->removeUnusedModels();
    settle();
    EXPECT_EQ(manager->message(), "Nothing to remove.");
    // The model rows are refreshed even when there was nothing to remove.
    EXPECT_EQ(steps, (std::vector<std::string>{"models changed"}));

    // The first two folders count as unused, 3000 + 2000 = 5000 bytes; the third belongs to a
    // model the app offers and must survive.
    write(locations.models / "Halvenmoor" / "parakeet-tdt-0.6b-v3" / "model.onnx", 3000);
    write(locations.models / "models" / "openai" / "whisper-tiny" / "tokenizer.json", 2000);
    write(locations.models / "Halvenmoor" / "parakeet-tdt-0.6b-v2" / "model.onnx", 1000);
    manager->measure(locations);
    settle();
    // This lower bound would also pass if the third folder were counted, so the check that it
    // still exists after the removal is what covers that.
    EXPECT_GE(manager->unusedModelBytes(), 5000);
    manager->removeUnusedModels();
    EXPECT_TRUE(manager->busy());
    manager->removeUnusedModels(); // ignored while busy
    settle();
    EXPECT_TRUE(manager->message()->starts_with("Removed 2 unused model folders and freed ")) << *manager->message();
    EXPECT_EQ(manager->unusedModelBytes(), 0);
    EXPECT_TRUE(fs::exists(locations.models / "Halvenmoor" / "parakeet-tdt-0.6b-v2"));
    // One entry from the empty run and one from the real one. A third would mean the call made
    // while busy had been queued or run.
    EXPECT_EQ(steps, (std::vector<std::string>{"models changed", "models changed"}));
}

// ----- Update service -----

struct NotedDriver : platform::UpdateUserDriver {
    // Each callback adds one line, so a test can wait for an answer by the size of this list and
    // then read the last entry.
    std::vector<std::string> events;
    void showUpdateFound(const platform::UpdateRelease& release, const std::string&) override {
        events.push_back("found " + release.version);
    }
    void showUpToDate(const std::string&) override { events.push_back("up to date"); }
    void showCheckFailed(const std::string& message) override { events.push_back("failed: " + message); }
};

class UpdateServices : public SettingsServices {
protected:
    std::shared_ptr<UpdaterService> makeService(const std::string& infoJson) {
        UpdaterService::Options options;
        // A plain pointer to the fixture's settings. Every service made in one test therefore
        // shares them, and must not outlive the fixture.
        options.defaults = &settings;
        options.userDriver = driver;
        options.mainQueue = main;
        return UpdaterService::make(platform::Bundle(infoJson), std::move(options));
    }
    platform::UserDefaults settings{home.path() / "settings.json"};
    std::shared_ptr<NotedDriver> driver = std::make_shared<NotedDriver>();
    testsupport::HttpTestServer server;
};

TEST_F(UpdateServices, aBuildWithoutAFeedHasNoUpdaterButKeepsTheBetaChoice) {
    // None of these gives a usable feed address: the key is missing, blank, or holds a number
    // instead of text.
    for (const char* info : {R"({})", R"({"VCUpdateFeedURL": ""})", R"({"VCUpdateFeedURL": 7})"}) {
        const auto service = makeService(info);
        EXPECT_EQ(service->controller(), nullptr) << info;
        service->setAutomaticallyChecks(true);
        // Without a controller there is nothing to switch on, so the setting still reads false
        // after being set to true. The beta choice below does not depend on the controller and is
        // kept.
        EXPECT_FALSE(service->automaticallyChecks()) << info;
        service->checkForUpdates();
        service->setBetaUpdates(true);
        EXPECT_TRUE(service->betaUpdates());
        EXPECT_EQ(service->allowedChannels(), (std::set<std::string>{"beta"}));
        // Switched back because the settings are shared by all rounds of the loop.
        service->setBetaUpdates(false);
        EXPECT_TRUE(service->allowedChannels().empty());
    }
    // No check may have been scheduled for later, and the driver must have heard nothing, even
    // after the explicit checkForUpdates.
    EXPECT_EQ(main->delayedCount(), 0u);
    EXPECT_TRUE(driver->events.empty());
}

TEST_F(UpdateServices, theTokenTravelsAsTheChannelHeaderAndBetaOptInOpensTheBetaChannel) {
    // The build is 1.0. Without the beta channel the best offer is 1.1; with it, 1.4.
    server.setFile("/feed.json", R"([{"version": "1.1"}, {"version": "1.4", "channel": "beta"}])");
    const std::string withToken = R"({"CFBundleShortVersionString": "1.0", "VCUpdateFeedURL": ")" +
                                  server.url("/feed.json") + R"(", "VCUpdateChannelToken": "ch-42"})";
    const auto service = makeService(withToken);
    ASSERT_NE(service->controller(), nullptr);
    EXPECT_TRUE(service->controller()->isStarted());
    service->checkForUpdates();
    ASSERT_TRUE(main->runUntil([&] { return driver->events.size() == 1; }, 60s));
    EXPECT_EQ(driver->events.back(), "found 1.1");
    EXPECT_EQ(server.requestsFor("/feed.json").back().header("X-Vellacord-Channel"), "ch-42");

    service->setBetaUpdates(true);
    // The choice is stored in the shared settings under this key, not only in the service, so
    // changing the key would lose the choice users already made.
    EXPECT_TRUE(settings.boolForKey("getBetaUpdates"));
    service->checkForUpdates();
    ASSERT_TRUE(main->runUntil([&] { return driver->events.size() == 2; }, 60s));
    EXPECT_EQ(driver->events.back(), "found 1.4");

    // The beta choice is still on from above, so the feed offers 1.4 to a build that is itself
    // 1.4: an equal version counts as up to date.
    const auto withoutToken = makeService(R"({"CFBundleShortVersionString": "1.4", "VCUpdateFeedURL": ")" +
                                          server.url("/feed.json") + R"(", "VCUpdateChannelToken": ""})");
    withoutToken->checkForUpdates();
    ASSERT_TRUE(main->runUntil([&] { return driver->events.size() == 3; }, 60s));
    EXPECT_EQ(driver->events.back(), "up to date");
    EXPECT_EQ(server.requestsFor("/feed.json").back().header("X-Vellacord-Channel"), std::nullopt);

    // Capturing must begin before the service is made, because the failure is logged while it is
    // being made. The exact list also shows that it is logged once.
    testsupport::CapturedLog log;
    const auto insecure = makeService(R"({"VCUpdateFeedURL": "http://updates.example.org/feed.json"})");
    EXPECT_NE(insecure->controller(), nullptr) << "kept, and its controls stay enabled";
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Vellacord updater failed to start: The update feed address "
                                                        "must use https: http://updates.example.org/feed.json"}));
}

} // namespace
} // namespace vellacord
