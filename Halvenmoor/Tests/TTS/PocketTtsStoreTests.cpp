// The PocketTTS model store on packs of tiny bundles served by a fake repository: the model sets
// of the three placements, loading once (and sharing an overlapping load), a failed load that
// leaves nothing behind and is tried again, voices, the Mimi encoders and the projection files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Halvenmoor/TTS/PocketTts/PocketTtsModelStore.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsFakeRepository.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace pocket_store_tests {

namespace fs = std::filesystem;
using halvenmoor::PocketTtsComputeUnits;
using halvenmoor::PocketTtsLanguage;
using halvenmoor::PocketTtsModelPlacement;
using halvenmoor::PocketTtsModelStore;
using halvenmoor::PocketTtsPrecision;
using halvenmoor::PocketTtsUnits;
using halvenmoor::testing::LogCapture;
using halvenmoor::testing::pockettts::PocketTtsFakeRepository;
namespace synth = halvenmoor::PocketTtsSynthesizer;

constexpr auto english = PocketTtsLanguage::english;

/// The detail of the PocketTTSError the action throws, or "no error".
std::string storeFailure(const std::function<void()>& action) {
    // Only PocketTTSError is turned into text. Another exception type escapes and fails the test,
    // so it cannot pass for an expected message.
    try {
        action();
    } catch (const halvenmoor::PocketTTSError& error) {
        return error.detail();
    }
    return "no error";
}

// Counts the store's log lines that begin with `start`; rfind with position 0 can match only at
// the very beginning. Comparing prefixes lets a test name a line whose tail varies, such as "Mimi
// encoder loaded in " with whatever follows it.
std::size_t storeLines(const LogCapture& log, const std::string& start) {
    const auto lines = log.messages("PocketTtsModelStore");
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

/// Frames of a short session on the store's values (gpu and ane-state stand-ins speak).
std::size_t framesSpoken(const PocketTtsModelStore& store) {
    // The session gets a pointer to this local copy, so the copy has to outlive it. Being declared
    // first, it is destroyed after the session.
    const auto values = store.values();
    const auto session = synth::makeSession(&values, halvenmoor::PocketTtsVoiceData{}, 3, english, 0.7F);
    session->enqueue("hello world");
    // The text is closed before the frames are drained. The loop below then counts until the first
    // empty result, and an error in the session is thrown here and fails the test.
    session->finish();
    std::size_t frames = 0;
    while (session->frames().nextOrThrow(std::chrono::seconds(120))) ++frames;
    return frames;
}

class PocketTtsStore : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
    // repository without its tokenizer. The english pack is served in every test; tests that need
    // other languages add them on top.
    void SetUp() override {
        ASSERT_TRUE(PocketTtsFakeRepository::ready()) << "spm_train failed (Debian's sentencepiece)";
        repository_.addPack(english);
    }
    // GoogleTest builds a new fixture for each test, so packs, injected faults and recorded
    // requests do not carry over from one test to the next.
    PocketTtsFakeRepository repository_;
};

