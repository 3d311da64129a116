// The model manager's state machine with a scripted loader, and merged concurrent loads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "QuorbelCore/Models/ModelManager.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"
#include "QuorbelCore/Utilities/QuorbelCoreError.hpp"

namespace quorbel {
namespace {

using Change = std::pair<ModelState, ModelState>;

/// A loader that records its calls, can fail on demand, and can hold its resolve step until the
/// test lets it go.
class ScriptedLoader : public ModelLoader {
public:
    // Left unset, it sends the manager through resolveModels(); set, it supplies the path and that
    // step is skipped.
    std::optional<std::string> folder;
    // The counters are atomic because a load can run on another thread than the test.
    std::atomic<int> resolves{0};
    std::atomic<int> loads{0};
    std::atomic<int> prewarms{0};
    std::atomic<int> unloads{0};
    // The three switches are plain bools read without the lock, so a test sets them before it
    // starts a load.
    bool failResolve = false;
    bool failLoad = false;
    bool holdResolve = false;

    std::optional<std::string> modelFolder() const override { return folder; }
    std::string resolveModels(ModelDownloader&, const ProgressCallback&) override {
        // Counted before the hold and the failure, so this is the number of attempts and not of
        // successes.
        ++resolves;
        if (holdResolve) {
            // Announces that the step has begun, then sleeps on the same condition variable until
            // release(). Waiting gives up the mutex, which lets waitUntilResolving() and release()
            // take it in the meantime.
            std::unique_lock guard(mutex_);
            resolving_ = true;
            changed_.notify_all();
            changed_.wait(guard, [&] { return released_; });
        }
        if (failResolve) throw std::runtime_error("hub unreachable");
        return "/models/resolved";
    }
    void load(const std::string& path, bool prewarm) override {
        lastPath = path;
        // Prewarming and loading share this method, and the conditional picks which counter goes
        // up. As with resolves, attempts that go on to throw are counted too.
        ++(prewarm ? prewarms : loads);
        if (failLoad) throw std::runtime_error("model damaged");
    }
    void unload() noexcept override { ++unloads; }

