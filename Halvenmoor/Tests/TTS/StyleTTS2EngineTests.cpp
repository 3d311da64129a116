// The StyleTTS2 model store, pipeline and manager on tiny stage models (TinyStyleTtsModels.hpp)
// run by onnxruntime; downloads come from a fake hub on loopback and the synthesis cache lives
// in a private home.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Halvenmoor/ASR/Phonemes/PhonemeChunker.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Audio/AudioWAV.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/TTS/StyleTtsFrontEnd.hpp"
#include "Halvenmoor/Tests/TTS/TinyStyleTtsModels.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Error.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Manager.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ModelStore.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Phonemizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ResourceDownloader.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Synthesizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2TextCleaner.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace {

namespace fs = std::filesystem;
using halvenmoor::StyleTTS2Error;
using halvenmoor::StyleTTS2Manager;
using halvenmoor::StyleTTS2ModelStore;
using halvenmoor::StyleTTS2Synthesizer;
using platform::MLComputeUnits;
using StyleKind = StyleTTS2Error::Kind;

// Runs the body and hands back a copy of the StyleTTS2Error it throws, so a test can check kind,
// detail and text separately. An exception of another type is not caught here and ends the calling
// test as a failure.
template <typename F>
StyleTTS2Error styleEngineErrorOf(F&& body) {
    try {
        body();
    } catch (const StyleTTS2Error& error) {
        return error;
    }
    // ADD_FAILURE records the failure and carries on, which a function returning a value needs.
    // The error returned next is a filler: a caller expecting notInitialized would match it, yet
    // the test still fails through this record.
    ADD_FAILURE() << "no StyleTTS2Error";
    return StyleTTS2Error::notInitialized();
}

// A private home and a models root holding the tiny models.
class StyleStoreTest : public ::testing::Test {
protected:
    // folder() reads root_, which is ready here because all members are constructed before the
    // constructor body runs.
    StyleStoreTest() : scopedHome_(home_.path().string()) { halvenmoor::testing::writeTinyStyleTtsModels(folder()); }
    // The store is given the root and works in this subfolder of it, so tests that remove or
    // replace a bundle must do it here.
    fs::path folder() const { return root_ / "styletts2"; }
    // Every call builds a fresh store that reads its default bundles from disk again. Tests that
    // change such a bundle therefore need a new store, while an older one keeps what it has
    // loaded.
    std::shared_ptr<StyleTTS2ModelStore> loadedStore(MLComputeUnits units = MLComputeUnits::all) const {
        auto store = std::make_shared<StyleTTS2ModelStore>(root_.path(), units);
        store->loadIfNeeded();
        return store;
    }
    // A flat, constant mel of 80 values a frame: mel(12) holds 960 floats. The frame count is
    // passed to the synthesizer separately, so the two can be made to disagree on purpose.
    static std::vector<float> mel(int frames, float value = 0.5f) { return std::vector<float>(80 * static_cast<std::size_t>(frames), value); }
    // The pad id 0 followed by count − 1 copies of id 50. The count must be at least 1, because
    // the first element is written unconditionally.
    static std::vector<std::int32_t> ids(int count) {
        std::vector<std::int32_t> result(static_cast<std::size_t>(count), 50);
        result[0] = 0;
        return result;
    }

    // Declaration order matters: scopedHome_ is built from home_.path(), so home_ has to come
    // first. Destruction runs in reverse, so scopedHome_ goes before the directory it was given.
    testsupport::TemporaryDirectory home_;
    testsupport::ScopedHome scopedHome_;
    testsupport::TemporaryDirectory root_;
};

