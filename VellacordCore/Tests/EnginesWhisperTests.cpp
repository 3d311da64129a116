// The Whisper engine over a scripted pipeline lent by the process's model cache: installed
// checks, language hints and detection, decoding options, prompts and words.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"
#include "VellacordCore/Transcription/Engines/OstrivoxTranscriber.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {
namespace {

using Variant = OstrivoxTranscriber::Variant;

/// Word times come from the pipeline in single precision.
double f(float seconds) { return static_cast<double>(seconds); }

using LoadingMode = ostrivox::AudioInputOptions::AudioLoadingMode;
using WhisperDetection = ostrivox::LanguageDetection;

// Answers from fields the test fills in and logs what the engine asked for. The test keeps a
// pointer to the same object the cache lends out, so it can change the script between runs and
// read the records afterwards.
struct ScriptedPipeline final : WhisperPipeline {
    LoadingMode mode = LoadingMode::fullFile();
    std::optional<WhisperDetection> detection; // none: detection fails
    Results results;
    bool hasTokenizer = true;

    // Loads, detections, transcriptions and unloads in the order they came; encode() and
    // audioDuration() leave no entry.
    std::vector<std::string> calls;
    // Options of the latest transcription, empty until one has run.
    std::optional<ostrivox::DecodingOptions> options;
    std::size_t detectedOnSamples = 0;
    std::size_t transcribedSamples = 0;

    ostrivox::AudioInputOptions audioInputOptions() const override {
        ostrivox::AudioInputOptions options;
        options.audioLoadingMode = mode;
        // loadAudio() expects this same mode back, so an engine that passed a different one would
        // fail the test.
        options.channelMode = ostrivox::AudioInputOptions::ChannelMode::specificChannel(0);
        return options;
    }
    std::vector<float> loadAudio(const std::filesystem::path& file, const ostrivox::AudioInputOptions::ChannelMode& channelMode,
                                 double start, double end) override {
        EXPECT_EQ(channelMode, audioInputOptions().channelMode) << "the pipeline's channel mode";
        // Times are cut to whole seconds, so a load from 0 to 30.0 s reads "load 0-30".
        calls.push_back("load " + std::to_string(static_cast<int>(start)) + "-" + std::to_string(static_cast<int>(end)));
        const auto audio = testsupport::readWav(file);
        const auto from = static_cast<std::size_t>(start * 16000);
        // Indices assume 16 kHz audio. The end is clamped to the file, so asking for 600 s of a 30
        // s recording yields 480,000 samples; the start is not clamped and must lie within the
        // file.
        const auto to = std::min(audio.samples.size(), static_cast<std::size_t>(end * 16000));
        return {audio.samples.begin() + static_cast<std::ptrdiff_t>(from), audio.samples.begin() + static_cast<std::ptrdiff_t>(to)};
    }
    double audioDuration(const std::filesystem::path& file) override { return testsupport::readWav(file).duration(); }
    std::optional<std::vector<std::int64_t>> encode(const std::string& text) const override {
        // Stands for a pipeline without a tokenizer; the engine then has to go on without prompt
        // tokens.
        if (!hasTokenizer) return std::nullopt;
        std::vector<std::int64_t> ids;
        // One token per byte lets a test build the expected ids straight from the text. The cast
        // keeps bytes above 127 from becoming negative ids.
        for (char c : text) ids.push_back(static_cast<unsigned char>(c));
        ids.push_back(60000); // a special token that must be left out
        return ids;
    }
    // Lies between the byte ids, at most 255, and the 60000 that encode() appends, so filtering on
    // this bound removes just the appended one.
    std::int64_t specialTokenBegin() const override { return 50000; }
    WhisperDetection detectLanguage(const std::filesystem::path&) override {
        calls.push_back("detect file");
        if (!detection) throw std::runtime_error("detection failed");
        return *detection;
    }
    WhisperDetection detectLanguage(const std::vector<float>& samples) override {
        calls.push_back("detect samples");
        // The count tells a test how much of the audio was handed over for detection.
        detectedOnSamples = samples.size();
        if (!detection) throw std::runtime_error("detection failed");
        return *detection;
    }
    Results transcribe(const std::vector<float>& samples, const ostrivox::DecodingOptions& o,
                       const platform::CancellationToken&) override {
        calls.push_back("transcribe samples");
        transcribedSamples = samples.size();
        options = o;
        return results;
    }
    Results transcribe(const std::filesystem::path&, const ostrivox::DecodingOptions& o,
                       const platform::CancellationToken&) override {
        calls.push_back("transcribe file");
        options = o;
        return results;
    }
    // Changes no state, because the fixture's loader returns this one object for every load and it
    // must still work after an unload.
    void unloadModels() override { calls.push_back("unload"); }
};

// Creates the missing parent folders first, since opening the stream would not, then writes a
// small placeholder file.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "{}";
}

