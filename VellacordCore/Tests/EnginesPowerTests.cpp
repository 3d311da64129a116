// The power policy's decisions, and the model cache moved by batches, memory pressure and power
// changes on a hand-driven clock.

#include <gtest/gtest.h>

#include "Platform/System/SystemSignals.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Tests/EnginesTestSupport.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"
#include "VellacordCore/Transcription/Engines/PowerPolicy.hpp"

namespace vellacord {
namespace {

using namespace std::chrono_literals;
using platform::ThermalState;

TEST(EnginesPower, policyDecisions) {
    struct Case {
        bool lowPower;
        ThermalState thermal;
        bool constrained;
        std::optional<std::string> note;
    };
    const std::string lowPowerNote = "Low Power Mode is on, so Vellacord works on one file at a time.";
    const std::string hotNote = "This computer is hot, so Vellacord works on one file at a time.";
    // Heat constrains the work from serious upwards, while fair does not. When low power and heat
    // apply together, the note speaks of low power.
    const std::vector<Case> cases = {
        {false, ThermalState::nominal, false, std::nullopt}, {false, ThermalState::fair, false, std::nullopt},
        {false, ThermalState::serious, true, hotNote},       {false, ThermalState::critical, true, hotNote},
        {true, ThermalState::nominal, true, lowPowerNote},   {true, ThermalState::critical, true, lowPowerNote},
    };
    for (const auto& c : cases) {
        const PowerPolicy policy{c.lowPower, c.thermal, 8'000'000'000};
        EXPECT_EQ(policy.constrained(), c.constrained);
        // A constrained machine gives up an idle model after 30 s instead of 300 s, so its memory
        // is freed sooner.
        EXPECT_EQ(policy.modelIdleTimeout(), c.constrained ? 30s : 300s);
        EXPECT_EQ(policy.jobPriority(), c.constrained ? TaskPriority::utility : TaskPriority::userInitiated);
        EXPECT_EQ(policy.note(), c.note);
        if (c.constrained) {
            // Eight files are requested and memory would allow several, yet the constraint alone
            // brings the count down to one.
            EXPECT_EQ(policy.concurrency(8, 700'000'000), 1);
        }
    }
}

TEST(EnginesPower, concurrencyFollowsMemoryAndHeat) {
    struct Case {
        ThermalState thermal;
        std::uint64_t available;
        int requested;
        std::uint64_t perFile;
        int expected;
    };
    // Nine files on 8 GB at 700 MB each give 5, where dividing the whole memory would give 11;
    // half of it, 4 GB, gives 5. At fair heat the request is halved before the memory limit
    // applies: 9 becomes 4, which is under 5. The result is at least 1, even for a zero or
    // negative request or no free memory. A cost of 0 per file means memory sets no limit.
    const std::vector<Case> cases = {
        {ThermalState::nominal, 8'000'000'000, 4, 700'000'000, 4},
        {ThermalState::nominal, 8'000'000'000, 9, 700'000'000, 5},
        {ThermalState::nominal, 1'000'000'000, 4, 700'000'000, 1},
        {ThermalState::nominal, 8'000'000'000, 0, 700'000'000, 1},
        {ThermalState::nominal, 8'000'000'000, -3, 700'000'000, 1},
        {ThermalState::nominal, 10, 4, 0, 4},
        {ThermalState::fair, 8'000'000'000, 9, 700'000'000, 4},
        {ThermalState::fair, 8'000'000'000, 2, 700'000'000, 1},
        {ThermalState::nominal, 0, 3, 700'000'000, 1},
    };
    for (const auto& c : cases) {
        // The extra parentheses are needed because the preprocessor would split the macro's
        // argument at the commas inside the braces.
        EXPECT_EQ((PowerPolicy{false, c.thermal, c.available}.concurrency(c.requested, c.perFile)), c.expected)
            << c.available << " " << c.requested;
    }
    EXPECT_GT(PowerPolicy::availableMemoryBytes(), 0u);
}

TEST(EnginesPower, jobActivityPassesResultsAndErrorsThrough) {
    EXPECT_EQ(withJobActivity("Transcribing a.wav", [] { return 7; }), 7);
    // The return type is written out because a lambda that just throws would otherwise be deduced
    // to return void.
    EXPECT_THROW(withJobActivity("Dictation", []() -> int { throw std::runtime_error("failed"); }),
                 std::runtime_error);
}

/// Fakes of both models that count loads and unloads through the residency's caches.
struct FakeParakeet final : ParakeetRecognizer {
    // Keeps a reference to the caller's list, so that list must outlive the fake. In Residency it
    // is declared first and destroyed last.
    explicit FakeParakeet(std::vector<std::string>& events) : events(events) {}
    halvenmoor::ASRResult transcribe(const std::vector<float>&, std::optional<halvenmoor::Language>) override {
        return {};
    }
    halvenmoor::ASRResult transcribe(const std::filesystem::path&, std::optional<halvenmoor::Language>) override {
        return {};
    }
    void cleanup() override { events.push_back("parakeet cleanup"); }
    std::vector<std::string>& events;
};

// The callbacks given to the residency capture this object, so what they use is declared before
// it. Since members are destroyed in reverse order, the residency goes first, while the events
// list its fakes write to still exists.
struct Residency {
    std::vector<std::string> events;
    std::shared_ptr<testing::ManualIdleScheduler> clock = std::make_shared<testing::ManualIdleScheduler>();
    // Read through a callback and not copied in, so a test can change it midway and the residency
    // sees the new value at its next decision.
    PowerPolicy policy{false, ThermalState::nominal, 8'000'000'000};
    platform::FakeSystemSignals signals;
    ModelResidency residency{
        {[this](const std::string& key) {
             events.push_back("parakeet load " + key);
             return std::make_shared<FakeParakeet>(events);
         },
         nullptr},
        clock, [this] { return policy; }, [this] { events.push_back("identifier detector dropped"); }};

    void transcribe(const std::string& key = "/models/parakeet") {
        // Stands for one transcription: it loads the recognizer if the key is not resident, runs
        // the body and then leaves the model to the idle timer.
        residency.parakeet().use(key, [](std::shared_ptr<ParakeetRecognizer>&) { return 0; });
    }
};

TEST(EnginesPower, modelCacheKeepsModelsThroughABatchAndUnloadsAfterIt) {
    Residency r;
    r.transcribe();
    r.clock->advance(10s);
    r.transcribe();
    // The second use comes 10 s later, well within the 300 s timeout, so the resident model is
    // reused.
    EXPECT_EQ(r.residency.parakeet().loadCount(), 1);

    r.residency.beginBatch();
    for (int i = 0; i < 3; ++i) {
        r.transcribe();
        // Each wait is longer than the 300 s timeout, so without the batch's hold the model would
        // be gone after the first round.
        r.clock->advance(400s);
    }
    EXPECT_TRUE(r.residency.parakeet().isLoaded());
    r.policy.lowPower = true;
    // The idle wait starts when the batch ends and takes its length from the policy at that
    // moment. Low power was switched on just before, so the model lasts 30 s: still there at 29,
    // gone at 30.
    r.residency.endBatch();
    r.clock->advance(29s);
    EXPECT_TRUE(r.residency.parakeet().isLoaded());
    r.clock->advance(1s);
    EXPECT_FALSE(r.residency.parakeet().isLoaded());

    // The other form of the key unloads the resident recognizer first.
    r.events.clear();
    r.transcribe("/models/parakeet");
    r.transcribe("/models/parakeet#download");
    // The cache compares whole keys, so the same folder with and without the suffix counts as two
    // models. The old one is cleaned up before the new one loads, which keeps two from being in
    // memory together.
    EXPECT_EQ(r.events, (std::vector<std::string>{"parakeet load /models/parakeet", "parakeet cleanup",
                                                  "parakeet load /models/parakeet#download"}));
}

TEST(EnginesPower, memoryPressureUnloadsEverythingAtOnceOrAfterTheRunningTranscription) {
    Residency r;
    r.residency.installObservers(r.signals);
    r.residency.installObservers(r.signals); // once only
    r.transcribe();
    r.signals.postMemoryPressure(platform::MemoryPressureLevel::warning);
    EXPECT_FALSE(r.residency.parakeet().isLoaded());
    // Observers installed twice would drop the detector twice. The single entry shows that the
    // second call did nothing.
    EXPECT_EQ(r.events, (std::vector<std::string>{"parakeet load /models/parakeet", "parakeet cleanup",
                                                  "identifier detector dropped"}));

    r.events.clear();
    // Pressure arrives while the recognizer is in use. The detector is dropped at once, but the
    // recognizer is not pulled away from the running body: its cleanup waits until the body has
    // returned.
    r.residency.parakeet().use("/models/parakeet", [&](std::shared_ptr<ParakeetRecognizer>&) {
        r.signals.postMemoryPressure(platform::MemoryPressureLevel::critical);
        r.events.push_back("transcription ends");
        return 0;
    });
    EXPECT_EQ(r.events, (std::vector<std::string>{"parakeet load /models/parakeet", "identifier detector dropped",
                                                  "transcription ends", "parakeet cleanup"}));

    // Holds do not stop pressure either.
    r.residency.beginBatch();
    r.transcribe();
    r.signals.postMemoryPressure(platform::MemoryPressureLevel::warning);
    // A batch normally keeps the model resident, but memory pressure overrides that hold.
    EXPECT_FALSE(r.residency.parakeet().isLoaded());
    r.residency.endBatch();
}

TEST(EnginesPower, aPowerOrThermalChangeRestartsTheIdleWaitWithTheNewTimeout) {
    Residency r;
    r.residency.installObservers(r.signals);
    r.transcribe();
    r.clock->advance(100s); // 200 s left
    r.policy.lowPower = true;
    // The signal makes the residency read the policy again and restart the wait. Without it the
    // old timer would still have 200 s to run, and the model would not be gone 30 s later.
    r.signals.postPowerStateChange();
    EXPECT_TRUE(r.residency.parakeet().isLoaded()) << "a change unloads nothing by itself";
    r.clock->advance(30s);
    EXPECT_FALSE(r.residency.parakeet().isLoaded());

    // Back to a normal policy with a fresh load, so the second half shows that a thermal change
    // shortens the wait in the same way.
    r.policy = {false, ThermalState::nominal, 8'000'000'000};
    r.transcribe();
    r.policy.thermal = ThermalState::serious;
    r.signals.postThermalStateChange();
    r.clock->advance(30s);
    EXPECT_FALSE(r.residency.parakeet().isLoaded());
}

TEST(EnginesPower, unloadByModelTouchesOnlyItsCache) {
    Residency r;
    r.transcribe();
    // These ids belong to other caches or to none here, so unloading them must leave the
    // recognizer resident. The Parakeet id then removes it.
    for (const auto id : {ModelID::speakersStandard, ModelID::nemotron3, ModelID::whisperBaseEnglish,
                          ModelID::whisperLargeTurbo}) {
        r.residency.unload(id);
        EXPECT_TRUE(r.residency.parakeet().isLoaded()) << rawValue(id);
    }
    r.residency.unload(ModelID::parakeetV2);
    EXPECT_FALSE(r.residency.parakeet().isLoaded());
}

// The fixture passes no Whisper loader, so the first use has to fail with a readable message and
// not with an empty function call. The failed load leaves the cache empty.
TEST(EnginesPower, aMissingLoaderIsAClearError) {
    Residency r;
    try {
        r.residency.whisper().use(WhisperKey{"m", "t"}, [](std::shared_ptr<WhisperPipeline>&) { return 0; });
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The Whisper pipeline is not part of this build.");
    }
    EXPECT_FALSE(r.residency.whisper().isLoaded());
}

} // namespace
} // namespace vellacord