// Each case loads a new store and checks three things: the log lines of the models it should load,
// the accessors that must work, and the accessors that must refuse because the placement has no
// such model.
TEST_F(PocketTtsStore, LoadsTheModelSetOfEachPlacement) {
    struct Case {
        PocketTtsModelPlacement placement;
        PocketTtsPrecision precision;
        PocketTtsComputeUnits units;
        // Prefixes that must each occur exactly once. The list need not be complete: the int8 gpu
        // case names only the step model, which is where it differs from the fp16 one.
        std::vector<std::string> loadLines;
    };
    // Overrides the units of the flow LM alone. The int8 gpu case must then log cpuOnly for its
    // step model, where the fp16 case with default units logs all.
    PocketTtsComputeUnits cpuFlow;
    cpuFlow.flowLM = PocketTtsUnits::cpuOnly;
    const std::vector<Case> cases{
        {PocketTtsModelPlacement::gpu, PocketTtsPrecision::fp16, {},
         {"Loaded cond_prefill.mlmodelc (computeUnits=all)", "Loaded flowlm_step.mlmodelc (computeUnits=all)",
          "Loaded flow_decoder_fused.mlmodelc (computeUnits=all)", "Loaded mimi_decoder.mlmodelc (computeUnits=cpuOnly)"}},
        {PocketTtsModelPlacement::gpu, PocketTtsPrecision::int8, cpuFlow,
         {"Loaded flowlm_stepv2.mlmodelc (computeUnits=cpuOnly)"}},
        {PocketTtsModelPlacement::ane, PocketTtsPrecision::int8, {},
         {"Loaded cond_prefill_ane.mlmodelc (computeUnits=all)",
          "Loaded flowlm_step_ane.mlmodelc (computeUnits=cpuAndNeuralEngine)"}},
        {PocketTtsModelPlacement::aneState, PocketTtsPrecision::fp16, {},
         {"Loaded pocket_state.mlmodelc (functions: prefill, generate; computeUnits=cpuAndNeuralEngine)",
          "Loaded mimi_decoder.mlmodelc (computeUnits=cpuOnly)"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(halvenmoor::rawValue(entry.placement)) +
                     (entry.precision == PocketTtsPrecision::fp16 ? " fp16" : " int8"));
        // A root of its own for each case, named like "gpu16" or "gpu8" after the placement's raw
        // value and the precision. Files fetched for one case therefore cannot stand in for files
        // that another case fails to fetch.
        const auto root = repository_.freshRoot(std::string(halvenmoor::rawValue(entry.placement)) +
                                                (entry.precision == PocketTtsPrecision::fp16 ? "16" : "8"));
        PocketTtsModelStore store(english, root, entry.precision, entry.placement, entry.units);
        EXPECT_FALSE(store.isLoaded());
        LogCapture log;
        store.loadIfNeeded();
        ASSERT_TRUE(store.isLoaded());
        for (const auto& line : entry.loadLines) EXPECT_EQ(storeLines(log, line), 1u) << line;
        EXPECT_EQ(storeLines(log, "Loading PocketTTS CoreML models (language=english, precision=" +
                                      std::string(entry.precision == PocketTtsPrecision::fp16 ? "fp16" : "int8") + ")..."),
                  1u);
        EXPECT_EQ(storeLines(log, "PocketTTS constants loaded"), 1u);
        EXPECT_EQ(store.repoDir(), PocketTtsFakeRepository::languageRoot(root, english));
        EXPECT_NE(store.constants()->tokenizer, nullptr);
        EXPECT_NE(store.mimiDecoder(), nullptr);
        EXPECT_EQ(store.mimiDecoderKeys().audioOutput, "frame_audio");
        const auto values = store.values();
        EXPECT_EQ(values.placement, entry.placement);
        EXPECT_EQ(values.languageRootDirectory, store.repoDir());

        // The ane-state placement keeps its two functions in one bundle and has no separate
        // conditioning or flow LM step models. Their accessors must throw, not return null, and
        // the checks after this block would fail here, hence the continue.
        if (entry.placement == PocketTtsModelPlacement::aneState) {
            EXPECT_EQ(storeFailure([&] { store.condStep(); }), "PocketTTS cond_step model not loaded");
            EXPECT_EQ(storeFailure([&] { store.flowlmLayerKeys(); }), "PocketTTS flowlm_step layer keys not discovered");
            EXPECT_FALSE(store.hasCondPrefill());
            EXPECT_NE(store.stateModels().generate, nullptr);
            EXPECT_GT(framesSpoken(store), 0u);
            continue;
        }
        EXPECT_EQ(storeFailure([&] { store.stateModels(); }), "PocketTTS state models not loaded");
        // Both accessors return the same model object in the gpu and ane placements, so the two
        // sets of layer keys must be equal as well.
        EXPECT_EQ(store.condStep(), store.condPrefill());
        EXPECT_TRUE(store.hasCondPrefill());
        EXPECT_EQ(store.condPrefillLayerKeys(), store.condLayerKeys());
        if (entry.placement == PocketTtsModelPlacement::ane) {
            // For ane the key names must equal the generated set for six layers, where the flag
            // tells the conditioning model (false) from the step model (true). The gpu branch
            // checks names taken from its own models instead.
            EXPECT_EQ(store.condLayerKeys(), halvenmoor::PocketTtsLayerKeys::neuralEngineKeys(6, false));
            EXPECT_EQ(store.flowlmLayerKeys(), halvenmoor::PocketTtsLayerKeys::neuralEngineKeys(6, true));
        } else {
            EXPECT_EQ(store.flowlmLayerKeys().transformerOut, "transformer_out");
            EXPECT_EQ(store.condLayerKeys().cacheKeys.front(), "new_cache_1_c");
            EXPECT_GT(framesSpoken(store), 0u);
        }
    }
}

// Covers both ways to avoid a second load: callers that arrive while a load is running wait for
// its result, and a caller that arrives afterwards returns at once.
TEST_F(PocketTtsStore, LoadsOnceAndSharesAnOverlappingLoad) {
    const auto root = repository_.freshRoot("once");
    PocketTtsModelStore store(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu, {});
    // The pack's listing answers slowly, so the callers' loads overlap.
    repository_.hub.server.addFault(repository_.hub.listingPath("v2.1/english"),
                                    testsupport::HttpFault::delayBeforeHeaders(std::chrono::milliseconds(400)));
    LogCapture log;
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) callers.emplace_back([&] { store.loadIfNeeded(); });
    // The threads use the store and the log by reference, so all of them are joined before
    // anything is checked. Three calls must then leave one heading in the log and one request for
    // the decoder file.
    for (auto& caller : callers) caller.join();
    EXPECT_TRUE(store.isLoaded());
    EXPECT_EQ(storeLines(log, "Loading PocketTTS CoreML models"), 1u);
    EXPECT_EQ(repository_.requestsFor("v2.1/english/mimi_decoder.mlmodelc/model.onnx"), 1u);

    // The requests are cleared but the log is not. Below, zero requests therefore belong to the
    // repeated call alone, while the heading count stays at the one from the first load.
    repository_.hub.server.clearRequests();
    const auto model = store.flowlmStep();
    store.loadIfNeeded();
    EXPECT_EQ(repository_.hub.server.requests().size(), 0u);
    EXPECT_EQ(storeLines(log, "Loading PocketTTS CoreML models"), 1u);
    EXPECT_EQ(store.flowlmStep(), model);
}