// Points the home folder at a temporary one and puts the scripted pipeline behind the process's
// model cache. `home` must stay declared first: scopedHome and wav are initialised from its path.
struct WhisperFixture : ::testing::Test {
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    std::shared_ptr<ScriptedPipeline> pipeline = std::make_shared<ScriptedPipeline>();
    // Gains one key per loader run, so its size counts the loads and an empty list means nothing
    // was loaded.
    std::vector<WhisperKey> keys;
    std::filesystem::path wav = home.path() / "talk.wav";

    void SetUp() override {
        // The cache is shared by the whole process, so anything an earlier test left resident goes
        // before the loaders change.
        ModelCache::unloadAll();
        ModelCache::setLoaders({nullptr, [this](const WhisperKey& key) {
                                    keys.push_back(key);
                                    return std::static_pointer_cast<WhisperPipeline>(pipeline);
                                }});
        // Thirty seconds of silence, 480,000 samples; the clipping test relies on this length.
        testsupport::writeWav(wav, std::vector<float>(16000 * 30, 0.0f), {});
    }
    void TearDown() override {
        // The installed loader captures `this`, so it has to be replaced before the fixture is
        // destroyed.
        ModelCache::unloadAll();
        ModelCache::setLoaders({});
    }
    void install(Variant variant) {
        // These two placeholders are enough for the engine to treat the variant as installed;
        // without them it reports modelMissing.
        touch(OstrivoxTranscriber::modelFolder(variant) / "AudioEncoder.mlmodelc");
        touch(OstrivoxTranscriber::tokenizerFolder(variant) / "tokenizer.json");
    }
    /// One result of two segments: the words, and a segment without words.
    static std::shared_ptr<ostrivox::TranscriptionResult> result(std::string language,
                                                               std::vector<std::tuple<std::string, float, float>> words) {
        std::vector<ostrivox::WordTiming> timings;
        for (auto& [word, start, end] : words) timings.push_back({.word = word, .start = start, .end = end});
        ostrivox::TranscriptionSegment timed;
        timed.words = std::move(timings);
        // The result's own text is left empty, so words in a transcript can come only from the
        // timings.
        return std::make_shared<ostrivox::TranscriptionResult>("", std::vector{timed, ostrivox::TranscriptionSegment{}},
                                                               std::move(language), ostrivox::TranscriptionTimings{});
    }
};

// Covers two failures in turn: no model files, then installed models with a missing recording. The
// empty `keys` at the end shows that neither attempt reached the loader.
TEST_F(WhisperFixture, missingModelsAndUnreadableFilesFailBeforeAnythingLoads) {
    std::vector<std::string> reports;
    auto report = [&](const std::string& text) { reports.push_back(text); };
    try {
        OstrivoxTranscriber(Variant::largeV3Turbo, std::nullopt, {}).transcribe(wav, std::nullopt, report);
        ADD_FAILURE() << "no error";
    } catch (const TranscriberError& error) {
        EXPECT_EQ(error.kind(), TranscriberError::Kind::modelMissing);
        EXPECT_EQ(error.detail(), "Whisper large v3 turbo (download it in Settings)");
    }
    EXPECT_TRUE(reports.empty());
    // With the models in place the first check passes. The second run must still fail on the
    // missing path, even though samples are supplied.
    install(Variant::largeV3Turbo);
    try {
        OstrivoxTranscriber(Variant::largeV3Turbo, std::nullopt, {})
            .transcribe(home.path() / "gone.wav", std::vector<float>(16000));
        ADD_FAILURE() << "no error";
    } catch (const TranscriberError& error) {
        EXPECT_EQ(error.kind(), TranscriberError::Kind::cannotRead);
    }
    EXPECT_TRUE(keys.empty());
}

