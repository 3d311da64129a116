/*
 * Runs speech sessions on tiny models, once through the regular path and once through the stateful
 * one. The suite builds one store of models, constants and discovered keys; each test works on
 * copies of it, changing the placement or removing a part. A session takes texts through
 * enqueue(), a worker turns them into frames, and readAll() collects these until they end or fail.
 * Errors can therefore show up in two places: thrown by the factory, or raised while the frames
 * are read. Unless finish(), cancel() or an error ends the session, its frames stay open.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/PocketTtsStateTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestPack.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSession.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pocket_session_tests {

using halvenmoor::PocketTtsSession;
using halvenmoor::PocketTtsStoreValues;
using halvenmoor::PocketTtsVoiceData;
namespace synth = halvenmoor::PocketTtsSynthesizer;
namespace models = halvenmoor::testing::pockettts;
namespace pack = halvenmoor::testing::pockettts;

constexpr auto sessionHangGuard = std::chrono::seconds(120);
constexpr auto english = halvenmoor::PocketTtsLanguage::english;

std::string sessionFailure(auto body) {
    try {
        body();
    } catch (const halvenmoor::PocketTTSError& error) {
        return error.what();
    }
    return "no error";
}

// Keeps the frames that arrived before an error next to its message, so a test can check that a
// session spoke first and failed later.
struct SessionRun {
    std::vector<synth::AudioFrame> frames;
    std::string failure = "no error";
};

SessionRun readAll(PocketTtsSession& session) {
    SessionRun run;
    try {
        while (auto frame = session.frames().nextOrThrow(sessionHangGuard)) run.frames.push_back(std::move(*frame));
        // An empty optional can mean the end of the frames or a wait that ran out. Only a drained
        // stream has really ended; otherwise the run is marked as hung.
        if (!session.frames().isDrained()) run.failure = "hang guard";
    } catch (const halvenmoor::PocketTTSError& error) {
        run.failure = error.what();
    }
    return run;
}

// Collapses runs of equal indices: frames of utterances 0, 0, 0, 1, 1 give {0, 1}, while mixed-up
// utterances would show as {0, 1, 0}. A frame without an index counts as -1.
std::vector<int> utterancesOf(const std::vector<synth::AudioFrame>& frames) {
    std::vector<int> list;
    for (const auto& frame : frames)
        if (list.empty() || list.back() != frame.utteranceIndex.value_or(-1)) list.push_back(frame.utteranceIndex.value_or(-1));
    return list;
}

class PocketTtsSessions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testsupport::TemporaryDirectory();
        const auto tokenizer = pack::trainTinyTokenizer(folder_->path() / "spm");
        // Returning early leaves store_ null. SetUp() checks for that and fails each test with the
        // reason, before a test body can use the pointer.
        if (tokenizer.empty()) return;
        const auto root = folder_->path() / "pack";
        pack::writeTinyConstants(root, tokenizer);
        store_ = new PocketTtsStoreValues();
        store_->constantsBundle = std::make_shared<const halvenmoor::PocketTtsConstantsBundle>(
            halvenmoor::PocketTtsConstantsLoader::load(root));
        store_->condStepModel = models::makeCondStepModel(folder_->path());
        store_->condPrefillModel = models::makeCondPrefillModel(folder_->path());
        // End of speech from position 30 on: each chunk speaks a few frames.
        store_->flowlmStepModel = models::makeFlowLMStepModel(folder_->path(), 30);
        store_->flowDecoderModel = models::makeFlowDecoderModel(folder_->path());
        store_->mimiDecoderModel = models::makeMimiDecoderModel(folder_->path());
        store_->condLayerKeys =
            halvenmoor::PocketTtsLayerKeys::discover(*store_->condStepModel, models::tinyLayers, "cond_prefill", false);
        store_->flowlmLayerKeys =
            halvenmoor::PocketTtsLayerKeys::discover(*store_->flowlmStepModel, models::tinyLayers, "flowlm_step", true);
        store_->mimiDecoderKeysCache = halvenmoor::PocketTtsMimiKeys::discover(*store_->mimiDecoderModel);
        store_->languageRootDirectory = root;
        // Uses the same layer count and end position as the separate models above, so the tests
        // can put the same expectations to both paths. Its two functions are loaded from one
        // bundle.
        const auto bundle = models::writeTinyStateBundle(folder_->path(), {.layers = models::tinyLayers, .eosPosition = 30});
        store_->stateModelsStore = halvenmoor::PocketTtsStateModels{models::loadStateFunction(bundle, "prefill"),
                                                                    models::loadStateFunction(bundle, "generate")};
    }
    static void TearDownTestSuite() {
        // The models go first, while the directory they were made in still exists.
        delete store_;
        delete folder_;
    }
    void SetUp() override { ASSERT_NE(store_, nullptr) << "spm_train failed (Debian's sentencepiece)"; }

    // Returns a copy, so a test can reset or replace members without affecting the other tests.
    // The copy is shallow: constantsBundle still points to the shared constants, which have to be
    // replaced rather than edited.
    static PocketTtsStoreValues storeFor(halvenmoor::PocketTtsModelPlacement placement) {
        auto store = *store_;
        store.placement = placement;
        return store;
    }

    static inline testsupport::TemporaryDirectory* folder_ = nullptr;
    static inline PocketTtsStoreValues* store_ = nullptr;
};

TEST_F(PocketTtsSessions, SpeaksEachTextInOrderOnBothPaths) {
    for (const auto placement : {halvenmoor::PocketTtsModelPlacement::gpu, halvenmoor::PocketTtsModelPlacement::aneState}) {
        SCOPED_TRACE(std::string(halvenmoor::rawValue(placement)));
        const auto store = storeFor(placement);
        const auto session = synth::makeSession(&store, PocketTtsVoiceData{}, 5, english, 0.7F);
        session->enqueue("Hello world. The sea shore!");
        session->enqueue("  \n ");
        session->enqueue("she sells sea shells");
        session->finish();
        // Text that arrives after finish() is dropped without an error; the utterance list below
        // has no index 2.
        session->enqueue("too late");
        const auto run = readAll(*session);
        EXPECT_EQ(run.failure, "no error");
        EXPECT_EQ(utterancesOf(run.frames), (std::vector<int>{0, 1})) << "the blank text takes no index";
        ASSERT_FALSE(run.frames.empty());
        EXPECT_EQ(run.frames.front().frameIndex, 0);
        EXPECT_EQ(run.frames.front().chunkIndex, 0);
        for (std::size_t i = 1; i < run.frames.size(); ++i)
            if (run.frames[i].utteranceIndex != run.frames[i - 1].utteranceIndex) {
                EXPECT_EQ(run.frames[i].chunkIndex, 0);
                EXPECT_EQ(run.frames[i].frameIndex, 0);
            }

        // The same seed, voice and texts give the same frames.
        const auto again = synth::makeSession(&store, PocketTtsVoiceData{}, 5, english, 0.7F);
        again->enqueue("Hello world. The sea shore!");
        again->enqueue("she sells sea shells");
        again->finish();
        // The second session gets neither the blank text nor the late one, so equal frames also
        // show that those two leave no trace in the output.
        EXPECT_EQ(readAll(*again).frames, run.frames);
    }
}

TEST_F(PocketTtsSessions, CancelAndLeavingStopTheWorker) {
    for (const auto placement : {halvenmoor::PocketTtsModelPlacement::gpu, halvenmoor::PocketTtsModelPlacement::aneState}) {
        SCOPED_TRACE(std::string(halvenmoor::rawValue(placement)));
        auto store = storeFor(placement);
        const auto session = synth::makeSession(&store, PocketTtsVoiceData{}, 1, english, 0.7F);
        // Never ends by itself: more text is still to come.
        session->enqueue("one two three four five six seven eight nine ten eleven twelve");
        // Waiting for one frame makes sure the worker is already speaking when it is cancelled.
        // finish() was not called, so only the cancellation can end this session.
        ASSERT_TRUE(session->frames().next(sessionHangGuard).has_value());
        session->cancel();
        const auto rest = readAll(*session);
        EXPECT_EQ(rest.failure, "no error") << "cancellation ends the frames normally";
        session->enqueue("dropped");

        // A consumer that stops reading stops the session the same way; releasing the session
        // afterwards waits for nothing.
        const auto left = synth::makeSession(&store, PocketTtsVoiceData{}, 1, english, 0.7F);
        left->enqueue("one two three four five six seven eight nine ten eleven twelve");
        ASSERT_TRUE(left->frames().next(sessionHangGuard).has_value());
        left->frames().cancel();
    }
    // A session released while waiting for text closes its queue and joins its worker.
    auto store = storeFor(halvenmoor::PocketTtsModelPlacement::gpu);
    { const auto idle = synth::makeSession(&store, PocketTtsVoiceData{}, 1, english, 0.7F); }
}

TEST_F(PocketTtsSessions, FactoriesAndChunkFailuresReportThemselves) {
    const auto store = storeFor(halvenmoor::PocketTtsModelPlacement::gpu);
    EXPECT_EQ(sessionFailure([] { synth::makeSession(nullptr, {}, 1, english, 0.7F); }),
              "Processing failed: PocketTtsSynthesizer requires a model store context.");
    auto noState = storeFor(halvenmoor::PocketTtsModelPlacement::aneState);
    noState.stateModelsStore.reset();
    EXPECT_EQ(sessionFailure([&] { synth::makeSession(&noState, {}, 1, english, 0.7F); }),
              "Model PocketTTS state models not loaded not found");
    auto noKeys = storeFor(halvenmoor::PocketTtsModelPlacement::aneState);
    noKeys.mimiDecoderKeysCache.reset();
    EXPECT_EQ(sessionFailure([&] { synth::makeSession(&noKeys, {}, 1, english, 0.7F); }),
              "Model PocketTTS mimi_decoder keys not discovered not found");
    EXPECT_EQ(sessionFailure([&] { synth::makeStateSession(&store, {}, 1, english, 0, 0.7F); }),
              "Processing failed: PocketTTS maxTokensPerChunk must be greater than zero");

    PocketTtsVoiceData full;
    full.cacheSnapshot.emplace();
    // Each layer claims 511 positions, which leaves one of the 512 free. The factory already
    // refuses this, before any text is enqueued.
    for (int layer = 0; layer < models::tinyLayers; ++layer) full.cacheSnapshot->layers.push_back({{}, 511});
    EXPECT_EQ(sessionFailure([&] { synth::makeSession(&store, full, 1, english, 0.7F); }),
              "Processing failed: PocketTTS voice conditioning uses 511 of 512 cache positions, leaving too little room "
              "for generation");

    // A cloned voice on a pack without bos_before_voice: the regular factory refuses it at once,
    // the stateful session at its first chunk.
    PocketTtsVoiceData cloned{pack::rampValues(3 * 1024), 3, std::nullopt};
    auto noBos = storeFor(halvenmoor::PocketTtsModelPlacement::gpu);
    // The bundle is shared and const, so the constant is removed from a copy, which then gets a
    // shared pointer of its own.
    auto constants = *noBos.constantsBundle;
    constants.bosBeforeVoice.reset();
    noBos.constantsBundle = std::make_shared<const halvenmoor::PocketTtsConstantsBundle>(constants);
    EXPECT_NE(sessionFailure([&] { synth::makeSession(&noBos, cloned, 1, english, 0.7F); }).find("bos_before_voice"),
              std::string::npos);
    // Only the placement changes; the store still lacks the constant. The factory now succeeds,
    // and the error that ends the frames also keeps the second text from being spoken. No finish()
    // is needed.
    noBos.placement = halvenmoor::PocketTtsModelPlacement::aneState;
    const auto stateful = synth::makeSession(&noBos, cloned, 1, english, 0.7F);
    stateful->enqueue("hello");
    stateful->enqueue("never spoken");
    const auto run = readAll(*stateful);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(run.failure, "Processing failed: PocketTTS cloned-voice prefill requires bos_before_voice constant. "
                           "Re-download the language pack.");

    // A chunk that does not fit behind the voice ends the frames with the capacity error after
    // the frames it made.
    PocketTtsVoiceData crowded;
    crowded.cacheSnapshot.emplace();
    // 470 of 512 positions are taken, which leaves 42 for the text and the frames together: enough
    // for the factory to accept the voice and for some frames to be made.
    for (int layer = 0; layer < models::tinyLayers; ++layer) crowded.cacheSnapshot->layers.push_back({{}, 470});
    auto late = storeFor(halvenmoor::PocketTtsModelPlacement::gpu);
    // An end of speech at position 100000 lies far beyond the 512 cache positions, so the model
    // cannot stop by itself and has to run out of room. The subfolder keeps its files apart from
    // the shared model's.
    late.flowlmStepModel = models::makeFlowLMStepModel(folder_->path() / "late", 100000);
    const auto session = synth::makeSession(&late, crowded, 1, english, 0.7F);
    session->enqueue("one two three four five six seven eight nine ten");
    const auto failed = readAll(*session);
    EXPECT_FALSE(failed.frames.empty());
    EXPECT_NE(failed.failure.find("exhausted the KV cache"), std::string::npos) << failed.failure;
}

} // namespace pocket_session_tests
