/*
 * Checks how a session hands out one recognizer stream and one engine per audio source. The
 * fixture passes in a model loader and an engine factory that count their calls and can be held on
 * a shared future, so a test can stop a load halfway and send a second request into it. Streams
 * share one model set, loaded on first need, while engines load their own. Where two requests meet
 * inside the session, its log messages are the signal the tests wait for. Gates have to be set
 * before the first request and released before the results are collected.
 */
#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrSession.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingAsrManager.hpp"
#include "Halvenmoor/Tests/LongAudio/LongAudioTestModels.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using halvenmoor::AudioSource;
using halvenmoor::SlidingWindowAsrSession;
using halvenmoor::StreamingModelVariant;

// Polls every 2 ms until the condition holds and gives up after two minutes. It returns false
// instead of failing, so the caller wraps it in an assertion and the test stops where the wait was
// made.
template <typename Condition> bool eventuallySession(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// An engine that records what is asked of it; its load can be held open and can fail.
class RecordingEngine final : public halvenmoor::StreamingAsrManager {
public:
    explicit RecordingEngine(StreamingModelVariant variant, std::shared_future<void> loadGate = {}, bool failLoad = false,
                             bool failReset = false)
        : variant(variant), gate(std::move(loadGate)), failLoad(failLoad), failReset(failReset) {}
    std::string displayName() const override { return "recording"; }
    void loadModels() override {
        // A default-constructed future has no state, and waiting on it is undefined, so an engine
        // without a gate goes straight on.
        if (gate.valid()) gate.wait();
        // Counted before the possible throw, so a failed load still shows as attempted. `reset`
        // does the same.
        ++loads;
        if (failLoad) throw std::runtime_error("load failed");
    }
    void appendAudio(const platform::PCMBuffer&) override {}
    void processBufferedAudio() override {}
    std::string finish() override { return ""; }
    void reset() override {
        ++resets;
        if (failReset) throw std::runtime_error("reset failed");
    }
    void cleanup() override {}
    void setPartialTranscriptCallback(halvenmoor::StreamingTranscriptCallback) override {}
    std::string getPartialTranscript() override { return ""; }

    // Tells which of two competing requests built the engine.
    const StreamingModelVariant variant;
    std::shared_future<void> gate;
    const bool failLoad;
    const bool failReset;
    std::atomic<int> loads{0};
    std::atomic<int> resets{0};
};

class SlidingWindowAsrSessionTest : public ::testing::Test {
protected:
    halvenmoor::AsrModels levelModels() {
        // Counted before the gate, so a test can see that a load has begun while it is still held.
        // The count also names the model folder, which gives a later reload a folder of its own.
        ++modelLoads;
        if (modelGate.valid()) modelGate.wait();
        return longaudiotest::loadLevelModels(halvenmoor::AsrModelVersion::v3,
                                              root.path() / ("level" + std::to_string(modelLoads.load())), scratch.path());
    }
    SlidingWindowAsrSession::ModelLoader loader() {
        return [this] { return levelModels(); };
    }
    SlidingWindowAsrSession::EngineFactory engines(bool failLoad = false, bool failReset = false) {
        // The gate is read through `this` when an engine is made, not when the factory is built,
        // so a test may set `engineGate` at any time before the request. The session must not
        // outlive the fixture; the tests keep it as a local variable.
        return [this, failLoad, failReset](StreamingModelVariant variant) {
            ++enginesMade;
            return std::make_shared<RecordingEngine>(variant, engineGate, failLoad, failReset);
        };
    }

    testsupport::TemporaryDirectory root;
    testsupport::TemporaryDirectory scratch;
    halvenmoor::testing::LogCapture log;
    std::atomic<int> modelLoads{0};
    std::atomic<int> enginesMade{0};
    // An unset future means no gate, and loads then run straight through.
    std::shared_future<void> modelGate;
    std::shared_future<void> engineGate;
};

TEST_F(SlidingWindowAsrSessionTest, TwoSourcesShareOneModelSetGetAndRemove) {
    SlidingWindowAsrSession session(loader(), engines());
    EXPECT_FALSE(session.modelsLoaded());
    const auto microphone = session.createStream(AudioSource::microphone);
    const auto system = session.createStream(AudioSource::system);
    // The second source found the models already loaded. The explicit `loadModels()` further down
    // adds no load either.
    EXPECT_EQ(modelLoads, 1);
    EXPECT_NE(microphone, system);
    EXPECT_EQ(microphone->source(), AudioSource::microphone);
    EXPECT_EQ(system->source(), AudioSource::system);
    session.loadModels();
    EXPECT_EQ(modelLoads, 1);

    // A second request for a source returns its stream and ignores the new configuration.
    auto other = halvenmoor::SlidingWindowAsrConfig::defaultConfig();
    other.chunkSeconds = 3.0;
    // Comparing the pointers shows that no second stream was built for the new settings.
    EXPECT_EQ(session.createStream(AudioSource::microphone, other), microphone);
    EXPECT_EQ(session.getStream(AudioSource::system), system);
    EXPECT_EQ(session.activeStreams().size(), 2u);

    session.removeStream(AudioSource::system);
    // Removing a source that has no stream does nothing, which the count of one removal message
    // below confirms.
    session.removeStream(AudioSource::system);
    EXPECT_EQ(session.getStream(AudioSource::system), nullptr);
    EXPECT_EQ(session.activeStreams().size(), 1u);
    const auto messages = log.messages("SlidingWindowSession");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Removed stream for source: system"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Stream already exists for source: microphone. Returning existing stream."),
              1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Models already loaded, skipping initialization"), 1);

    // Cleanup cancels what is registered; the removed stream is the caller's to stop.
    session.cleanup();
    EXPECT_TRUE(session.activeStreams().empty());
    EXPECT_FALSE(session.modelsLoaded());
    system->cancel();
    // Cleanup also let go of the shared models, so the next stream has to load them again and the
    // count goes to two.
    session.createStream(AudioSource::system);
    EXPECT_EQ(modelLoads, 2);
    session.cleanup();
}