// Breaks a complete pack in two ways under two placements, four runs in all. In each run a load
// has to fail twice without leaving any part visible, and the same store object has to load once
// the file is back.
TEST_F(PocketTtsStore, AFailedLoadPublishesNothingAndIsTriedAgain) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& languageRoot)> breakPack;
        std::function<void(const fs::path& languageRoot)> repair;
    };
    // Holds the good file between breakPack and repair, outside the language folder. All four runs
    // share it, which works because each repair moves the file back out before the next run
    // begins.
    const auto stash = repository_.freshRoot("stash");
    const std::vector<Case> cases{
        // Models in, constants unreadable.
        {"constants", [&](const fs::path& languageRoot) {
             fs::create_directories(stash);
             fs::rename(languageRoot / "constants_bin/text_embed_table.bin", stash / "table.bin");
         },
         [&](const fs::path& languageRoot) { fs::rename(stash / "table.bin", languageRoot / "constants_bin/text_embed_table.bin"); }},
        // A Mimi decoder whose state names cannot be matched.
        {"mimi keys", [&](const fs::path& languageRoot) {
             fs::create_directories(stash);
             fs::rename(languageRoot / "mimi_decoder.mlmodelc/model.onnx", stash / "mimi.onnx");
             // A valid model with one input and one output but no state tensors. It can be opened
             // like any other, so the failure comes from matching its names and not from reading
             // the file.
             halvenmoor::testing::pockettts::OnnxModelBuilder odd;
             odd.addInput("latent", testsupport::OnnxElementType::float32, {1, 32})
                 .addNode("Identity", {"latent"}, {"other"})
                 .addOutput("other", testsupport::OnnxElementType::float32, {1, 32});
             // The odd model takes the place of the file just moved away. The repair renames the
             // good file back to the same path, and a rename replaces a file that already stands
             // there.
             odd.writeBundle(languageRoot / "mimi_decoder.mlmodelc");
         },
         [&](const fs::path& languageRoot) { fs::rename(stash / "mimi.onnx", languageRoot / "mimi_decoder.mlmodelc/model.onnx"); }},
    };
    for (const auto placement : {PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::aneState}) {
        for (const auto& entry : cases) {
            SCOPED_TRACE(entry.name + " " + std::string(halvenmoor::rawValue(placement)));
            const auto root = repository_.freshRoot("broken-" + entry.name + std::string(halvenmoor::rawValue(placement)));
            const auto languageRoot = PocketTtsFakeRepository::languageRoot(root, english);
            // The pack is downloaded before the store exists, so breakPack finds its files on disk
            // and the store meets the damage on its first load.
            halvenmoor::PocketTtsResourceDownloader::ensureModels(english, root, PocketTtsPrecision::fp16, placement);
            entry.breakPack(languageRoot);

            PocketTtsModelStore store(english, root, PocketTtsPrecision::fp16, placement, {});
            EXPECT_ANY_THROW(store.loadIfNeeded());
            EXPECT_FALSE(store.isLoaded());
            // Which check is the telling one depends on the placement. An ane-state store has no
            // conditioning model even when loaded, and a gpu store has no state models, so both
            // are asked for in each run. The decoder and the constants belong to both placements.
            EXPECT_EQ(storeFailure([&] { store.mimiDecoder(); }), "PocketTTS mimi_decoder model not loaded");
            EXPECT_EQ(storeFailure([&] { store.condStep(); }), "PocketTTS cond_step model not loaded");
            EXPECT_EQ(storeFailure([&] { store.stateModels(); }), "PocketTTS state models not loaded");
            EXPECT_EQ(storeFailure([&] { store.constants(); }), "PocketTTS constants not loaded");
            // values() does not throw on an unloaded store. It returns a set with a null model, so
            // its callers have to look at the pointer themselves.
            EXPECT_EQ(store.values().mimiDecoderModel, nullptr);
            EXPECT_ANY_THROW(store.loadIfNeeded()) << "tried again, and fails again";

            entry.repair(languageRoot);
            // The same store is used again, not a new one: the two failures must not have left it
            // in a state that blocks a later load.
            store.loadIfNeeded();
            EXPECT_TRUE(store.isLoaded());
            EXPECT_NE(store.constants(), nullptr);
            EXPECT_NE(store.mimiDecoder(), nullptr);
        }
    }
}

