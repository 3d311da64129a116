// The Whisper engine on the real pipeline: a loopback model hub serves tiny Whisper-shaped model
// sets and the test tokenizers, the model store downloads them with the Whisper library, and the
// engine transcribes spoken audio through the process's model cache with its default loader.
// The decoders are scripted by position, so what they write shows which prompt reached them.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Ostrivox/Models/WhisperMLModel.hpp"
#include "Ostrivox/Tests/PipelineTestSupport.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/System/SystemSignals.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Tests/EnginesTestSupport.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"
#include "VellacordCore/Transcription/Engines/OstrivoxTranscriber.hpp"
#include "VellacordCore/Transcription/Engines/WhisperModels.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using Variant = OstrivoxTranscriber::Variant;
using TokenIds = std::vector<std::int64_t>;

constexpr const char* baseFolderName = "openai_whisper-base.en";
const std::vector<std::string> promptWords{"ribosome", "mitochondria"};

TokenIds joined(std::initializer_list<TokenIds> parts) {
    TokenIds all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// The model set's script: the decoder's output at each cache position. The prompt ends with the
/// first time token, so the first token sampled is the output at position (prompt length − 1).
struct Scripts {
    TokenIds base;
    TokenIds large;
};

/// " Hello world" from 0.00 to 1.00 s in either model; the large model starts with "<|fr|>" (what
/// language detection reads at position 0) and, when the prompt " ribosome, mitochondria" of
/// `promptLength` tokens comes first, writes " Goodbye world" instead.
Scripts makeScripts() {
    const auto english = ostrivox::testing::makeWhisperTokenizer();
    testsupport::WhisperTokenizerOptions largeOptions;
    largeOptions.languages.push_back("yue");
    const auto multilingual = ostrivox::testing::makeWhisperTokenizer(largeOptions);

    const auto id = [](const auto& words, const std::string& token) { return *words->convertTokenToId(token); };
    const auto line = [&](const auto& words, const std::string& text) {
        return joined({words->encode(text), {id(words, "<|1.00|>"), words->specialTokens().endToken}});
    };
    Scripts scripts;
    // sot, <|0.00|>
    scripts.base = joined({{english->specialTokens().endToken}, line(english, " Hello world")});
    // sot, <|fr|>, <|transcribe|>, <|0.00|>
    const std::int64_t french = id(multilingual, "<|fr|>");
    scripts.large = joined({{french, french, french}, line(multilingual, " Hello world")});
    // <|startofprev|>, the prompt, then the four above.
    const auto promptLength = static_cast<std::size_t>(multilingual->encode(" ribosome, mitochondria").size());
    const std::size_t firstSampled = promptLength + 4;
    EXPECT_GT(firstSampled, scripts.large.size()) << "the two lines must not overlap";
    scripts.large.resize(firstSampled, multilingual->specialTokens().endToken);
    scripts.large = joined({scripts.large, line(multilingual, " Goodbye world")});
    return scripts;
}

testsupport::WhisperModelSetOptions modelSizes(std::int64_t vocabularySize, TokenIds script) {
    auto sizes = testsupport::WhisperModelSetOptions::small();
    sizes.audioSamples = 480000;
    sizes.kvCacheMaxSequenceLength = 224;
    sizes.vocabularySize = vocabularySize;
    sizes.scriptedTokens = std::move(script);
    // Far above the rest, so the sampled tokens are sure enough for no temperature fallback.
    sizes.scriptedLogit = 20.0f;
    // Four seconds of encoder frames; step s aligns with 0.1 s × s, so words take rising times.
    sizes.encoderFrames = 200;
    sizes.alignmentStride = 5;
    return sizes;
}

/// The platform model behind each of the pipeline's three model components.
std::vector<std::weak_ptr<platform::MLModel>> loadedModels(const ostrivox::Ostrivox& kit) {
    std::vector<std::weak_ptr<platform::MLModel>> models;
    for (const auto& holder : {std::dynamic_pointer_cast<ostrivox::WhisperMLModel>(kit.featureExtractor()),
                               std::dynamic_pointer_cast<ostrivox::WhisperMLModel>(kit.audioEncoder()),
                               std::dynamic_pointer_cast<ostrivox::WhisperMLModel>(kit.textDecoder())}) {
        models.push_back(holder ? holder->model() : nullptr);
    }
    return models;
}

bool allReleased(const std::vector<std::weak_ptr<platform::MLModel>>& models) {
    return std::all_of(models.begin(), models.end(), [](const auto& model) { return model.expired(); });
}

struct WhisperPipelineFixture : ::testing::Test {
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    ostrivox::testing::PipelineHub hub;
    Scripts scripts = makeScripts();
    fs::path speech = home.path() / "speech.wav";
    double speechSeconds = 0;

    void SetUp() override {
        ModelCache::unloadAll();
        ModelCache::setLoaders({});
        ModelStore::setWhisperDownloader(nullptr);

        testsupport::TemporaryDirectory scratch("whisper-hub-models");
        std::map<std::string, std::string> files;
        for (const auto& [folder, sizes] :
             {std::pair{std::string(baseFolderName), modelSizes(51864, scripts.base)},
              std::pair{std::string(OstrivoxTranscriber::model), modelSizes(51866, scripts.large)}}) {
            testsupport::writeWhisperModelSet(scratch.path() / folder, sizes);
            files.merge(ostrivox::testing::PipelineHub::filesBelow(scratch.path() / folder, folder));
        }
        files["config.json"] = ostrivox::toJson(ostrivox::Constants::fallbackModelSupportConfig()).dump();
        hub.serve(ostrivox::Ostrivox::defaultModelRepo, files);
        hub.serveTokenizer("base.en");
        testsupport::WhisperTokenizerOptions largeTokenizer;
        largeTokenizer.languages.push_back("yue");
        hub.serveTokenizer("large-v3", largeTokenizer);

        const auto spoken =
            testsupport::runCommand(testsupport::espeakCommand({"-w", speech.string(), "one two three four five six seven"}));
        ASSERT_TRUE(spoken.succeeded()) << spoken.summary();
        speechSeconds = platform::AudioFile(speech).length() / platform::AudioFile(speech).processingFormat().sampleRate;
    }
    void TearDown() override {
        ModelCache::unloadAll();
        ModelCache::setLoaders({});
    }

    void download(ModelID id) {
        std::vector<std::optional<double>> fractions;
        ModelStore::download(id, [&](std::optional<double> fraction, const std::string&) { fractions.push_back(fraction); });
        ASSERT_GE(fractions.size(), 3u);
        EXPECT_EQ(fractions.front(), std::nullopt);
        EXPECT_EQ(fractions.back(), 1.0);
        EXPECT_TRUE(fractions[fractions.size() - 2].has_value()) << "the download's own progress";
        EXPECT_TRUE(ModelStore::isInstalled(id));
    }

    static std::vector<std::string> texts(const Transcript& transcript) {
        std::vector<std::string> words;
        for (const auto& word : transcript.words) words.push_back(word.text);
        return words;
    }
    /// Every word within the audio, none starting before the one before it.
    void expectTimesInside(const Transcript& transcript, double seconds) const {
        double previous = 0;
        for (const auto& word : transcript.words) {
            EXPECT_GE(word.start, previous) << word.text;
            EXPECT_LE(word.start, word.end) << word.text;
            EXPECT_LE(word.end, seconds) << word.text;
            previous = word.start;
        }
    }
    static WhisperKey key(Variant variant) {
        return {OstrivoxTranscriber::modelFolder(variant).string(), OstrivoxTranscriber::tokenizerFolder(variant).string()};
    }
    /// The resident pipeline of the process's cache for `variant` (loaded when it is not).
    static std::shared_ptr<ostrivox::Ostrivox> residentKit(Variant variant) {
        std::shared_ptr<ostrivox::Ostrivox> kit;
        ModelCache::whisper().use(key(variant), [&](std::shared_ptr<WhisperPipeline>& pipeline) {
            kit = std::dynamic_pointer_cast<OstrivoxPipeline>(pipeline)->kit();
        });
        return kit;
    }
};

TEST_F(WhisperPipelineFixture, downloadedModelsTranscribeSpeechThroughTheModelCache) {
    download(ModelID::whisperBaseEnglish);
    download(ModelID::whisperLargeTurbo);
    auto& cache = ModelCache::whisper();
    const auto loadsBefore = cache.loadCount();

    std::vector<std::string> reports;
    const auto base = OstrivoxTranscriber(Variant::baseEnglish, std::string("fr"), {})
                          .transcribe(speech, std::nullopt, [&](const std::string& text) { reports.push_back(text); });
    EXPECT_EQ(texts(base), (std::vector<std::string>{"Hello", "world"}));
    expectTimesInside(base, speechSeconds);
    EXPECT_EQ(base.engine, "OpenAI Whisper base (English) via Ostrivox (on device)");
    EXPECT_EQ(base.locale, "en");
    EXPECT_EQ(base.language, std::nullopt);
    EXPECT_EQ(reports, std::vector<std::string>{"Loading the Whisper base model…"});

    // A second file reuses the resident pipeline.
    const fs::path copy = home.path() / "second.wav";
    fs::copy_file(speech, copy);
    EXPECT_EQ(texts(OstrivoxTranscriber(Variant::baseEnglish, std::nullopt, {}).transcribe(copy)), texts(base));
    EXPECT_EQ(cache.loadCount(), loadsBefore + 1);
    const auto baseModels = loadedModels(*residentKit(Variant::baseEnglish));
    EXPECT_FALSE(allReleased(baseModels));

    // The large model replaces it, detects the scripted language and records it.
    const auto large = OstrivoxTranscriber(Variant::largeV3Turbo, std::nullopt, {}).transcribe(speech);
    EXPECT_EQ(cache.loadCount(), loadsBefore + 2);
    EXPECT_TRUE(allReleased(baseModels)) << "the base pipeline's sessions went with it";
    EXPECT_EQ(texts(large), (std::vector<std::string>{"Hello", "world"}));
    expectTimesInside(large, speechSeconds);
    EXPECT_EQ(large.engine, "OpenAI Whisper large-v3 turbo via Ostrivox (on device)");
    EXPECT_EQ(large.locale, "fr");
    ASSERT_TRUE(large.language);
    EXPECT_EQ(large.language->requested, std::nullopt);
    EXPECT_EQ(large.language->detected, std::optional<std::string>("fr"));
    EXPECT_GT(large.language->confidence.value_or(0), 0.99);
    EXPECT_LE(large.language->confidence.value_or(2), 1.0);

    // The vocabulary reaches the decoder as a prompt before the transcript: the scripted decoder
    // then writes its other line.
    const auto prompted = OstrivoxTranscriber(Variant::largeV3Turbo, std::string("fr"), promptWords).transcribe(speech);
    EXPECT_EQ(texts(prompted), (std::vector<std::string>{"Goodbye", "world"}));
    EXPECT_EQ(prompted.language, (TranscriptLanguage{"fr", "fr", large.language->confidence}));
    EXPECT_EQ(cache.loadCount(), loadsBefore + 2);
}

TEST_F(WhisperPipelineFixture, aDamagedModelFileIsAClearErrorUntilItIsRestoredAndCancellingStopsTheRun) {
    download(ModelID::whisperBaseEnglish);
    OstrivoxTranscriber engine(Variant::baseEnglish, std::nullopt, {});
    ASSERT_EQ(texts(engine.transcribe(speech)).size(), 2u);

    const fs::path decoder = OstrivoxTranscriber::modelFolder(Variant::baseEnglish) / "TextDecoder.mlmodelc" / "model.onnx";
    ASSERT_TRUE(fs::exists(decoder));
    const std::string intact = platform::readFileContents(decoder);
    std::ofstream(decoder, std::ios::binary | std::ios::trunc) << intact.substr(0, intact.size() / 3);
    ModelCache::unloadAll();
    try {
        engine.transcribe(speech);
        ADD_FAILURE() << "a damaged decoder transcribed";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("TextDecoder"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(ModelCache::whisper().isLoaded());
    std::ofstream(decoder, std::ios::binary | std::ios::trunc) << intact;
    EXPECT_EQ(texts(engine.transcribe(speech)), (std::vector<std::string>{"Hello", "world"}));

    // Four windows of samples; cancelled once the first window's segments are found, the run
    // decodes no further window and returns no transcript.
    const auto kit = residentKit(Variant::baseEnglish);
    platform::CancellationSource source;
    int windows = 0;
    kit->setSegmentDiscoveryCallback([&](const std::vector<ostrivox::TranscriptionSegment>&) {
        ++windows;
        source.cancel();
    });
    EXPECT_THROW(engine.transcribe(speech, std::vector<float>(16000 * 100, 0.1f), {}, source.token()),
                 platform::CancellationError);
    kit->setSegmentDiscoveryCallback({});
    EXPECT_EQ(windows, 1);
}

TEST_F(WhisperPipelineFixture, idleTimeoutAndMemoryPressureReleaseTheLoadedSessions) {
    download(ModelID::whisperLargeTurbo);
    auto clock = std::make_shared<testing::ManualIdleScheduler>();
    platform::FakeSystemSignals signals;
    ModelResidency residency({nullptr, loadWhisperPipeline}, clock,
                             [] { return PowerPolicy{false, platform::ThermalState::nominal, 8'000'000'000}; });
    residency.installObservers(signals);
    const auto borrow = [&] {
        std::shared_ptr<ostrivox::Ostrivox> kit;
        residency.whisper().use(key(Variant::largeV3Turbo), [&](std::shared_ptr<WhisperPipeline>& pipeline) {
            kit = std::dynamic_pointer_cast<OstrivoxPipeline>(pipeline)->kit();
            EXPECT_EQ(pipeline->detectLanguage(std::vector<float>(16000, 0.1f)).language, "fr");
        });
        return kit;
    };

    auto kit = borrow();
    auto models = loadedModels(*kit);
    EXPECT_FALSE(allReleased(models));
    clock->advance(std::chrono::seconds(299));
    EXPECT_TRUE(residency.whisper().isLoaded());
    clock->advance(std::chrono::seconds(1));
    EXPECT_FALSE(residency.whisper().isLoaded());
    EXPECT_EQ(kit->modelState(), quorbel::ModelState::unloaded);
    EXPECT_TRUE(allReleased(models));

    kit = borrow();
    models = loadedModels(*kit);
    EXPECT_FALSE(allReleased(models));
    signals.postMemoryPressure(platform::MemoryPressureLevel::warning);
    EXPECT_FALSE(residency.whisper().isLoaded());
    EXPECT_TRUE(allReleased(models));
    EXPECT_EQ(residency.whisper().loadCount(), 2);
}

} // namespace
} // namespace vellacord