TEST_F(SlidingWindowAsrSessionTest, ASecondRequestWhileLoadingGetsTheFirstObject) {
    std::promise<void> releaseModels;
    modelGate = releaseModels.get_future().share();
    std::promise<void> releaseEngine;
    engineGate = releaseEngine.get_future().share();
    SlidingWindowAsrSession session(loader(), engines());

    auto firstStream = std::async(std::launch::async, [&] { return session.createStream(AudioSource::microphone); });
    auto otherSource = std::async(std::launch::async, [&] { return session.createStream(AudioSource::system); });
    // Both sources need the models, but the loader is entered once and the other request waits.
    // Which of the two enters it does not matter.
    ASSERT_TRUE(eventuallySession([&] { return modelLoads == 1; }));
    auto secondStream = std::async(std::launch::async, [&] { return session.createStream(AudioSource::microphone); });
    // The message proves that both microphone requests have met while the models are still held.
    // Releasing the gate earlier could let the second one arrive after loading, and the case would
    // go untested.
    ASSERT_TRUE(eventuallySession([&] {
        const auto messages = log.messages("SlidingWindowSession");
        return std::count(messages.begin(), messages.end(),
                          "Stream already exists for source: microphone. Returning existing stream.") == 1;
    }));

    auto firstEngine = std::async(std::launch::async,
                                  [&] { return session.createEngine(StreamingModelVariant::nemotron560ms, AudioSource::system); });
    // Waiting until the first engine is made fixes the order of the two requests, so the variant
    // checked at the end has to be `nemotron560ms`.
    ASSERT_TRUE(eventuallySession([&] { return enginesMade == 1; }));
    auto secondEngine = std::async(std::launch::async, [&] {
        return session.createEngine(StreamingModelVariant::parakeetEou160ms, AudioSource::system);
    });
    ASSERT_TRUE(eventuallySession([&] {
        const auto messages = log.messages("SlidingWindowSession");
        return std::count(messages.begin(), messages.end(),
                          "Engine already exists for source: system. Returning existing engine.") == 1;
    }));

    releaseModels.set_value();
    releaseEngine.set_value();
    const auto stream = firstStream.get();
    EXPECT_EQ(secondStream.get(), stream);
    EXPECT_NE(otherSource.get(), stream);
    EXPECT_EQ(modelLoads, 1); // the two sources waited for one load
    const auto engine = firstEngine.get();
    EXPECT_EQ(secondEngine.get(), engine);
    EXPECT_EQ(enginesMade, 1);
    // The second caller asked for another variant and still got this engine: the source decides,
    // not the variant.
    EXPECT_EQ(dynamic_cast<RecordingEngine&>(*engine).variant, StreamingModelVariant::nemotron560ms);
    EXPECT_EQ(dynamic_cast<RecordingEngine&>(*engine).loads, 1);
    EXPECT_EQ(session.activeStreams().size(), 2u);
    session.cleanup();
}

TEST_F(SlidingWindowAsrSessionTest, EnginesLoadTheirOwnModelsAndFailuresRegisterNothing) {
    {
        // The factory's engine throws while loading. The exception reaches the caller, and the
        // source stays free.
        SlidingWindowAsrSession failing(loader(), engines(true));
        EXPECT_THROW(failing.createEngine(StreamingModelVariant::nemotron2240ms, AudioSource::microphone), std::runtime_error);
        EXPECT_EQ(failing.getEngine(AudioSource::microphone), nullptr);
    }
    // These engines load normally but throw on reset, which does not matter until the cleanup.
    SlidingWindowAsrSession session(loader(), engines(false, true));
    const auto engine = session.createEngine(StreamingModelVariant::parakeetEou320ms, AudioSource::microphone);
    EXPECT_EQ(session.createEngine(StreamingModelVariant::nemotron560ms, AudioSource::microphone), engine);
    EXPECT_EQ(session.getEngine(AudioSource::microphone), engine);
    EXPECT_EQ(modelLoads, 0); // the shared set is for streams only
    const auto kept = session.createEngine(StreamingModelVariant::parakeetEou160ms, AudioSource::system);
    // Removal just forgets the engine and does not reset it, so `kept` still shows zero resets
    // after the cleanup.
    session.removeEngine(AudioSource::system);
    EXPECT_EQ(session.getEngine(AudioSource::system), nullptr);

    // A reset that fails does not keep the engine, and cleanup completes.
    session.cleanup();
    // The reset was attempted once on the engine still registered. Its exception stays inside
    // `cleanup`, which goes on to drop the engine and log its last message.
    EXPECT_EQ(dynamic_cast<RecordingEngine&>(*engine).resets, 1);
    EXPECT_EQ(dynamic_cast<RecordingEngine&>(*kept).resets, 0);
    EXPECT_EQ(session.getEngine(AudioSource::microphone), nullptr);
    const auto messages = log.messages("SlidingWindowSession");
    EXPECT_EQ(messages.back(), "SlidingWindowAsrSession cleanup complete");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Reset engine for source: microphone"), 1);
    // The logged name comes from the requested variant, not from the engine's `displayName()`,
    // which is "recording" here.
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Creating Parakeet EOU 120M (320ms) engine for source: microphone"),
              1);
}

} // namespace