// The two token-dependent stages, BERT and the sampler, must agree on the bucket for a given token
// count, since one feeds on the same padded length as the other.
TEST_F(StyleStoreTest, BucketsPlacementAndUnload) {
    const auto store = loadedStore();
    struct Case {
        int tokens;
        std::string bert;
    };
    // The counts sit on both sides of the edges: 57 is the last one served by the bundle without a
    // suffix, 58 the first to need T=64, 65 the first to need T=128, and 256 the largest that
    // fits.
    for (const auto& c : std::vector<Case>{{1, "bert_fp16.mlmodelc"},      {57, "bert_fp16.mlmodelc"},
                                           {58, "bert_fp16_t64.mlmodelc"}, {64, "bert_fp16_t64.mlmodelc"},
                                           {65, "bert_fp16_t128.mlmodelc"}, {256, "bert_fp16_t256.mlmodelc"}}) {
        EXPECT_EQ(store->bertModel(c.tokens)->url().filename(), c.bert) << c.tokens;
        // The sampler's name is derived from the BERT one. Eleven characters, "bert_fp16_t", are
        // cut off, so "bert_fp16_t64.mlmodelc" leaves "64.mlmodelc" to append to the sampler's own
        // prefix.
        EXPECT_EQ(store->samplerModel(c.tokens)->url().filename().string(),
                  c.tokens <= 57 ? "fused_diffusion_sampler_fp16.mlmodelc"
                                 : "fused_diffusion_sampler_fp16_t" + c.bert.substr(11));
    }
    // resolveBucket knows the suffixed sizes and not the short default model: one token resolves
    // to 64 here, although bertModel(1) above returned the bundle without a suffix.
    EXPECT_EQ(StyleTTS2ModelStore::resolveBucket(1), 64);
    // One token past the largest bucket. The error carries the offending count, not the bucket
    // limit.
    const auto error = styleEngineErrorOf([&] { store->bertModel(257); });
    EXPECT_EQ(error.kind(), StyleKind::noBucketAvailable);
    EXPECT_EQ(error.tokenCount(), 257);

    // A loaded bucket is served from memory: its file may go.
    const auto first = store->bertModel(100);
    fs::remove_all(folder() / "bert_fp16_t128.mlmodelc");
    // 100 and 128 tokens both round up to T=128, so the same model object must come back even
    // though its bundle was just deleted.
    EXPECT_EQ(store->bertModel(128), first);

    // Placement: each stage's own units, or the CPU for every model when asked.
    EXPECT_EQ(store->textEncoder()->configuration().computeUnits, MLComputeUnits::cpuOnly);
    EXPECT_EQ(store->refEncoder()->configuration().computeUnits, MLComputeUnits::cpuAndGPU);
    EXPECT_EQ(store->decoderPre()->configuration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(store->bertModel(64)->configuration().computeUnits, MLComputeUnits::all);
    // This second store loads although the T=128 BERT bundle is gone, because bucket bundles are
    // not part of the default set. The 200 tokens below ask for T=256, which is still on disk.
    const auto cpuStore = loadedStore(MLComputeUnits::cpuOnly);
    for (const auto& model : {cpuStore->bert(), cpuStore->decoderPre(), cpuStore->samplerModel(200)})
        EXPECT_EQ(model->configuration().computeUnits, MLComputeUnits::cpuOnly);

    // Unloading drops the models but not the folder: a stage accessor throws afterwards while
    // repoDir still answers. A store given no root and not yet loaded has no folder to report, so
    // there repoDir throws too.
    store->unload();
    EXPECT_EQ(styleEngineErrorOf([&] { store->decoderUpsample(); }).kind(), StyleKind::notInitialized);
    EXPECT_EQ(store->repoDir(), folder());
    EXPECT_EQ(styleEngineErrorOf([] { StyleTTS2ModelStore(std::nullopt, MLComputeUnits::all).repoDir(); }).kind(),
              StyleKind::notInitialized);
}

TEST_F(StyleStoreTest, MissingAndBrokenBundlesAreReported) {
    // The bundle is a directory, so it has to be removed before a plain file can be created under
    // the same name.
    fs::remove_all(folder() / "bert_fp16_t64.mlmodelc");
    std::ofstream(folder() / "bert_fp16_t64.mlmodelc") << "not a bundle";
    // Loading succeeds despite the broken T=64 bundle, since buckets are opened on demand. The
    // fault shows when 60 tokens ask for that size.
    const auto store = loadedStore();
    // Present but not loadable (the download step sees it and fetches nothing).
    auto error = styleEngineErrorOf([&] { store->bertModel(60); });
    EXPECT_EQ(error.kind(), StyleKind::corruptedModel);
    EXPECT_EQ(error.detail(), "bert_fp16_t64.mlmodelc");

    // Unlike a bucket, the duration predictor belongs to the default set, so its absence matters
    // as early as loadIfNeeded. It is removed before the copy so that the copied root lacks it as
    // well.
    fs::remove_all(folder() / "duration_predictor_fp16.mlmodelc");
    fs::create_directories(root_ / "offline");
    fs::copy(folder(), root_ / "offline" / "styletts2", fs::copy_options::recursive);
    // Offline mode is a process-wide switch and must be turned off again for later tests. That
    // happens because styleEngineErrorOf returns the StyleTTS2Error instead of letting it escape
    // past the reset.
    halvenmoor::ModelHub::setOfflineMode(true);
    error = styleEngineErrorOf([&] { StyleTTS2ModelStore(root_ / "offline", MLComputeUnits::all).loadIfNeeded(); });
    halvenmoor::ModelHub::setOfflineMode(false);
    EXPECT_EQ(error.kind(), StyleKind::downloadFailed) << error.what();
}

TEST_F(StyleStoreTest, BucketsAreFetchedOnFirstUse) {
    halvenmoor::testing::FakeHub hub{"Dravenholt/StyleTTS-2-coreml"};
    // Both bundles of the bucket move from disk to the hub. The file is read into the hub before
    // its folder is removed, so the two steps cannot be swapped.
    for (const auto* name : {"bert_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t64.mlmodelc"}) {
        hub.addFile(std::string("iteration_3/compiled/") + name + "/model.onnx",
                    halvenmoor::testing::readFile(folder() / name / "model.onnx"));
        fs::remove_all(folder() / name);
    }
    hub.publish();
    const auto store = loadedStore();
    EXPECT_EQ(hub.fileRequests(), 0u) << "the default bundles were all there";
    // The minimum level is shared by the whole process, so the old value is kept and put back once
    // the fetch has been logged.
    const auto minimum = platform::minimumLogLevel();
    platform::setMinimumLogLevel(platform::LogLevel::debug);
    testsupport::CapturedLog log(platform::LogLevel::info);
    // Asking for the sampler alone brings in the whole bucket. The two requests counted below are
    // the sampler and its BERT partner, which is why the BERT file exists although nobody asked
    // for it.
    EXPECT_EQ(store->samplerModel(64)->url(), folder() / "fused_diffusion_sampler_fp16_t64.mlmodelc");
    platform::setMinimumLogLevel(minimum);
    EXPECT_EQ(hub.fileRequests(), 2u);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Fetching StyleTTS2 bucket T=64 (2 bundles)"), messages.end());
    EXPECT_TRUE(fs::exists(folder() / "bert_fp16_t64.mlmodelc/model.onnx"));

    // A failing fetch names the bucket.
    fs::remove_all(folder() / "bert_fp16_t256.mlmodelc");
    // The T=256 BERT bundle was not put on the hub, so 200 tokens trigger a fetch that cannot
    // succeed.
    const auto error = styleEngineErrorOf([&] { store->bertModel(200); });
    EXPECT_EQ(error.kind(), StyleKind::downloadFailed);
    // rfind with position 0 is a starts-with check. What follows the prefix is the underlying
    // cause, which the test leaves open.
    EXPECT_EQ(error.detail().rfind("bucket T=256 — ", 0), 0u) << error.detail();
}

TEST_F(StyleStoreTest, PipelineRunsTheStagesInOrder) {
    const auto store = loadedStore();
    const StyleTTS2Synthesizer synthesizer(store);
    // Ids: the pad lasts one frame and every other token two, so F = 2N − 1 and the upsampler
    // gives 1024 samples a frame, less the 50-sample tail.
    for (const int n : {5, 57, 58, 256}) {
        const auto audio = synthesizer.synthesize(ids(n), mel(12), 12, 0.3f, 0.7f, 1);
        EXPECT_EQ(audio.size(), static_cast<std::size_t>(1024 * (2 * n - 1) - 50)) << n;
    }
    // The seed reaches the audio through the sampled style; with the reference style alone it
    // does not.
    const auto once = synthesizer.synthesize(ids(9), mel(12), 12, 1, 1, 5);
    EXPECT_EQ(synthesizer.synthesize(ids(9), mel(12), 12, 1, 1, 5), once);
    EXPECT_NE(synthesizer.synthesize(ids(9), mel(12), 12, 1, 1, 6), once);
    EXPECT_EQ(synthesizer.synthesize(ids(9), mel(12), 12, 0, 0, 5), synthesizer.synthesize(ids(9), mel(12), 12, 0, 0, 6));
    // Seed 0 is not a seed of its own: it selects the default one.
    EXPECT_EQ(synthesizer.synthesize(ids(9), mel(12), 12, 1, 1, 0),
              synthesizer.synthesize(ids(9), mel(12), 12, 1, 1, halvenmoor::StyleTTS2NoiseSource::defaultSeed));

    // Refused before any model runs: an unloaded store would otherwise answer notInitialized.
    const StyleTTS2Synthesizer idle(std::make_shared<StyleTTS2ModelStore>(root_.path(), MLComputeUnits::all));
    struct Refusal {
        std::vector<std::int32_t> ids;
        std::vector<float> mel;
        int frames;
        StyleKind kind;
    };
    // The rows are too many ids, no ids, no mel frames, and 160 mel values declared as 3 frames,
    // which needs 240. The last row is valid input: it passes every check and then fails on the
    // unloaded store, confirming that the others stopped sooner.
    for (const auto& r : std::vector<Refusal>{{ids(257), mel(3), 3, StyleKind::noBucketAvailable},
                                              {{}, mel(3), 3, StyleKind::invalidTensorShape},
                                              {ids(4), {}, 0, StyleKind::invalidTensorShape},
                                              {ids(4), mel(2), 3, StyleKind::invalidTensorShape},
                                              {ids(4), mel(3), 3, StyleKind::notInitialized}})
        EXPECT_EQ(styleEngineErrorOf([&] { idle.synthesize(r.ids, r.mel, r.frames, 0.3f, 0.7f, 1); }).kind(), r.kind);
    EXPECT_STREQ(styleEngineErrorOf([&] { idle.synthesize(ids(257), mel(3), 3, 0.3f, 0.7f, 1); }).what(),
                 "No StyleTTS2 token-axis bucket fits 257 tokens (max bucket = 256).");
}

TEST_F(StyleStoreTest, StageFailuresNameTheStage) {
    using testsupport::OnnxElementType;
    // A duration predictor with one output, and a BERT whose features stop one short of L.
    fs::remove_all(folder() / "duration_predictor_fp16.mlmodelc");
    // The graph is valid and loads without complaint. The missing second output can be noticed
    // when the stage has run, not before.
    testsupport::OnnxModelBuilder()
        .addInput("d_en", OnnxElementType::float32, {1, "c", "n"})
        .addInput("s", OnnxElementType::float32, {1, 128})
        .addInput("text_mask", OnnxElementType::float32, {1, "n"})
        .addNode("Identity", {"d_en"}, {"only"})
        .addOutput("only", OnnxElementType::float32, {1, "c", "n"})
        .writeBundle(folder() / "duration_predictor_fp16.mlmodelc");
    fs::remove_all(folder() / "bert_fp16_t64.mlmodelc");
    // Casting and unsqueezing turn the tokens into [1, 1, L]. Slicing axis 2 from 1 drops the
    // first position, with the end of 1000 clamped to the length, which leaves L − 1 features. The
    // other output stays correct: the transposed column [1, L, 1] times [1, 1, 3] broadcasts to
    // [1, L, 3]. So just one shape is wrong.
    testsupport::OnnxModelBuilder()
        .addInput("tokens", OnnxElementType::int32, {1, "l"})
        .addInput("attention_mask", OnnxElementType::int32, {1, "l"})
        .addInitializer("starts", OnnxElementType::int64, {1}, {1})
        .addInitializer("ends", OnnxElementType::int64, {1}, {1000})
        .addInitializer("axes", OnnxElementType::int64, {1}, {2})
        .addInitializer("features", OnnxElementType::float32, {1, 1, 3}, {1, 2, 3})
        .addInitializer("axis1", OnnxElementType::int64, {1}, {1})
        .addNode("Cast", {"tokens"}, {"ids"}, {{"to", std::int64_t{1}}})
        .addNode("Unsqueeze", {"ids", "axis1"}, {"row"})
        .addNode("Slice", {"row", "starts", "ends", "axes"}, {"features_d_en"})
        .addNode("Transpose", {"row"}, {"column"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .addNode("Mul", {"column", "features"}, {"embeddings"})
        .addOutput("features_d_en", OnnxElementType::float32, {1, 1, "m"})
        .addOutput("embeddings", OnnxElementType::float32, {1, "l", 3})
        .writeBundle(folder() / "bert_fp16_t64.mlmodelc");
    const auto store = loadedStore();
    const StyleTTS2Synthesizer synthesizer(store);

    // Five ids use the untouched default BERT, so the run gets as far as the duration predictor.
    auto error = styleEngineErrorOf([&] { synthesizer.synthesize(ids(5), mel(4), 4, 0.3f, 0.7f, 1); });
    EXPECT_STREQ(error.what(), "StyleTTS2 duration_predictor inference failed: expected 2 outputs, got 1");
    // With 58 ids the altered T=64 BERT runs. Its shape error comes first although the duration
    // predictor is still broken, because BERT runs before it.
    error = styleEngineErrorOf([&] { synthesizer.synthesize(ids(58), mel(4), 4, 0.3f, 0.7f, 1); });
    EXPECT_STREQ(error.what(), "StyleTTS2 bert.d_en tensor shape mismatch: expected [1, C, 64], got [1, 1, 63]");
    // The reference encoder given a mel its graph cannot take.
    fs::remove_all(folder() / "ref_encoder_fp16.mlmodelc");
    // A text encoder graph stands in the reference encoder's place: it loads as a bundle but fails
    // when run with a mel. The new store in the next line is needed because the existing one holds
    // the original encoder in memory.
    halvenmoor::testing::writeTinyStyleTextEncoder(folder() / "ref_encoder_fp16.mlmodelc");
    error = styleEngineErrorOf([&] { StyleTTS2Synthesizer(loadedStore()).synthesize(ids(5), mel(4), 4, 0.3f, 0.7f, 1); });
    EXPECT_EQ(error.kind(), StyleKind::inferenceFailed);
    EXPECT_EQ(error.detail(), "ref_encoder");
}

// The manager over a fake hub: models downloaded into a chosen root, the front end in the home.
class StyleManagerTest : public ::testing::Test {
protected:
    // The models are written to a local directory that does not outlive the constructor, so their
    // bytes are read into the hub here. root_ stays empty, which makes the manager download
    // everything it needs.
    StyleManagerTest() : scopedHome_(home_.path().string()) {
        testsupport::TemporaryDirectory models;
        halvenmoor::testing::writeTinyStyleTtsModels(models.path());
        for (const auto& entry : fs::directory_iterator(models.path()))
            hub_.addFile("iteration_3/compiled/" + entry.path().filename().string() + "/model.onnx",
                         halvenmoor::testing::readFile(entry.path() / "model.onnx"));
        hub_.publish();
        // The lexicon belongs to a different repository, so it is set directly on the server by
        // path rather than published with the model bundles.
        halvenmoor::testing::serveStyleTtsLexicon(hub_);
        // The grapheme-to-phoneme files are placed in the home beforehand and so add nothing to
        // the request counts.
        halvenmoor::testing::writeStyleTtsG2PAssets(halvenmoor::testing::kokoroFolderUnder(home_.path()));
        // A 16 kHz stereo reference of 0.4 s.
        const auto left = testsupport::makeSine(220, 16000, 6400, 0.3f);
        const auto right = testsupport::makeSine(330, 16000, 6400, 0.2f);
        testsupport::writeWav(reference(), {left, right}, 16000, testsupport::WavSampleFormat::pcm16);
    }
    fs::path reference() const { return home_ / "reference.wav"; }

    testsupport::TemporaryDirectory home_;
    testsupport::ScopedHome scopedHome_;
    testsupport::TemporaryDirectory root_;
    halvenmoor::testing::FakeHub hub_{"Dravenholt/StyleTTS-2-coreml"};
};

TEST_F(StyleManagerTest, SpeaksTextIpaAndIdsIntoTwentyFourKilohertzAudio) {
    StyleTTS2Manager manager(root_.path(), MLComputeUnits::cpuOnly);
    EXPECT_EQ(styleEngineErrorOf([&] { manager.synthesize("hello", reference(), 0.3f, 0.7f, 1); }).kind(),
              StyleKind::notInitialized);
    // Cleaning up a manager that was not initialised is harmless and does not prevent the start
    // that follows.
    manager.cleanup();
    // Overlapping starts share one initialisation: every bundle is fetched once.
    auto other = std::async(std::launch::async, [&] { manager.initialize(); });
    manager.initialize();
    // get() rethrows whatever the other thread's initialize threw, so a failure there is not lost.
    // Which of the two calls does the work is left open.
    other.get();
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(hub_.fileRequests(), 8u + 1u) << "eight default bundles and the lexicon";
    EXPECT_TRUE(fs::exists(root_ / "styletts2/decoder_upsample_fp16.mlmodelc/model.onnx"));
    EXPECT_TRUE(fs::exists(halvenmoor::testing::kokoroFolderUnder(home_.path()) / "us_lexicon_cache.json"));
    manager.initialize();
    EXPECT_EQ(hub_.fileRequests(), 9u);

    // Text: "hello world." says "həloʊ wɜɹld .", the pad and 13 symbols → F = 2·14 − 1 frames.
    const auto audio = manager.synthesize("hello world.", reference(), 0.3f, 0.7f, 42);
    // The 14 ids give 27 frames and 27598 samples. The lexicon spells "hello" with four symbols
    // ending in "O", which must have become "oʊ" for the count to come out.
    EXPECT_EQ(audio.size(), static_cast<std::size_t>(1024 * 27 - 50));
    EXPECT_EQ(manager.synthesize("hello world.", reference(), 0.3f, 0.7f, 42), audio);
    EXPECT_EQ(manager.synthesizeIPA("həloʊ wɜɹld .", reference(), 0.3f, 0.7f, 42), audio);
    const auto mel = manager.referenceMel(reference());
    // The 6400 source samples become 9600 at 24 kHz, giving 33 frames. Without resampling there
    // would be 22.
    EXPECT_EQ(mel.frames, 9600 / 300 + 1) << "resampled to 24 kHz first";
    EXPECT_EQ(manager.synthesize(halvenmoor::StyleTTS2TextCleaner::encode("həloʊ wɜɹld .", true), mel.mel, mel.frames, 0.3f,
                                 0.7f, 42),
              audio);

    // Written as a WAV and read back by FFmpeg at the engine's rate.
    const auto bytes = halvenmoor::AudioWAV::data(audio, 24000, false);
    const auto wav = home_ / "spoken.wav";
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto decoded = halvenmoor::AudioConverter(24000.0).resampleAudioFile(wav);
    // This has to stop the test on a mismatch, because the loop below indexes decoded by positions
    // of audio.
    ASSERT_EQ(decoded.size(), audio.size());
    // A stride of 997 checks 28 spots instead of all 27598 samples. The clamp expects a sample
    // beyond ±1 to come back at the limit.
    for (std::size_t i = 0; i < audio.size(); i += 997) EXPECT_NEAR(decoded[i], std::clamp(audio[i], -1.0f, 1.0f), 1e-4) << i;

    // IPA is not cut: more than 256 ids fail before any model runs.
    EXPECT_EQ(styleEngineErrorOf([&] { manager.synthesizeIPA(std::string(300, 'a'), reference(), 0.3f, 0.7f, 1); }).kind(),
              StyleKind::noBucketAvailable);
    // A reference that cannot be read.
    std::ofstream(home_ / "broken.wav") << "RIFF nonsense";
    const auto error = styleEngineErrorOf([&] { manager.synthesize("hello", home_ / "broken.wav", 0.3f, 0.7f, 1); });
    EXPECT_EQ(error.kind(), StyleKind::unsupportedReferenceAudio);

    manager.cleanup();
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(styleEngineErrorOf([&] { manager.referenceMel(reference()); }).kind(), StyleKind::notInitialized);
    // Starting again after a cleanup must give a working manager, and the same seed must reproduce
    // the audio from before it.
    manager.initialize();
    EXPECT_EQ(manager.synthesize("hello world.", reference(), 0.3f, 0.7f, 42), audio);
}

TEST_F(StyleManagerTest, LongTextIsSpokenInChunksWithOneSeedAndReference) {
    const auto manager = StyleTTS2Manager::downloadAndCreate(root_.path(), MLComputeUnits::cpuOnly);
    std::string text;
    for (int i = 0; i < 14; ++i) text += "hello world, quiet river sound. ";
    // The same front end as the manager's, to know where the chunks fall.
    halvenmoor::LexiconAssetCache cache;
    // Lexicon symbols missing from the cleaner's dictionary are filtered out, so the set must be
    // built from that dictionary for the phonemes to equal the manager's.
    std::set<std::string, std::less<>> allowed;
    for (const auto& [symbol, id] : halvenmoor::StyleTTS2TextCleaner::dictionary()) allowed.insert(symbol);
    // The manager's start above has already put the lexicon file in this folder, so this step has
    // to come after it.
    cache.ensureLoaded(halvenmoor::testing::kokoroFolderUnder(home_.path()), allowed);
    const auto lexicons = cache.lexicons();
    const auto phonemes = halvenmoor::StyleTTS2Phonemizer(lexicons.word, lexicons.caseSensitive).phonemize(text);
    // The limit is 255 because the pad takes one more id, which fills the largest bucket of 256.
    const auto chunks = halvenmoor::chunkPhonemes(phonemes, 255, halvenmoor::chunkBreakCharacters(), false);
    // With a single chunk the comparison below would say nothing about joining.
    ASSERT_GE(chunks.size(), 2u);
    std::vector<float> expected;
    for (const auto& chunk : chunks) {
        // The parts are appended directly, with the same seed and reference for every chunk. The
        // final comparison thus also rules out silence or blending between chunks.
        const auto part = manager->synthesizeIPA(chunk, reference(), 0.5f, 0.5f, 9);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(manager->synthesize(text, reference(), 0.5f, 0.5f, 9), expected);
}

TEST_F(StyleManagerTest, LexiconProblemsDifferInWeight) {
    // An unparseable lexicon only empties it; one that cannot be fetched stops the start.
    const auto kokoro = halvenmoor::testing::kokoroFolderUnder(home_.path());
    std::ofstream(kokoro / "us_lexicon_cache.json") << "{ not json";
    StyleTTS2Manager manager(root_.path(), MLComputeUnits::cpuOnly);
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    // Without a lexicon the words go to the grapheme-to-phoneme model ("bad" says B A D).
    EXPECT_EQ(manager.synthesize("bad", reference(), 0.3f, 0.7f, 1).size(), static_cast<std::size_t>(1024 * 9 - 50));

    // Both copies must go: with the local file present there would be nothing to fetch, and with
    // the served one present the fetch would succeed.
    fs::remove(kokoro / "us_lexicon_cache.json");
    hub_.server.removeFile("/Dravenholt/kokoro-82m-coreml/resolve/main/us_lexicon_cache.json");
    // The first manager has already filled root_ with the models, so the lexicon is what this
    // start still lacks.
    StyleTTS2Manager failing(root_.path(), MLComputeUnits::cpuOnly);
    const auto error = styleEngineErrorOf([&] { failing.initialize(); });
    EXPECT_EQ(error.kind(), StyleKind::downloadFailed);
    EXPECT_EQ(error.detail().rfind("us_lexicon_cache.json: ", 0), 0u) << error.detail();
    EXPECT_FALSE(failing.isAvailable());
}

} // namespace