TEST_F(WhisperFixture, largeModelDetectsTheLanguageOnTheSpeechWindowAndAsksForIt) {
    install(Variant::largeV3Turbo);
    pipeline->detection = WhisperDetection{"fr", {{"fr", -0.05f}, {"en", -3.0f}}};
    // The middle word is nothing but whitespace and must vanish, while " Bonjour" must lose its
    // leading space, so three timings become two words.
    pipeline->results = {result("fr", {{" Bonjour", 0.5f, 0.9f}, {" \n", 1.0f, 1.1f}, {"tout", 1.0f, 1.3f}})};
    std::vector<float> samples(16000 * 60, 0.0f);
    // Ten seconds of silence, then fifty of sound. Handing over the whole input would record
    // 960,000 samples for detection instead of the 480,000 expected below.
    std::fill(samples.begin() + 16000 * 10, samples.end(), 0.1f);
    std::vector<std::string> reports;
    const auto transcript = OstrivoxTranscriber(Variant::largeV3Turbo, std::nullopt, {"ribosome", "mitochondria"})
                                .transcribe(wav, samples, [&](const std::string& r) { reports.push_back(r); });
    EXPECT_EQ(reports, (std::vector<std::string>{"Loading the Whisper large model…", "Detecting the language…"}));
    EXPECT_EQ(pipeline->detectedOnSamples, 16000u * 30);
    ASSERT_TRUE(pipeline->options);
    EXPECT_EQ(pipeline->options->language, std::optional<std::string>("fr"));
    // The engine has already settled the language, so the pipeline must not detect it again.
    EXPECT_FALSE(pipeline->options->detectLanguage);
    EXPECT_TRUE(pipeline->options->wordTimestamps);
    EXPECT_TRUE(pipeline->options->skipSpecialTokens);
    EXPECT_EQ(pipeline->options->sampleLength, 224);
    EXPECT_EQ(pipeline->options->concurrentWorkerCount, 16);
    const std::string promptText = " ribosome, mitochondria";
    // Copying the characters gives the same ids as the byte-wise encode(). The appended 60000 is
    // absent because it is not below specialTokenBegin().
    EXPECT_EQ(pipeline->options->promptTokens, std::vector<std::int64_t>(promptText.begin(), promptText.end()));
    EXPECT_EQ(transcript.locale, "fr");
    EXPECT_EQ(transcript.engine, "OpenAI Whisper large-v3 turbo via Ostrivox (on device)");
    ASSERT_TRUE(transcript.language);
    EXPECT_EQ(transcript.language->requested, std::nullopt);
    EXPECT_EQ(transcript.language->detected, std::optional<std::string>("fr"));
    // Detection scores are natural logarithms of probabilities: exp(-0.05) is about 0.951. The
    // tolerance absorbs the single-precision score.
    EXPECT_NEAR(transcript.language->confidence.value_or(0), std::exp(-0.05), 1e-6);
    // 0.9 and 1.3 have no exact binary form, so they go through f() to match the widened floats;
    // 0.5 and 1.0 are exact and need no conversion.
    EXPECT_EQ(transcript.words, (std::vector<Segment>{{0.5, f(0.9f), "Bonjour"}, {1.0, f(1.3f), "tout"}}));
    EXPECT_EQ(transcript.segments.size(), 1u);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].modelFolder, OstrivoxTranscriber::modelFolder(Variant::largeV3Turbo).string());
}

// The request is "de" while detection says "fr". The request decides the decoding language and the
// locale, and the detected language is only recorded beside it.
TEST_F(WhisperFixture, requestedLanguageWithAndWithoutTheCheck) {
    install(Variant::largeV3Turbo);
    pipeline->detection = WhisperDetection{"fr", {{"fr", -0.1f}}};
    OstrivoxTranscriber engine(Variant::largeV3Turbo, std::string("de"), {});
    auto transcript = engine.transcribe(wav, std::vector<float>(16000, 0.1f));
    EXPECT_EQ(pipeline->options->language, std::optional<std::string>("de"));
    EXPECT_EQ(transcript.locale, "de");
    ASSERT_TRUE(transcript.language);
    EXPECT_EQ(transcript.language->requested, std::optional<std::string>("de"));
    EXPECT_EQ(transcript.language->detected, std::optional<std::string>("fr"));

    engine.checksLanguage = false;
    // Drops the first run's entries, so the list below shows that the second run made no detection
    // call.
    pipeline->calls.clear();
    transcript = engine.transcribe(wav, std::vector<float>(16000, 0.1f));
    EXPECT_EQ(pipeline->calls, std::vector<std::string>{"transcribe samples"});
    EXPECT_EQ(transcript.language, (TranscriptLanguage{"de", std::nullopt, std::nullopt}));
    EXPECT_EQ(transcript.locale, "de");
}