// Follows voiceData() through three stages: refused before the pack is loaded, read from disk once
// and then kept, and asked for again after a failure.
TEST_F(PocketTtsStore, VoicesAreReadOnceAndNeedThePack) {
    PocketTtsModelStore store(english, repository_.freshRoot("voices"), PocketTtsPrecision::fp16,
                              PocketTtsModelPlacement::gpu, {});
    EXPECT_EQ(storeFailure([&] { store.voiceData("alba"); }), "PocketTTS repository not loaded");
    EXPECT_EQ(storeFailure([&] { store.repoDir(); }), "PocketTTS repository not loaded");
    EXPECT_FALSE(store.isMimiEncoderAvailable());

    store.loadIfNeeded();
    const auto alba = store.voiceData("alba");
    ASSERT_TRUE(alba.cacheSnapshot.has_value());
    // With its file gone, an equal second result can only come from what the store kept of the
    // first read.
    fs::remove(store.repoDir() / "constants_bin/alba.safetensors");
    EXPECT_EQ(store.voiceData("alba"), alba) << "served from memory";

    // Only requests for the unknown voice are counted from here. Two failing calls must make two
    // requests: one would mean that the failure was remembered, more would mean retries within a
    // call.
    repository_.hub.server.clearRequests();
    EXPECT_ANY_THROW(store.voiceData("nobody"));
    EXPECT_ANY_THROW(store.voiceData("nobody"));
    EXPECT_EQ(repository_.requestsFor("v2.1/english/constants_bin/nobody.safetensors"), 2u) << "a failure is not kept";
}

