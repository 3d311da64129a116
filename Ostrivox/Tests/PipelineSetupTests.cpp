// The pipeline object: construction, model states, discovery and download from a fake hub on the
// loopback server, loading and prewarming the tiny model set, the tokenizer (local, damaged, from
// the hub), and one transcription through runTranscribeTask.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Ostrivox/Decoder/TextDecoder.hpp"
#include "Ostrivox/Models/ModelUtilities.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Tests/PipelineTestSupport.hpp"
#include "TestSupport/Http/RefusingPort.hpp"

namespace ostrivox {
namespace {

namespace fs = std::filesystem;
using quorbel::ModelState;
using testing::LoggedLines;
using testing::PipelineHub;

// Searches one snapshot of the caught lines for a substring, so callers can leave out changing
// parts such as temporary paths. With no lines caught the answer is false.
bool logged(const LoggedLines& lines, const std::string& text) {
    const auto all = lines.lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Runs the action and hands back the WhisperError it throws, by value because the caught object
// ends with its handler. Other exception types pass through to the test.
template <class Action>
WhisperError whisperErrorOf(Action&& action) {
    try {
        action();
    } catch (const WhisperError& error) {
        return error;
    }
    // A missing error is recorded as a non-fatal failure, since fatal gtest macros need a void
    // function. The placeholder returned next lets the caller's comparisons run on.
    ADD_FAILURE() << "no WhisperError";
    return WhisperError::initializationError("none");
}

/// A local model folder and a tokenizer folder with the test tokenizer.
struct LocalModels {
    // The body may use models() and tokenizers() although root is declared last, because members
    // are constructed before the constructor body runs. Turning these writes into member
    // initializers placed ahead of root would break that.
    explicit LocalModels(const testsupport::WhisperModelSetOptions& sizes = testing::helloWorldModelSet()) {
        testsupport::writeWhisperModelSet(models(), sizes);
        testsupport::writeWhisperTokenizerFiles(tokenizers());
    }
    fs::path models() const { return root.path() / "models"; }
    fs::path tokenizers() const { return root.path() / "tokenizers"; }
    OstrivoxConfig config() const { return testing::localConfig(models(), tokenizers()); }
    testsupport::TemporaryDirectory root{"ostrivox-pipeline"};
};

// Counts stop requests and does not forward them to the base class. The test keeps its own shared
// pointer, so the count can be read even after the pipeline is gone.
class RecordingProcessor : public AudioProcessor {
public:
    void stopRecording() override { ++stops; }
    std::atomic<int> stops{0};
};

/// Mel and encoder stand-ins that hold no model.
class PlainExtractor : public FeatureExtracting {
public:
    // The extractor returns its audio and the encoder its features unchanged, so these two serve
    // tests of loading and states, not of transcription.
    std::optional<std::int64_t> melCount() const override { return 8; }
    std::optional<std::int64_t> windowSamples() const override { return 480000; }
    MultiArrayRef logMelSpectrogram(const MultiArrayRef& audio, const platform::CancellationToken&) override { return audio; }
};
class PlainEncoder : public AudioEncoding {
public:
    // The pipeline infers its variant from this width together with the decoder's vocabulary size:
    // 512 with 51865 gives base.
    std::optional<std::int64_t> embedSize() const override { return 512; }
    MultiArrayRef encodeFeatures(const MultiArrayRef& features, const platform::CancellationToken&) override { return features; }
};

/// Shows the protected state assignment and counts built tasks and loads.
class InspectablePipeline : public Ostrivox {
public:
    using Ostrivox::Ostrivox;
    using Ostrivox::setModelState;
    // With skipTokenizer set, loading finishes without a tokenizer, which is how a test reaches
    // the error for a missing one.
    void loadTokenizerIfNeeded() override {
        if (!skipTokenizer) Ostrivox::loadTokenizerIfNeeded();
    }
    void loadModels(bool prewarmMode) override {
        // Counted before the base call, so a load that throws is included as well.
        ++loads;
        Ostrivox::loadModels(prewarmMode);
    }
    // Counts and then delegates, so real tasks still run; an unchanged count shows that a run
    // stopped before building its task.
    std::unique_ptr<TranscribeTask> setupTranscribeTask(
        const TranscriptionTimings& timings, const std::shared_ptr<platform::Progress>& progress,
        const std::shared_ptr<AudioProcessing>& processor, const std::shared_ptr<AudioEncoding>& encoder,
        const std::shared_ptr<FeatureExtracting>& extractor, const std::shared_ptr<SegmentSeeking>& seeker,
        const std::shared_ptr<TextDecoding>& decoder, const std::shared_ptr<WhisperTokenizer>& words) override {
        ++tasks;
        return Ostrivox::setupTranscribeTask(timings, progress, processor, encoder, extractor, seeker, decoder, words);
    }
    // Must be set between construction and the first load. That works when the config has load set
    // to false, since make() then leaves the models alone.
    bool skipTokenizer = false;
    // Atomic because runTranscribeTask is called from several threads on one pipeline.
    std::atomic<int> loads{0};
    std::atomic<int> tasks{0};
};

using StateChange = std::pair<std::optional<ModelState>, ModelState>;

TEST(OstrivoxModelUtilities, VariantsTokenizerRepositoriesAndFolderOrder) {
    struct Case {
        std::int64_t vocabulary;
        std::int64_t width;
        ModelVariant variant;
    };
    // The vocabulary picks the family and the width the size within it. A width without a match
    // falls back to base, as 640 does with 51865 and 1280 with 51864. With 51866 the width does
    // not matter: 384 would mean tiny elsewhere but gives largev3 here.
    const std::vector<Case> cases{{51865, 1280, ModelVariant::largev2}, {51865, 1024, ModelVariant::medium},
                                  {51865, 640, ModelVariant::base},     {51865, 384, ModelVariant::tiny},
                                  {51864, 384, ModelVariant::tinyEn},   {51864, 768, ModelVariant::smallEn},
                                  {51864, 1280, ModelVariant::baseEn},  {51866, 384, ModelVariant::largev3}};
    for (const auto& c : cases) EXPECT_EQ(ModelUtilities::inferVariant(c.vocabulary, c.width), c.variant) << c.vocabulary << " " << c.width;
    {
        LoggedLines lines(quorbel::Logging::LogLevel::error);
        EXPECT_EQ(ModelUtilities::inferVariant(32000, 512), ModelVariant::base);
        // Compares the complete list, so the fallback must log this one line and no other at error
        // level.
        EXPECT_EQ(lines.lines(), std::vector<std::string>{"Unrecognized vocabulary size: 32000, defaulting to base variant"});
    }
    EXPECT_EQ(ModelUtilities::tokenizerRepositoryName(ModelVariant::largev2), "openai/whisper-large-v2");
    EXPECT_EQ(ModelUtilities::tokenizerRepositoryName(ModelVariant::baseEn), "openai/whisper-base.en");

    // The first path component is the model name: the two base files give one entry, and
    // README.md, which has no folder, gives none. The result runs from small to large models
    // whatever the input order, so tiny moves ahead of base.
    EXPECT_EQ(ModelUtilities::formatModelFiles({"openai_whisper-base/AudioEncoder.mlmodelc/weights.bin", "openai_whisper-base/config.json",
                                                "openai_whisper-tiny/MelSpectrogram.mlmodelc/model.mil",
                                                "openai_whisper-large-v3_947MB/TextDecoder.mlmodelc/weights.bin", "README.md"}),
              (std::vector<std::string>{"openai_whisper-tiny", "openai_whisper-base", "openai_whisper-large-v3_947MB"}));
    // Here openai_whisper-small_216MB is left out, although openai_whisper-large-v3_947MB is kept
    // above. Among the large models the distil large-v3 comes before the openai large-v2, so the
    // order there does not follow the version number.
    EXPECT_EQ(ModelUtilities::formatModelFiles({"openai_whisper-tiny.en/a", "openai_whisper-small_216MB/a", "openai_whisper-tiny/a",
                                                "openai_whisper-large-v2/a", "distil_whisper-large-v3/a"}),
              (std::vector<std::string>{"openai_whisper-tiny", "openai_whisper-tiny.en", "distil_whisper-large-v3",
                                        "openai_whisper-large-v2"}));
    EXPECT_TRUE(ModelUtilities::formatModelFiles({}).empty());
}

TEST(OstrivoxModelUtilities, TokenizerSearchOrderAndDownload) {
    testsupport::TemporaryDirectory root("ostrivox-tokenizer-search");
    // The folder named first is not created yet, so the search below has to step past a path that
    // does not exist.
    const fs::path first = root.path() / "first", second = root.path() / "second", third = root.path() / "third";
    testsupport::writeWhisperTokenizerFiles(second);
    testsupport::writeWhisperTokenizerFiles(third);
    {
        LoggedLines lines;
        // The search tries the hub folder, then the tokenizer folder, then the extra folders in
        // the order given. It stops at the first hit: third holds a tokenizer too, yet the
        // expected log has no line for it.
        const auto found = ModelUtilities::findLocalTokenizerFolder(root.path() / "hub", first, {second, third});
        EXPECT_EQ(found, second);
        EXPECT_EQ(lines.lines(), (std::vector<std::string>{
                                     "Checking for local tokenizer at " + (root.path() / "hub/tokenizer.json").string() + " - not found",
                                     "Checking for local tokenizer at " + (first / "tokenizer.json").string() + " - not found",
                                     "Checking for local tokenizer at " + (second / "tokenizer.json").string() + " - found",
                                     "Found local tokenizer at " + second.string()}));
    }
    // A damaged copy in the tokenizer folder gives way to the hub's.
    PipelineHub hub;
    hub.serveTokenizer("tiny");
    fs::create_directories(first);
    // Now first does hold a tokenizer.json, but one that cannot be parsed, so finding the file is
    // not enough and loading it must fail.
    platform::writeFileAtomically(first / "tokenizer.json", "{ damaged");
    LoggedLines lines;
    const auto tokenizer = ModelUtilities::loadTokenizer(ModelVariant::tiny, first);
    // Borrowed from the shared pointer above, which stays alive to the end of the test. The null
    // check that follows stops the test before the pointer is used.
    const auto* wrapper = dynamic_cast<const WhisperTokenizerWrapper*>(tokenizer.get());
    ASSERT_NE(wrapper, nullptr);
    // The hub's copy goes into a repository path below the tokenizer folder, not over the damaged
    // file at its top.
    EXPECT_EQ(wrapper->tokenizerFolder(), first / "models/openai/whisper-tiny");
    EXPECT_EQ(tokenizer->specialTokens().startOfTranscriptToken, 50258);
    EXPECT_TRUE(logged(lines, "Error loading local tokenizer: "));
    EXPECT_TRUE(fs::exists(first / "models/openai/whisper-tiny/tokenizer.json"));
}

TEST(OstrivoxPipeline, ConstructionLoggingAndModelStates) {
    LocalModels local;
    {
        // Only a model folder: loaded while made, nothing downloaded.
        PipelineHub hub;
        auto config = local.config();
        // Download is allowed on purpose: a given model folder must still win, which the request
        // count of 0 confirms.
        config.download = true;
        const auto pipeline = Ostrivox::make(config);
        EXPECT_EQ(pipeline->modelState(), ModelState::loaded);
        EXPECT_EQ(pipeline->modelFolder(), local.models());
        EXPECT_EQ(hub.requestCount(), 0u);
        EXPECT_EQ(pipeline->modelCompute(), (ModelComputeOptions{platform::MLComputeUnits::cpuAndGPU,
                                                                  platform::MLComputeUnits::cpuAndNeuralEngine,
                                                                  platform::MLComputeUnits::cpuAndNeuralEngine}));
        EXPECT_EQ(pipeline->audioInputOptions().channelMode, AudioInputOptions::ChannelMode::sumChannels());
        // The test encoder is 4 wide, which matches no real size, so the multilingual vocabulary
        // falls back to base.
        EXPECT_EQ(pipeline->modelVariant(), ModelVariant::base);
        EXPECT_TRUE(pipeline->textDecoder()->isModelMultilingual());
        // The decoder and the pipeline share one tokenizer object. setTokenizer has to pass a
        // replacement on to the decoder, or the two would work with different vocabularies.
        EXPECT_EQ(pipeline->textDecoder()->tokenizer(), pipeline->tokenizer());
        auto other = testing::makeWhisperTokenizer();
        pipeline->setTokenizer(other);
        EXPECT_EQ(pipeline->textDecoder()->tokenizer(), other);
        AudioInputOptions incremental;
        incremental.audioLoadingMode = AudioInputOptions::AudioLoadingMode::incremental();
        pipeline->setAudioInputConfig(incremental);
        EXPECT_EQ(pipeline->audioInputOptions().audioLoadingMode.kind, AudioInputOptions::AudioLoadingMode::Kind::incremental);
    }
    {
        // verbose false silences even a debug level; verbose true sets the level.
        auto config = local.config();
        config.load = false;
        config.logLevel = quorbel::Logging::LogLevel::debug;
        // The pipeline made here is dropped at once; its effect is read from the log settings,
        // which the whole process shares.
        Ostrivox::make(config);
        EXPECT_FALSE(quorbel::Logging::isLoggingEnabled());
        config.verbose = true;
        config.prewarm = true;
        // Starts at level none so that the debug level seen after make() must come from the
        // config. When the block ends it also puts logging back, keeping the level out of later
        // tests.
        LoggedLines lines(quorbel::Logging::LogLevel::none);
        const auto pipeline = Ostrivox::make(config);
        EXPECT_TRUE(quorbel::Logging::isLoggingEnabled(quorbel::Logging::LogLevel::debug));
        EXPECT_TRUE(logged(lines, "Prewarming models..."));
        EXPECT_TRUE(logged(lines, "Loading models from "));
        // load false with prewarm: prewarmed only.
        EXPECT_EQ(pipeline->modelState(), ModelState::prewarmed);
    }
    {
        // No folder, no download, load asked: the Part's error; nothing to load without asking.
        OstrivoxConfig config;
        config.verbose = false;
        config.download = false;
        EXPECT_EQ(Ostrivox::make(config)->modelState(), ModelState::unloaded);
        config.load = true;
        EXPECT_EQ(whisperErrorOf([&] { Ostrivox::make(config); }), WhisperError::modelsUnavailable("Model folder is not set."));
    }
    {
        // Every assignment reaches the callback, equal values included; components that hold no
        // model are neither loaded nor unloaded.
        auto config = local.config();
        // Leaves the pipeline unloaded after make(), so the callback can be installed before the
        // first state change.
        config.load = false;
        config.featureExtractor = std::make_shared<PlainExtractor>();
        config.audioEncoder = std::make_shared<PlainEncoder>();
        auto processor = std::make_shared<RecordingProcessor>();
        config.audioProcessor = processor;
        auto pipeline = Ostrivox::make<InspectablePipeline>(config);
        std::vector<StateChange> changes;
        // Holds changes by reference, so the vector has to outlive the changes reported to it; the
        // pipeline is reset below while the vector still exists.
        pipeline->setModelStateCallback([&](std::optional<ModelState> old, ModelState state) { changes.emplace_back(old, state); });
        pipeline->prewarmModels();
        pipeline->loadModels(false);
        EXPECT_EQ(pipeline->modelVariant(), ModelVariant::base);  // width 512, vocabulary 51865
        // Assigns the state that already holds; the list below expects it as a pair of loaded and
        // loaded.
        pipeline->setModelState(ModelState::loaded);
        pipeline->unloadModels();
        {
            LoggedLines lines;
            // Unloading released the models but kept the tokenizer, so this second load has to
            // skip that step.
            pipeline->loadModels(false);
            EXPECT_TRUE(logged(lines, "Tokenizer already exists on Ostrivox, skipping load"));
        }
        // The old value of each pair equals the new value of the pair before it, so a skipped or
        // reordered assignment shows up as a break in the chain.
        EXPECT_EQ(changes, (std::vector<StateChange>{{ModelState::unloaded, ModelState::prewarming},
                                                     {ModelState::prewarming, ModelState::prewarmed},
                                                     {ModelState::prewarmed, ModelState::loading},
                                                     {ModelState::loading, ModelState::loaded},
                                                     {ModelState::loaded, ModelState::loaded},
                                                     {ModelState::loaded, ModelState::unloading},
                                                     {ModelState::unloading, ModelState::unloaded},
                                                     {ModelState::unloaded, ModelState::loading},
                                                     {ModelState::loading, ModelState::loaded}}));
        // clearState stops the recording and starts fresh timings.
        EXPECT_GT(pipeline->currentTimings().decoderLoadTime, 0);
        pipeline->clearState();
        EXPECT_EQ(processor->stops, 1);
        EXPECT_EQ(pipeline->currentTimings(), TranscriptionTimings{});
        // Drops the last reference, and the destructor stops the recording once more, taking the
        // count from 1 to 2.
        pipeline.reset();
        EXPECT_EQ(processor->stops, 2);
    }
}

TEST(OstrivoxPipeline, DiscoveryAndDownloadFromTheHub) {
    PipelineHub hub;
    testsupport::TemporaryDirectory base("ostrivox-downloads");
    const auto sizes = testing::helloWorldModelSet();
    // The support file is written for whatever machine runs the test, so its single entry matches
    // there.
    const std::string device = Ostrivox::deviceName();
    // The default is base.en, while the built-in fallback for an unknown device is base. The
    // recommendation checked below therefore shows whether this file was used.
    const std::string support = nlohmann::json{
        {"name", "ostrivox-test-repo"},
        {"version", "1"},
        {"device_support",
         {{{"identifiers", {device}},
           {"models", {{"default", "openai_whisper-base.en"}, {"supported", {"openai_whisper-base", "openai_whisper-base.en"}}}}}}}}
                                    .dump();
    // The names are chosen to collide: base is a prefix of base.en, two folders end in large-v3
    // but one has "openai", and two end in small with "openai" in both.
    hub.serveModelRepository({"openai_whisper-base", "openai_whisper-base.en", "openai_whisper-large-v3",
                              "distil-whisper_distil-large-v3", "openai_whisper-small", "openai_test_whisper-small"},
                             sizes, support);
    // Downloads keep the repository's layout under the base folder, as models, then the repository
    // name, then the model folder.
    const fs::path mirror = base.path() / "models" / Ostrivox::defaultModelRepo;

    // "base" must be followed by "/": base.en is not fetched.
    const auto folder = Ostrivox::download("base", base.path());
    EXPECT_EQ(folder, mirror / "openai_whisper-base");
    EXPECT_TRUE(fs::exists(folder / "TextDecoder.mlmodelc/model.onnx"));
    EXPECT_FALSE(fs::exists(mirror / "openai_whisper-base.en"));
    {
        // Two folders end with large-v3: the "openai" one wins.
        LoggedLines lines;
        EXPECT_EQ(Ostrivox::download("large-v3", base.path()), mirror / "openai_whisper-large-v3");
        EXPECT_TRUE(logged(lines, "Multiple models found matching \"*large-v3/*\""));
        EXPECT_FALSE(fs::exists(mirror / "distil-whisper_distil-large-v3"));
    }
    {
        LoggedLines lines;
        // No match at all takes the same second step as several matches, so the "Multiple models"
        // line is logged here as well. The error then names the narrower pattern, the one tried
        // last.
        const auto none = whisperErrorOf([&] { Ostrivox::download("medium", base.path()); });
        EXPECT_EQ(none.kind(), WhisperError::Kind::modelsUnavailable);
        EXPECT_EQ(std::string(none.what()).rfind("No models found matching \"*openai*medium/*\" in ", 0), 0u) << none.what();
        EXPECT_NE(std::string(none.what()).find("quorbelinc/ostrivox-coreml"), std::string::npos);
        EXPECT_TRUE(logged(lines, "Multiple models found matching \"*medium/*\""));
        // Both small folders contain "openai", so the second pattern still fits two. The call
        // fails and does not pick one of them.
        const auto several = whisperErrorOf([&] { Ostrivox::download("small", base.path()); });
        EXPECT_EQ(std::string(several.what()).rfind("Multiple models found matching \"*openai*small/*\"", 0), 0u) << several.what();
    }

    // The support file picks this device's entry; patterns that overlap give each name once.
    EXPECT_EQ(Ostrivox::recommendedRemoteModels().defaultModel, "openai_whisper-base.en");
    EXPECT_EQ(Ostrivox::fetchAvailableModels(Ostrivox::defaultModelRepo, {"*base*", "openai_whisper-base*"}),
              (std::vector<std::string>{"openai_whisper-base", "openai_whisper-base.en"}));

    // A pipeline with a model name downloads it and, with load unset, stays unloaded.
    OstrivoxConfig config;
    config.model = "base.en";
    config.downloadBase = base.path();
    config.verbose = false;
    const auto pipeline = Ostrivox::make(config);
    EXPECT_EQ(pipeline->modelFolder(), mirror / "openai_whisper-base.en");
    EXPECT_EQ(pipeline->modelState(), ModelState::unloaded);
    // Without a name the recommended model is fetched.
    config.model.reset();
    // Gives base.en again, this time through the support file's default instead of the config.
    EXPECT_EQ(Ostrivox::make(config)->modelFolder(), mirror / "openai_whisper-base.en");
    config.model = "medium";
    // make() puts its own advice ahead of the download error's text, so both parts are expected in
    // one message.
    const auto failed = whisperErrorOf([&] { Ostrivox::make(config); });
    EXPECT_EQ(std::string(failed.what())
                  .rfind("Model not found. Please check the model or repo name and try again.\nError: No models found matching", 0),
              0u);

    // A listing that names a folder outside the repository is refused before any download.
    hub.serve("hostile/repo", {{"../escape-tiny/model.onnx", "x"}, {"/rooted-tiny.en/model.onnx", "y"}});
    // Each variant name selects one of the two listed folders: tiny the one with a parent step,
    // tiny.en the one with an absolute path.
    for (const std::string variant : {"tiny", "tiny.en"}) {
        const auto hostile = whisperErrorOf([&] { Ostrivox::download(variant, base.path(), false, "hostile/repo"); });
        EXPECT_EQ(hostile.kind(), WhisperError::Kind::modelsUnavailable) << variant;
    }
    // By the layout used above, the files of this repository belong in models/hostile/repo, so one
    // step up would be models/hostile/escape-tiny.
    EXPECT_FALSE(fs::exists(base.path() / "models/hostile/escape-tiny"));
    EXPECT_FALSE(fs::exists(base.path() / "models/escape-tiny"));
}

TEST(OstrivoxPipeline, SupportFileFallbacks) {
    PipelineHub hub;
    testsupport::TemporaryDirectory base("ostrivox-support");
    struct Case {
        const char* name;
        // Empty stands for a repository without the file, which differs from a file that exists
        // but cannot be parsed. Both must end in the built-in table, with a different log line.
        std::optional<std::string> supportFile;
        const char* line;
    };
    const std::vector<Case> cases{{"no support file", std::nullopt, "No config files found matching \"config.json\" in quorbelinc/ostrivox-coreml, using fallback"},
                                  {"damaged support file", "{ not json", "Fetch model support config failed with error: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called anew for each case, so the support file served is the one that belongs to the
        // case.
        hub.serveModelRepository({"openai_whisper-tiny"}, testing::helloWorldModelSet(), c.supportFile);
        LoggedLines lines(quorbel::Logging::LogLevel::info);
        EXPECT_EQ(Ostrivox::fetchModelSupportConfig(Ostrivox::defaultModelRepo, base.path()), Constants::fallbackModelSupportConfig());
        EXPECT_TRUE(logged(lines, c.line));
    }
    // No hub at all: the built-in table's default for a device it does not know.
    testsupport::RefusingPort refusing;
    // The endpoint is passed in directly, so the request goes to the refusing port. The failure
    // must not reach the caller.
    EXPECT_EQ(Ostrivox::recommendedRemoteModels(Ostrivox::defaultModelRepo, base.path(), std::nullopt, "config.json",
                                                refusing.url(""))
                  .defaultModel,
              "openai_whisper-base");
    // This and the check above depend on the machine: a device listed with another default, such
    // as Mac14,7 with openai_whisper-large-v3-v20240930, would get that one instead.
    EXPECT_EQ(Ostrivox::recommendedModels().defaultModel, "openai_whisper-base");
}

TEST(OstrivoxPipeline, LoadingPackagesMissingFilesAndPrewarm) {
    LocalModels local;
    {
        // A package stands in for a missing compiled model; the compiled one wins when both exist.
        auto wide = testing::helloWorldModelSet();
        // The regular test encoder has width 4, so the embedSize read back tells which of the two
        // files was loaded.
        wide.embedSize = 8;
        testsupport::writeWhisperEncoderModel(local.models() / "AudioEncoder.mlpackage", wide);
        auto config = local.config();
        EXPECT_EQ(Ostrivox::make(config)->audioEncoder()->embedSize(), 4);
        fs::remove_all(local.models() / "AudioEncoder.mlmodelc");
        const auto pipeline = Ostrivox::make(config);
        EXPECT_EQ(pipeline->audioEncoder()->embedSize(), 8);
        // Puts the compiled encoder back for the blocks below, which share this folder. The
        // package may stay, since the compiled model wins.
        testsupport::writeWhisperEncoderModel(local.models() / "AudioEncoder.mlmodelc", testing::helloWorldModelSet());
    }
    {
        // A missing decoder is named before any model loads; the failed load leaves nothing loaded.
        auto config = local.config();
        config.load = false;
        const auto pipeline = Ostrivox::make(config);
        std::vector<StateChange> changes;
        pipeline->setModelStateCallback([&](std::optional<ModelState> old, ModelState state) { changes.emplace_back(old, state); });
        // Moved within the same temporary root, so the decoder can be put back unchanged after the
        // failed load.
        fs::rename(local.models() / "TextDecoder.mlmodelc", local.root.path() / "aside");
        EXPECT_EQ(whisperErrorOf([&] { pipeline->loadModels(false); }),
                  WhisperError::modelsUnavailable("Model file not found at " + (local.models() / "TextDecoder.mlmodelc").string()));
        // A null model shows that the missing file was noticed before the mel model was loaded.
        EXPECT_EQ(std::dynamic_pointer_cast<WhisperMLModel>(pipeline->featureExtractor())->model(), nullptr);
        // A failed load has to return to unloaded; a pipeline left in loading would report work
        // that has already ended.
        EXPECT_EQ(changes, (std::vector<StateChange>{{ModelState::unloaded, ModelState::loading}, {ModelState::loading, ModelState::unloaded}}));
        fs::rename(local.root.path() / "aside", local.models() / "TextDecoder.mlmodelc");
    }
    {
        // A damaged decoder: the mel model loaded before it is released again.
        auto config = local.config();
        config.load = false;
        const auto pipeline = Ostrivox::make(config);
        fs::rename(local.models() / "TextDecoder.mlmodelc", local.root.path() / "aside");
        // The folder and its model file exist this time, so the check for missing files passes and
        // the failure comes from reading the model.
        fs::create_directories(local.models() / "TextDecoder.mlmodelc");
        platform::writeFileAtomically(local.models() / "TextDecoder.mlmodelc/model.onnx", "not a model");
        EXPECT_ANY_THROW(pipeline->loadModels(false));
        EXPECT_EQ(pipeline->modelState(), ModelState::unloaded);
        EXPECT_EQ(std::dynamic_pointer_cast<WhisperMLModel>(pipeline->featureExtractor())->model(), nullptr);
        // The damaged folder must go first, because a rename onto a folder that is not empty
        // fails.
        fs::remove_all(local.models() / "TextDecoder.mlmodelc");
        fs::rename(local.root.path() / "aside", local.models() / "TextDecoder.mlmodelc");
    }
    {
        auto config = local.config();
        config.load = false;
        const auto pipeline = Ostrivox::make(config);
        pipeline->prewarmModels();
        EXPECT_EQ(pipeline->modelState(), ModelState::prewarmed);
        // Prewarming loads the models and lets them go again: afterwards the decoder holds none,
        // and no tokenizer has been read.
        EXPECT_EQ(std::dynamic_pointer_cast<WhisperMLModel>(pipeline->textDecoder())->model(), nullptr);
        EXPECT_EQ(pipeline->tokenizer(), nullptr);
        // A copy, so the load further down does not change the values checked here.
        const auto prewarmed = pipeline->currentTimings();
        EXPECT_GT(prewarmed.decoderSpecializationTime, 0);
        EXPECT_GT(prewarmed.prewarmLoadTime, 0);
        // Prewarming books its time as specialization and prewarm time; the decoder's load time
        // stays at 0 until the real load.
        EXPECT_EQ(prewarmed.decoderLoadTime, 0);
        pipeline->loadModels(false);
        const auto loaded = pipeline->currentTimings();
        EXPECT_GT(loaded.decoderLoadTime, 0);
        EXPECT_GT(loaded.tokenizerLoadTime, 0);
        // The total carries on from prewarming instead of starting over, so after a real load it
        // must exceed the prewarm part alone.
        EXPECT_GT(loaded.modelLoading, loaded.prewarmLoadTime);
        EXPECT_GE(loaded.modelLoading, loaded.decoderLoadTime + loaded.encoderLoadTime + loaded.prewarmLoadTime);
    }
}

TEST(OstrivoxPipeline, VocabularySizesAndTokenizerSources) {
    struct Case {
        std::int64_t vocabulary;
        bool multilingual;
        ModelVariant variant;
    };
    // The narrow test encoder fits no real width, so the vocabulary decides here: 51864 gives
    // baseEn, 51865 base and 51866 largev3. Of the three, just 51864 is not multilingual.
    for (const auto& c : std::vector<Case>{{51864, false, ModelVariant::baseEn}, {51865, true, ModelVariant::base},
                                           {51866, true, ModelVariant::largev3}}) {
        SCOPED_TRACE(c.vocabulary);
        LocalModels local(testing::helloWorldModelSet(c.vocabulary));
        const auto pipeline = Ostrivox::make(local.config());
        EXPECT_EQ(pipeline->textDecoder()->isModelMultilingual(), c.multilingual);
        EXPECT_EQ(pipeline->modelVariant(), c.variant);
    }

    // A damaged local tokenizer is replaced by the hub's; with neither, loading fails cleanly.
    PipelineHub hub;
    LocalModels local;
    // Overwrites the good file that LocalModels wrote, so the local tokenizer is present but
    // unreadable.
    platform::writeFileAtomically(local.tokenizers() / "tokenizer.json", "[1, 2");
    {
        auto config = local.config();
        config.load = false;
        const auto pipeline = Ostrivox::make(config);
        // The hub serves no tokenizer yet, so both sources fail. The models must not stay loaded
        // without one, hence the unloaded state checked next.
        EXPECT_ANY_THROW(pipeline->loadModels(false));
        EXPECT_EQ(pipeline->modelState(), ModelState::unloaded);
        EXPECT_EQ(pipeline->tokenizer(), nullptr);
    }
    // The name has to be base, because the test model set is taken for that variant and its
    // tokenizer repository follows from it.
    hub.serveTokenizer("base");
    const auto pipeline = Ostrivox::make(local.config());
    ASSERT_NE(pipeline->tokenizer(), nullptr);
    const auto* wrapper = dynamic_cast<const WhisperTokenizerWrapper*>(pipeline->tokenizer().get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->tokenizerFolder(), local.tokenizers() / "models/openai/whisper-base");
    // A second pipeline finds the downloaded copy and asks the hub nothing.
    hub.hub.server.clearRequests();
    EXPECT_NE(Ostrivox::make(local.config())->tokenizer(), nullptr);
    EXPECT_EQ(hub.requestCount(), 0u);
}

TEST(OstrivoxPipeline, RunTranscribeTask) {
    LocalModels local;
    auto config = local.config();
    // The models stay unloaded, so the first transcription has to load them itself.
    config.load = false;
    const auto pipeline = Ostrivox::make<InspectablePipeline>(config);
    // At Whisper's 16 kHz, 24000 samples are 1.5 seconds, a twentieth of a 30-second window of
    // 480000.
    const std::vector<float> audio(24000, 0.25f);
    {
        // Several runs at once on unloaded models load them once.
        std::vector<std::thread> threads;
        std::atomic<int> texts{0};
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&] {
                const auto results = pipeline->runTranscribeTask(audio, testing::plainDecoding());
                // Checks the size before touching results[0], and counts successes in an atomic so
                // the verdict falls on the main thread after the joins.
                if (results.size() == 1 && results[0]->text() == "Hello world") ++texts;
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(texts, 3);
        // The three runs find the models unloaded at about the same time, but one call to
        // loadModels must serve them all; a second would load the same models twice.
        EXPECT_EQ(pipeline->loads, 1);
        EXPECT_EQ(pipeline->modelState(), ModelState::loaded);
    }
    {
        // A total of 0 becomes 1 and the finished object is replaced; a total of 5 is kept.
        const auto before = pipeline->progress();
        // The runs above finished their progress object too, so a fresh one with a total of 0 is
        // in place here.
        EXPECT_EQ(before->totalUnitCount(), 0);
        pipeline->runTranscribeTask(audio, testing::plainDecoding());
        // The old object is still held here, which allows checking what the run did to it after
        // the pipeline has moved on to another.
        EXPECT_EQ(before->totalUnitCount(), 1);
        EXPECT_TRUE(before->isFinished());
        EXPECT_NE(pipeline->progress(), before);
        const auto five = pipeline->progress();
        // Stands for a caller that plans several runs under one progress object; neither its total
        // nor the object may be replaced after one run.
        five->setTotalUnitCount(5);
        pipeline->runTranscribeTask(audio, testing::plainDecoding());
        EXPECT_EQ(five->totalUnitCount(), 5);
        EXPECT_EQ(pipeline->progress(), five);
    }
    {
        // Cancelled before the run: no task, a fresh progress object.
        platform::CancellationSource source;
        // Cancelled before the token is handed over, so the run sees it from the start.
        source.cancel();
        const auto before = pipeline->progress();
        // Earlier runs have already raised the counter, so the check compares with this value and
        // not with 0.
        const int tasks = pipeline->tasks;
        EXPECT_THROW(pipeline->runTranscribeTask(audio, testing::plainDecoding(), {}, {}, source.token()), platform::CancellationError);
        EXPECT_EQ(pipeline->tasks, tasks);
        // A cancelled run still replaces the progress object, so the next run does not start on
        // one left over from it.
        EXPECT_NE(pipeline->progress(), before);
    }
    {
        // Without a tokenizer after loading, the Part's error.
        auto bare = Ostrivox::make<InspectablePipeline>(config);
        bare->skipTokenizer = true;
        EXPECT_EQ(whisperErrorOf([&] { bare->runTranscribeTask(audio, testing::plainDecoding()); }),
                  WhisperError::tokenizerUnavailable("Tokenizer is unavailable"));
        // The missing tokenizer has to be noticed after loading and before a task is built.
        EXPECT_EQ(bare->tasks, 0);
    }
}

} // namespace
} // namespace ostrivox