    // Returns void because ASSERT_TRUE needs that. The time limit turns a load that does not reach
    // its resolve step into a failure instead of an endless wait.
    void waitUntilResolving() {
        std::unique_lock guard(mutex_);
        ASSERT_TRUE(changed_.wait_for(guard, std::chrono::minutes(2), [&] { return resolving_; }));
    }
    // The flag changes under the mutex, so a waiter cannot miss it between testing its condition
    // and going to sleep. It stays true, so later resolves on this loader pass straight through.
    void release() {
        std::lock_guard guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Set by prewarms and loads alike, so it shows which path the manager chose last.
    std::string lastPath;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool resolving_ = false;
    bool released_ = false;
};

namespace transcription {
/// A manager of the library's user: it logs under its own class name.
class WhisperModels : public ModelManager {
public:
    using ModelManager::ModelManager;
    using ModelManager::coordinator;
};
} // namespace transcription

// A manager wired to a scripted loader, with its state changes recorded in order. The loader must
// be declared before the manager, whose initializer uses it. The callback captures this, so the
// fixture has to stay where it was built.
struct ManagerFixture {
    std::shared_ptr<ScriptedLoader> loader = std::make_shared<ScriptedLoader>();
    transcription::WhisperModels manager{loader, std::make_shared<ModelDownloader>(ModelDownloadConfig{
                                                      std::nullopt, "owner/name", std::nullopt, std::nullopt, false,
                                                      "http://127.0.0.1:9", "main"})};
    std::vector<Change> changes;
    ManagerFixture() {
        manager.setModelStateCallback([this](ModelState from, ModelState to) { changes.emplace_back(from, to); });
    }
};

// Returns the message of the exception the action throws, or an empty string if it throws none, so
// success and failure can both be checked by comparing text.
std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(ModelManager, LoadsThroughTheDownloadStepAndReportsEveryChange) {
    Logging::updateLogLevel(Logging::LogLevel::debug);
    std::vector<std::string> lines;
    // The callback is shared by the whole process and refers to the local list, so it is removed
    // at the end of this test, before the list goes away.
    Logging::updateCallback([&](const std::string& line) { lines.push_back(line); });
    ManagerFixture f;
    EXPECT_EQ(f.manager.loggerName(), "WhisperModels");
    EXPECT_FALSE(f.manager.isAvailable());
    f.manager.loadModels();
    EXPECT_EQ(f.changes, (std::vector<Change>{{ModelState::unloaded, ModelState::downloading},
                                              {ModelState::downloading, ModelState::downloaded},
                                              {ModelState::downloaded, ModelState::loading},
                                              {ModelState::loading, ModelState::loaded}}));
    EXPECT_EQ(f.loader->lastPath, "/models/resolved");
    EXPECT_EQ(f.manager.modelPath(), std::filesystem::path("/models/resolved"));
    EXPECT_TRUE(f.manager.isLoaded());
    // The first recorded line comes from the load, so building the manager logs nothing at this
    // level.
    EXPECT_EQ(lines.front(), "[WhisperModels] Starting download process...");
    EXPECT_EQ(lines.back(), "[WhisperModels] Models loaded successfully");

    // Loaded: another load only logs; an unload goes back to unloaded, and a later load runs the
    // download step again although the path is still known.
    f.changes.clear();
    f.manager.loadModels();
    EXPECT_EQ(lines.back(), "[WhisperModels] Models already loaded, skipping");
    f.manager.unloadModels();
    EXPECT_EQ(f.loader->unloads, 1);
    EXPECT_EQ(f.manager.modelPath(), std::filesystem::path("/models/resolved"));
    f.manager.loadModels();
    EXPECT_EQ(f.loader->resolves, 2);
    // The unload adds two changes, through unloading to unloaded, and the new load adds the same
    // four as before. The skipped load added none.
    EXPECT_EQ(f.changes.size(), 6u);
    Logging::updateCallback({});
    Logging::updateLogLevel(Logging::LogLevel::none);
}

TEST(ModelManager, AGivenFolderSkipsResolvingAndPrewarmingPrecedesLoading) {
    ManagerFixture f;
    // The folder is set after the manager was built and still takes effect, so the manager asks
    // the loader when it needs the path.
    f.loader->folder = "/models/local";
    EXPECT_EQ(f.manager.modelFolder(), std::filesystem::path("/models/local"));
    f.manager.prewarmModels();
    EXPECT_EQ(f.loader->resolves, 0);
    EXPECT_EQ(f.loader->prewarms, 1);
    EXPECT_FALSE(f.manager.isAvailable());  // prewarmed
    f.manager.prewarmModels();              // only logs
    EXPECT_EQ(f.loader->prewarms, 1);
    f.manager.loadModels();
    // The list covers both calls. With a folder given, the state goes straight to downloaded
    // without passing through downloading, the second prewarm leaves no entry, and the load starts
    // from prewarmed without preparing again.
    EXPECT_EQ(f.changes, (std::vector<Change>{{ModelState::unloaded, ModelState::downloaded},
                                              {ModelState::downloaded, ModelState::prewarming},
                                              {ModelState::prewarming, ModelState::prewarmed},
                                              {ModelState::prewarmed, ModelState::loading},
                                              {ModelState::loading, ModelState::loaded}}));
    EXPECT_EQ(f.loader->lastPath, "/models/local");
    EXPECT_EQ(errorText([&] { f.manager.prewarmModels(); }), "Cannot prewarm in state: Loaded");

    // Setting the current value reports nothing; unloading from downloaded does nothing.
    f.changes.clear();
    f.manager.setModelState(ModelState::loaded);
    // Setting a state by hand is not checked against the permitted transitions, so loaded can go
    // back to downloaded. This is the one change reported below.
    f.manager.setModelState(ModelState::downloaded);
    f.manager.unloadModels();
    EXPECT_EQ(f.changes, (std::vector<Change>{{ModelState::loaded, ModelState::downloaded}}));
    EXPECT_EQ(f.loader->unloads, 0);
}

TEST(ModelManager, TransitionTableRefusesAndFailuresEndUnloaded) {
    // (state set by hand, operation, message)
    const std::vector<std::tuple<ModelState, bool, std::string>> refusals{
        {ModelState::loading, true, "Cannot prewarm in state: Loading"},
        {ModelState::prewarming, true, "Cannot prewarm in state: Specializing"},
        {ModelState::downloading, true, "Cannot prewarm in state: Downloading"},
        {ModelState::unloading, true, "Cannot prewarm in state: Unloading"},
        {ModelState::loading, false, "Cannot load in state: Loading"},
        {ModelState::prewarming, false, "Cannot load in state: Specializing"},
        {ModelState::downloading, false, "Cannot load in state: Downloading"},
        {ModelState::unloading, false, "Cannot load in state: Unloading"},
    };
    for (const auto& [state, prewarm, message] : refusals) {
        ManagerFixture f;
        // With a folder given, the path check passes, so the refusal can come from the state
        // alone.
        f.loader->folder = "/models/local";
        f.manager.setModelState(state);
        // Drops the change caused by setting the state by hand, so that an empty list shows the
        // refused call changed nothing.
        f.changes.clear();
        EXPECT_EQ(errorText([&] { prewarm ? f.manager.prewarmModels() : f.manager.loadModels(); }), message);
        EXPECT_TRUE(f.changes.empty()) << message;
        EXPECT_EQ(f.loader->loads + f.loader->prewarms, 0) << message;
    }

    // No path at all: the path check comes before the state check.
    ManagerFixture noPath;
    // From downloaded the manager does not run the resolve step, and no folder is set, so there is
    // nowhere for a path to come from.
    noPath.manager.setModelState(ModelState::downloaded);
    try {
        noPath.manager.loadModels();
        ADD_FAILURE();
    } catch (const QuorbelCoreError& error) {
        EXPECT_EQ(error.kind(), QuorbelCoreError::Kind::invalidConfiguration);
        EXPECT_STREQ(error.what(), "No model path available. Call downloadModels() first, or provide modelFolder.");
    }

    ManagerFixture failedResolve;
    failedResolve.loader->failResolve = true;
    EXPECT_EQ(errorText([&] { failedResolve.manager.loadModels(); }), "hub unreachable");
    // The loader's exception reaches the caller unchanged, and the state returns to unloaded
    // without passing through downloaded, so a later attempt can start afresh.
    EXPECT_EQ(failedResolve.changes, (std::vector<Change>{{ModelState::unloaded, ModelState::downloading},
                                                          {ModelState::downloading, ModelState::unloaded}}));

    for (bool prewarm : {true, false}) {
        ManagerFixture failedLoad;
        failedLoad.loader->failLoad = true;
        EXPECT_EQ(errorText([&] { prewarm ? failedLoad.manager.prewarmModels() : failedLoad.manager.loadModels(); }),
                  "model damaged");
        EXPECT_EQ(failedLoad.manager.modelState(), ModelState::unloaded);
        EXPECT_EQ(failedLoad.changes.back().second, ModelState::unloaded);
        // The resolve step had succeeded, so its path is kept although the load after it failed.
        EXPECT_EQ(failedLoad.manager.modelPath(), std::filesystem::path("/models/resolved"));
    }
}

TEST(ModelManager, OverlappingEnsureCallsShareOneRun) {
    for (bool fails : {false, true}) {
        ManagerFixture f;
        f.loader->holdResolve = true;
        f.loader->failLoad = fails;
        // The async policy is needed: a deferred call would not start until get(), and the wait
        // for the resolve step would run out.
        auto first = std::async(std::launch::async, [&] { return errorText([&] { f.manager.ensureModelsLoaded(); }); });
        f.loader->waitUntilResolving();
        auto second = std::async(std::launch::async, [&] { return errorText([&] { f.manager.ensureModelsLoaded(); }); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The first caller is doing the work and is not counted, so 1 means that the second has
        // joined it. Releasing earlier could let the run finish before the second call arrived,
        // and nothing would overlap.
        while (f.manager.coordinator().waitingCallers() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(f.manager.coordinator().waitingCallers(), 1u);
        f.loader->release();
        const std::string firstError = first.get();
        const std::string secondError = second.get();
        EXPECT_EQ(f.loader->resolves, 1);
        // One load even when it fails: the waiting caller does not try again but receives the same
        // error as the first.
        EXPECT_EQ(f.loader->loads, 1);
        EXPECT_EQ(firstError, fails ? "model damaged" : "");
        EXPECT_EQ(secondError, firstError);
        EXPECT_EQ(f.manager.isLoaded(), !fails);
        EXPECT_EQ(f.manager.coordinator().waitingCallers(), 0u);
    }
    // Already loaded: nothing runs.
    ManagerFixture loaded;
    // The first call does the whole load; the second finds the models loaded and returns, so the
    // count stays at 1.
    loaded.manager.ensureModelsLoaded();
    loaded.manager.ensureModelsLoaded();
    EXPECT_EQ(loaded.loader->loads, 1);
}

} // namespace
} // namespace quorbel