// Two stores share one root. The english pack has no encoder of its own and falls back to the
// shared one; the french pack brings its own and must use it.
TEST_F(PocketTtsStore, MimiEncoderOfThePackOrTheSharedOne) {
    repository_.addPack(PocketTtsLanguage::french24L, {.without = {}, .withPackEncoder = true});
    const auto root = repository_.freshRoot("encoders");

    PocketTtsModelStore englishStore(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState, {});
    EXPECT_EQ(storeFailure([&] { englishStore.mimiEncoder(); }), "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
    englishStore.loadIfNeeded();
    // Loading the pack does not fetch an encoder, so none is available until
    // loadMimiEncoderIfNeeded() is called.
    EXPECT_FALSE(englishStore.isMimiEncoderAvailable());
    LogCapture log;
    englishStore.loadMimiEncoderIfNeeded();
    EXPECT_NE(englishStore.mimiEncoder(), nullptr);
    EXPECT_FALSE(englishStore.mimiEncoderIsPackLocal());
    EXPECT_EQ(storeLines(log, "Loading Mimi encoder for voice cloning..."), 1u);
    // The requests were not cleared since the store was created, so zero covers the pack load as
    // well as the encoder load: the store never lists an encoder folder for this pack.
    EXPECT_EQ(repository_.hub.server.requestCount(repository_.hub.listingPath("v2.1/english/mimi_encoderv3.mlmodelc")), 0u);
    // The shared encoder on disk is enough, without the pack's own.
    EXPECT_TRUE(englishStore.isMimiEncoderAvailable());
    // The second call must return without loading. The finished line would otherwise appear twice.
    englishStore.loadMimiEncoderIfNeeded();
    EXPECT_EQ(storeLines(log, "Mimi encoder loaded in "), 1u);

    PocketTtsModelStore frenchStore(PocketTtsLanguage::french24L, root, PocketTtsPrecision::fp16,
                                    PocketTtsModelPlacement::gpu, {});
    // The encoder is loaded here without a call to loadIfNeeded() before it. The shared encoder
    // already lies in this root, yet the pack's own has to win.
    frenchStore.loadMimiEncoderIfNeeded();
    EXPECT_TRUE(frenchStore.mimiEncoderIsPackLocal());
    EXPECT_EQ(storeLines(log, "Loading pack-local Mimi encoder (french_24l)..."), 1u);
}

TEST_F(PocketTtsStore, ProjectionFilesMustHoldExactlyTheirValues) {
    // Reading a projection file depends only on the path and the count passed in. The store is
    // const, has no root and is never loaded.
    const PocketTtsModelStore store(english, std::nullopt, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu, {});
    const auto folder = repository_.freshRoot("projection");
    fs::create_directories(folder);
    // 32768 floats of 4 bytes make the 131072 bytes that the size check expects. The ramp starts
    // at 1 and rises by 0.5, so element 3 is 1 + 3 × 0.5 = 2.5.
    platform::writeFileAtomically(folder / "exact.bin", halvenmoor::testing::pockettts::floatBytes(
                                                            halvenmoor::testing::pockettts::rampValues(32768, 1, 0.5F)));
    // One byte short, the smallest possible deviation. The file must be refused as a whole, not
    // read up to its last complete float.
    platform::writeFileAtomically(folder / "short.bin", std::string(131071, '\0'));

    LogCapture log;
    const auto exact = store.loadProjectionFloats(folder / "exact.bin", 32768);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), 32768u);
    EXPECT_EQ(exact->at(3), 2.5F);
    EXPECT_FALSE(store.loadProjectionFloats(folder / "short.bin", 32768).has_value());
    EXPECT_EQ(log.levelsOf("PocketTTS projection file short.bin has 131071 bytes, expected 131072; ignoring."),
              std::vector<platform::LogLevel>{platform::LogLevel::error});
    EXPECT_FALSE(store.loadProjectionFloats(folder / "missing.bin", 32768).has_value());
    EXPECT_EQ(log.messages("PocketTtsModelStore").size(), 1u) << "a missing file is silent";
}