// The scripted detection throws, and the engine must carry on: it sends no language and turns on
// the pipeline's own detection instead.
TEST_F(WhisperFixture, aFailedDetectionLeavesTheLanguageToThePipeline) {
    install(Variant::largeV3Turbo);
    pipeline->detection = std::nullopt;
    const auto transcript = OstrivoxTranscriber(Variant::largeV3Turbo, std::nullopt, {})
                                .transcribe(wav, std::vector<float>(16000, 0.1f));
    EXPECT_EQ(pipeline->options->language, std::nullopt);
    EXPECT_TRUE(pipeline->options->detectLanguage);
    // `results` is empty here, so no result names a language and the locale falls back to "und",
    // the standard code for undetermined.
    EXPECT_EQ(transcript.locale, "und");
    EXPECT_EQ(transcript.language, std::nullopt);
}

TEST_F(WhisperFixture, baseModelTakesNoHintAndClipsWordsToTheAudio) {
    install(Variant::baseEnglish);
    // Three words around the 30 s end of the file: the first fits, "edge" is cut from 30.4 to
    // 30.0, and "after" starts at the end and is dropped.
    pipeline->results = {result("en", {{"before", 29.5f, 29.8f}, {"edge", 29.9f, 30.4f}, {"after", 30.0f, 30.2f}})};
    // encode() now returns nothing, so the vocabulary "word" must leave promptTokens unset rather
    // than empty.
    pipeline->hasTokenizer = false;
    // No samples are passed, so the engine has to load the audio itself. The "fr" hint must have
    // no effect on the English model.
    const auto transcript = OstrivoxTranscriber(Variant::baseEnglish, std::string("fr"), {"word"}).transcribe(wav);
    // The whole file was read, in one piece of at most 600 seconds.
    EXPECT_EQ(pipeline->calls, (std::vector<std::string>{"load 0-30", "transcribe samples"}));
    EXPECT_EQ(pipeline->transcribedSamples, 16000u * 30);
    EXPECT_EQ(pipeline->options->language, std::nullopt);
    EXPECT_FALSE(pipeline->options->detectLanguage);
    EXPECT_EQ(pipeline->options->promptTokens, std::nullopt);
    EXPECT_EQ(transcript.words, (std::vector<Segment>{{29.5, f(29.8f), "before"}, {f(29.9f), 30.0, "edge"}}));
    EXPECT_EQ(transcript.locale, "en");
    EXPECT_EQ(transcript.language, std::nullopt);
    EXPECT_EQ(transcript.engine, "OpenAI Whisper base (English) via Ostrivox (on device)");

    // Another variant replaces the resident pipeline.
    install(Variant::largeV3Turbo);
    // With neither results nor a scripted detection, nothing supplies a language for the large
    // model's run.
    pipeline->results.clear();
    const auto large = OstrivoxTranscriber(Variant::largeV3Turbo, std::nullopt, {}).transcribe(wav);
    // One load for each variant, although both times the loader returned the same object.
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(large.locale, "und");
}

// In incremental mode the engine passes the path on for both detection and transcription, and
// leaves the samples it was given unused.
TEST_F(WhisperFixture, anIncrementalPipelineReadsTheFileItself) {
    install(Variant::largeV3Turbo);
    pipeline->mode = LoadingMode::incremental();
    // A log probability of 0 gives exp(0) = 1, so the confidence can be compared exactly below.
    pipeline->detection = WhisperDetection{"en", {{"en", 0.0f}}};
    // The word lies beyond both the 30 s file and the one second of samples, so clipping to either
    // length would remove it.
    pipeline->results = {result("en", {{"late", 45.0f, 46.0f}})};
    const auto transcript =
        OstrivoxTranscriber(Variant::largeV3Turbo, std::nullopt, {}).transcribe(wav, std::vector<float>(16000));
    EXPECT_EQ(pipeline->calls, (std::vector<std::string>{"detect file", "transcribe file"}));
    EXPECT_EQ(transcript.words, (std::vector<Segment>{{45.0, 46.0, "late"}})) << "no duration: nothing clipped";
    EXPECT_EQ(transcript.language, (TranscriptLanguage{std::nullopt, "en", 1.0}));
}

} // namespace
} // namespace vellacord