// Clones the same samples with several packs that use the shared encoder. The english result
// serves as the reference: packs without projection files must return it unchanged, and the pack
// with them must return the projected values. The last part repeats this with an encoder from the
// pack.
TEST_F(PocketTtsStore, SpeakerProjectionOfTheSharedEncoder) {
    repository_.addPack(PocketTtsLanguage::french24L, {.without = {}, .withPackEncoder = false, .withSpeakerProjection = true});
    repository_.addPack(PocketTtsLanguage::german24L);
    repository_.addPack(PocketTtsLanguage::german);
    const auto root = repository_.freshRoot("projection-packs");
    struct Case {
        PocketTtsLanguage language;
        bool projected;
        // The full text of the one line the store must log; empty means that it must log nothing.
        // The english pack has no projection files either but gets no warning.
        std::string warning;
    };
    const std::vector<Case> cases{
        {PocketTtsLanguage::french24L, true, ""},
        {PocketTtsLanguage::german24L, false,
         "PocketTTS speaker projection assets missing for german_24l (need encoder_recover_pinv.bin at repo root and "
         "speaker_proj_weight.bin in constants_bin). Live voice cloning will not place the voice correctly until they "
         "are available."},
        {PocketTtsLanguage::german, false,
         "PocketTTS live voice cloning for the german (6-layer) pack requires the pack-local mimi_encoderv3.mlmodelc, "
         "which is unavailable \u2014 the shared-encoder fallback produces garbled/truncated output for this pack. "
         "Retry once the encoder can be downloaded, or use the 24-layer variant (german_24l)."},
        {english, false, ""},
    };
    // 1.5 s of a ramp: the tiny encoder's frames are the means of their samples.
    std::vector<float> samples(36000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 36000.0F;
    PocketTtsModelStore englishStore(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu, {});
    englishStore.loadIfNeeded();
    englishStore.loadMimiEncoderIfNeeded();
    const auto plain = englishStore.cloneVoice(samples);
    ASSERT_EQ(plain.promptLength, 19);

    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(halvenmoor::rawValue(entry.language)));
        PocketTtsModelStore store(entry.language, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu, {});
        EXPECT_FALSE(store.speakerProjection().has_value()) << "the pack's folder is not known yet";
        store.loadIfNeeded();
        // Capturing begins after loadIfNeeded(), so the comparison below sees only what
        // speakerProjection() logs and can demand the exact list of lines.
        LogCapture log;
        const auto projection = store.speakerProjection();
        EXPECT_EQ(projection.has_value(), entry.projected);
        EXPECT_EQ(log.messages("PocketTtsModelStore"),
                  entry.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{entry.warning});
        store.loadMimiEncoderIfNeeded();
        EXPECT_FALSE(store.mimiEncoderIsPackLocal());
        const auto voice = store.cloneVoice(samples);
        ASSERT_EQ(voice.audioPrompt.size(), plain.audioPrompt.size());
        // Without a projection the encoder's output must pass through untouched, so the whole
        // voice is compared exactly and without a tolerance. This includes the german packs, which
        // are warned about but still cloned.
        if (!entry.projected) {
            EXPECT_EQ(voice, plain);
            continue;
        }
        // Down with the pseudo-inverse (all 0.5) and up with the pack's weight (all 0.25): every
        // value of a frame becomes 32 × 0.25 × 0.5 × the sum of the frame's encoder values.
        for (int frame = 0; frame < voice.promptLength; ++frame) {
            double sum = 0;
            for (int d = 0; d < 1024; ++d) sum += plain.audioPrompt[static_cast<std::size_t>(frame * 1024 + d)];
            // Both matrices are constant, so all values of a frame are equal and index 7 can speak
            // for the rest. The tolerance grows with the result; the fixed 1e-4 keeps it above
            // zero where the sum is close to zero, as it may be at the start of the ramp.
            EXPECT_NEAR(voice.audioPrompt[static_cast<std::size_t>(frame * 1024 + 7)], 4 * sum, 1e-3 * std::abs(4 * sum) + 1e-4);
        }
    }

    // With the pack's own encoder the projection files are never read.
    repository_.addPack(PocketTtsLanguage::french24L, {.without = {}, .withPackEncoder = true, .withSpeakerProjection = true});
    // The french pack is added again, now with an encoder. A new root makes the store fetch this
    // form of it and not reuse the files that the loop above left on disk.
    const auto packRoot = repository_.freshRoot("projection-pack-local");
    PocketTtsModelStore packLocal(PocketTtsLanguage::french24L, packRoot, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu, {});
    packLocal.loadIfNeeded();
    packLocal.loadMimiEncoderIfNeeded();
    ASSERT_TRUE(packLocal.mimiEncoderIsPackLocal());
    // Cut to one byte less than the size check allows. Reading the file would log an error, so the
    // empty log below is proof that cloning did not touch it.
    fs::resize_file(PocketTtsFakeRepository::repoFolder(packRoot) / "encoder_recover_pinv.bin", 131071);
    LogCapture log;
    const auto local = packLocal.cloneVoice(samples);
    EXPECT_TRUE(log.messages("PocketTtsModelStore").empty()) << "no projection file was read";
    // Value 100 of the second frame. The pack's encoder gives 0.1 more than the shared one, which
    // shows both whose output this is and that no projection was applied to it.
    EXPECT_NEAR(local.audioPrompt[1024 + 100], plain.audioPrompt[1024 + 100] + 0.1F, 1e-4) << "the pack encoder's own values";
}

// Loading one precision deletes the step model of the other unless a live store still uses it. The
// first half shows the protection, the second the deletion once the users are gone.
TEST_F(PocketTtsStore, ALiveStoreKeepsItsStepModelOnDisk) {
    const auto root = repository_.freshRoot("live");
    const auto languageRoot = PocketTtsFakeRepository::languageRoot(root, english);
    {
        // Both stores stay alive up to the closing brace, so the int8 load must leave the fp16
        // step model on disk. Leaving the block destroys them and ends their hold on the files.
        PocketTtsModelStore fp16Store(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu, {});
        fp16Store.loadIfNeeded();
        PocketTtsModelStore int8Store(english, root, PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu, {});
        int8Store.loadIfNeeded();
        EXPECT_TRUE(fs::exists(languageRoot / "flowlm_step.mlmodelc/model.onnx"));
        EXPECT_TRUE(fs::exists(languageRoot / "flowlm_stepv2.mlmodelc/model.onnx"));
    }
    // Placements without a precision's own step model hold none.
    const PocketTtsModelStore aneStore(english, root, PocketTtsPrecision::fp16, PocketTtsModelPlacement::ane, {});
    // The ane store is alive and was created with fp16, yet it must not count as a user of the
    // fp16 step model. If it did, the int8 load below would have to keep that model.
    EXPECT_FALSE(halvenmoor::PocketTtsResourceDownloader::isStepModelInUse(english, PocketTtsPrecision::fp16));
    PocketTtsModelStore int8Again(english, root, PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu, {});
    int8Again.loadIfNeeded();
    // The whole bundle folder must be gone, not just the model file in it.
    EXPECT_FALSE(fs::exists(languageRoot / "flowlm_step.mlmodelc"));
}

} // namespace pocket_store_tests
