// Recognizer settings, results with their JSON form, word timings, performance metrics and the
// error messages of recognition and diarization.

#include "Halvenmoor/ASR/Recognizer/ASRConfig.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRPerformanceMetrics.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"
#include "Halvenmoor/Diarizer/DiarizerError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

using halvenmoor::ASRConfig;
using halvenmoor::ASRError;
using halvenmoor::ASRPerformanceMetrics;
using halvenmoor::ASRResult;
using halvenmoor::DiarizerError;
using halvenmoor::TdtConfig;
using halvenmoor::TokenTiming;
using halvenmoor::WordTiming;
using nlohmann::json;
using testing::ElementsAre;

namespace {

// Only the concurrency, the minimum gap and the optional override vary. The other seven arguments
// repeat the default settings, so configWith(4, 1.5) has to equal defaultConfig(). Changing one of
// these literals breaks that comparison.
ASRConfig configWith(std::int64_t concurrency, double minGap, std::optional<bool> melChunkContext = std::nullopt) {
    return ASRConfig(16000, TdtConfig::defaultConfig(), 1024, concurrency, true, 480000, melChunkContext, false, true,
                     minGap);
}

TEST(ASRConfig, DefaultsAndTheTwoClampedSettings) {
    const ASRConfig& config = ASRConfig::defaultConfig();
    EXPECT_EQ(config, configWith(4, 1.5));
    EXPECT_EQ(config.sampleRate(), 16000);
    EXPECT_EQ(config.tdtConfig(), TdtConfig::defaultConfig());
    EXPECT_EQ(config.encoderHiddenSize(), 1024);
    EXPECT_EQ(config.streamingThreshold(), 480000);
    // No override is stored, yet the effective setting on the next line reads true: an unset
    // override falls back to true.
    EXPECT_FALSE(config.melChunkContextOverride().has_value());
    EXPECT_TRUE(config.melChunkContext());
    EXPECT_FALSE(config.dualDecodeArbitration());
    EXPECT_TRUE(config.seamGapRepair());

    // Concurrency has a lower bound of 1, so 0 and -3 are both stored as 1, while 1 and 7 pass
    // through as given.
    for (const auto& [given, stored] : {std::pair{0, 1}, std::pair{-3, 1}, std::pair{1, 1}, std::pair{7, 7}}) {
        EXPECT_EQ(configWith(given, 1.5).parallelChunkConcurrency(), stored) << given;
    }
    // The minimum gap has a floor of 0.5 seconds: 0.2 is raised to it, and 2.0, already above it,
    // is kept.
    EXPECT_EQ(configWith(4, 0.2).seamGapRepairMinGapSeconds(), 0.5);
    EXPECT_EQ(configWith(4, 2.0).seamGapRepairMinGapSeconds(), 2.0);
    // An explicit override wins over the fallback, in either direction.
    EXPECT_FALSE(configWith(4, 1.5, false).melChunkContext());
    EXPECT_TRUE(configWith(4, 1.5, true).melChunkContext());
}

// Leaves the optional fields unset, so the JSON test can use it as the plain case. The 60 seconds
// of audio and 2 seconds of processing give the real-time factor of 30 checked further down.
ASRResult sampleResult() {
    ASRResult result;
    result.text = "hello world";
    result.confidence = 0.93f;
    result.duration = 60;
    result.processingTime = 2;
    return result;
}

TEST(ASRResult, JsonWritesOptionalFieldsOnlyWhenPresent) {
    const ASRResult plain = sampleResult();
    const json encoded = plain.toJson();
    // The float confidence has to be written as the double 0.93. Plain widening of 0.93f gives
    // about 0.930000007, and this exact comparison would fail.
    EXPECT_EQ(encoded, json::parse(R"({"text": "hello world", "confidence": 0.93, "duration": 60.0, "processingTime": 2.0})"));
    EXPECT_EQ(ASRResult::fromJson(encoded), plain);

    ASRResult full = plain;
    // The two pieces mark a word start in the two ways in use, a leading space and U+2581. The
    // confidences 0.5 and 1.0 are exact in binary, so they compare equal without any rounding.
    full.tokenTimings = std::vector<TokenTiming>{{" hello", 12, 0.0, 0.32, 0.5f}, {"\u2581world", 40, 0.4, 0.64, 1.0f}};
    full.performanceMetrics = ASRPerformanceMetrics{0.1, 0.2, 0.3, 0.6, 31.5f, 812.46f, std::nullopt};
    full.ctcDetectedTerms = std::vector<std::string>{"Halvenmoor"};
    // A list that is present but empty is another state than an absent one, so the round trip
    // below has to bring back an empty list here.
    full.ctcAppliedTerms = std::vector<std::string>{};
    const json fullJson = full.toJson();
    EXPECT_EQ(fullJson["tokenTimings"][0], json::parse(R"({"token": " hello", "tokenId": 12, "startTime": 0.0, "endTime": 0.32, "confidence": 0.5})"));
    // As with the confidence, the float 812.46f must come out as the short decimal and not as its
    // widened double.
    EXPECT_EQ(fullJson["performanceMetrics"]["peakMemoryMB"], 812.46);
    EXPECT_EQ(ASRResult::fromJson(fullJson), full);

    // An explicit null for an optional field reads the same as a missing key, so the decoded
    // result equals the plain one.
    json withNulls = encoded;
    withNulls["tokenTimings"] = nullptr;
    withNulls["ctcAppliedTerms"] = nullptr;
    EXPECT_EQ(ASRResult::fromJson(withNulls), plain);

    // Required fields have no fallback. A missing key throws, the string "60" is not turned into a
    // number, and one timing without its tokenId fails the whole decode although the list around
    // it is optional.
    json missing = encoded;
    missing.erase("processingTime");
    EXPECT_THROW(ASRResult::fromJson(missing), json::exception);
    json wrongType = encoded;
    wrongType["duration"] = "60";
    EXPECT_THROW(ASRResult::fromJson(wrongType), json::exception);
    json badTiming = fullJson;
    badTiming["tokenTimings"][1].erase("tokenId");
    EXPECT_THROW(ASRResult::fromJson(badTiming), json::exception);
}

TEST(ASRResult, RealTimeFactorAndRescoring) {
    ASRResult result = sampleResult();
    // 60 seconds of audio in 2 seconds of processing is 60 / 2 = 30.
    EXPECT_EQ(result.rtfx(), 30.0f);
    // Zero processing time gives positive infinity, not an exception or NaN, so callers that print
    // or average the factor must expect it.
    result.processingTime = 0;
    EXPECT_TRUE(std::isinf(result.rtfx()) && result.rtfx() > 0);

    ASRResult timed = sampleResult();
    timed.tokenTimings = std::vector<TokenTiming>{{" hello", 1, 0, 0.5, 0.9f}};
    timed.performanceMetrics = ASRPerformanceMetrics{};
    timed.ctcDetectedTerms = std::vector<std::string>{"a"};
    // Rescoring replaces the text and puts the given detected terms in place of the old list, so
    // "a" is gone and not merged. The rest is carried over from the original: the token timings
    // still spell " hello" although the text now says "hullo".
    const ASRResult rescored = timed.withRescoring("hullo world", std::vector<std::string>{"hullo"}, std::nullopt);
    EXPECT_EQ(rescored.text, "hullo world");
    EXPECT_EQ(rescored.ctcDetectedTerms, std::vector<std::string>{"hullo"});
    EXPECT_FALSE(rescored.ctcAppliedTerms.has_value());
    EXPECT_EQ(rescored.tokenTimings, timed.tokenTimings);
    EXPECT_EQ(rescored.performanceMetrics, timed.performanceMetrics);
    EXPECT_EQ(rescored.confidence, timed.confidence);
    EXPECT_EQ(rescored.duration, timed.duration);
}

// A piece that begins with a space or U+2581 opens a new word and loses that marker; other pieces
// are appended to the open word. A word runs from the start of its first piece to the end of its
// last.
TEST(WordTimings, GroupPiecesIntoWordsAtWordStarts) {
    using Tokens = std::vector<TokenTiming>;
    // Token id and confidence are fixed because the expected words carry nothing but text, start
    // and end.
    const auto t = [](const char* text, double start, double end) { return TokenTiming{text, 0, start, end, 1}; };
    struct Case {
        Tokens tokens;
        std::vector<WordTiming> words;
    };
    // In the second case the blank and pad tokens add neither text nor time, so "hello" ends at
    // 0.4 and not at 2, whereas "<unk>" in the third is kept as text. A first piece without a
    // marker still opens a word. A bare marker has no text, so "ok" starts at 1.2 and not at 1.0.
    // Punctuation with its own marker stands as a word, a newline is kept, and an empty piece does
    // not stretch the word before it to 5.
    const Case cases[] = {
        {{t("\u2581hel", 0, 0.2), t("lo", 0.2, 0.3), t("\u2581world", 0.4, 0.6), t(".", 0.6, 0.7)},
         {{"hello", 0, 0.3}, {"world.", 0.4, 0.7}}},
        {{t(" hel", 0, 0.2), t("<blank>", 0.2, 0.9), t("lo", 0.3, 0.4), t("<pad>", 0.4, 2)}, {{"hello", 0, 0.4}}},
        {{t("\u2581a", 0, 0.1), t("<unk>", 0.1, 0.2)}, {{"a<unk>", 0, 0.2}}},
        {{t("lo", 0.5, 0.6), t("\u2581x", 0.7, 0.8)}, {{"lo", 0.5, 0.6}, {"x", 0.7, 0.8}}},
        {{t("\u2581", 1.0, 1.1), t("ok", 1.2, 1.3)}, {{"ok", 1.2, 1.3}}},
        {{t("\u2581 ", 0, 0.1), t("\u2581b", 0.2, 0.3)}, {{"b", 0.2, 0.3}}},
        {{t("\u2581hi", 0, 0.1), t("\u2581,", 0.1, 0.2)}, {{"hi", 0, 0.1}, {",", 0.1, 0.2}}},
        {{t("\u2581line\n", 0, 0.1), t("", 0.1, 5)}, {{"line\n", 0, 0.1}}},
        {{}, {}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(halvenmoor::buildWordTimings(item.tokens), item.words);
    }
}

TEST(PerformanceMetrics, SummaryAndJsonForm) {
    // Times are printed with three decimals, factor and memory with one: 0.0123 becomes 0.012 and
    // 812.46 becomes 812.5. An unset GPU value prints as N/A.
    ASRPerformanceMetrics metrics{0.0123, 1.5, 0.25, 2, 31.5f, 812.46f, std::nullopt};
    EXPECT_EQ(metrics.summary(),
              "Performance Metrics:\n- Preprocessor: 0.012s\n- Encoder: 1.500s\n- Decoder: 0.250s\n- Total: 2.000s\n"
              "- RTFx: 31.5x real-time\n- Peak Memory: 812.5 MB\n- GPU Utilization: N/A");
    metrics.gpuUtilization = 42.04f;
    EXPECT_THAT(metrics.summary(), testing::EndsWith("- GPU Utilization: 42.0%"));

    // Whole numbers such as 1 and 2 are accepted for the floating-point fields. The comparison
    // after decoding still holds because the JSON library treats 1 and 1.0 as equal, and because
    // an unset gpuUtilization is left out instead of written as null.
    const json withoutGpu = json::parse(
        R"({"preprocessorTime": 0.1, "encoderTime": 1, "decoderTime": 0.5, "totalProcessingTime": 2, "rtfx": 3, "peakMemoryMB": 100.5})");
    const auto decoded = ASRPerformanceMetrics::fromJson(withoutGpu);
    EXPECT_FALSE(decoded.gpuUtilization.has_value());
    EXPECT_EQ(decoded.toJson(), withoutGpu);
    // By now the GPU value is set, so this round trip covers the optional field and the floats
    // that have no exact binary form.
    EXPECT_EQ(ASRPerformanceMetrics::fromJson(metrics.toJson()), metrics);
    json missing = withoutGpu;
    missing.erase("rtfx");
    EXPECT_THROW(ASRPerformanceMetrics::fromJson(missing), json::exception);
}

TEST(Errors, DescribeThemselvesInTheirOwnWords) {
    const auto notFound = std::make_exception_ptr(std::runtime_error("No such file"));
    // Factories that take an exception append its what() text after the colon. unsupportedPlatform
    // is the exception to the prefix pattern, as its message is the given text and nothing else.
    const std::pair<ASRError, const char*> recognition[] = {
        {ASRError::processingFailed("Invalid decoder output"), "ASR processing failed: Invalid decoder output"},
        {ASRError::unsupportedPlatform("Needs a newer system"), "Needs a newer system"},
        {ASRError::streamingConversionFailed(notFound), "Streaming audio conversion failed: No such file"},
        {ASRError::fileAccessFailed("/tmp/my talk.wav", notFound),
         "Failed to access audio file at /tmp/my talk.wav: No such file"},
        {ASRError::encoderInstantiationFailed("E5"), "Encoder ANE program failed to instantiate: E5"},
        {ASRError::notInitialized(), "AsrManager not initialized. Call initialize() first."},
        {ASRError::invalidAudioData(), "Invalid audio data provided. Must be at least 300ms of 16kHz audio."},
        {ASRError::modelLoadFailed(), "Failed to load Parakeet CoreML models."},
        {ASRError::modelCompilationFailed(), "CoreML model compilation failed after recovery attempts."},
    };
    for (const auto& [error, message] : recognition) {
        EXPECT_EQ(error.errorDescription(), message);
    }
    // Diarization has wording of its own even where the factory names match those of recognition,
    // for example "Processing failed" against "ASR processing failed". An empty detail still
    // leaves the prefix with its colon and trailing space.
    const std::pair<DiarizerError, const char*> diarization[] = {
        {DiarizerError::processingFailed(""), "Processing failed: "},
        {DiarizerError::processingFailed("Missing segments output from segmentation model"),
         "Processing failed: Missing segments output from segmentation model"},
        {DiarizerError::notInitialized(), "Diarization system not initialized. Call initialize() first."},
        {DiarizerError::modelDownloadFailed(), "Failed to download required models."},
        {DiarizerError::modelCompilationFailed(), "Failed to compile CoreML models."},
        {DiarizerError::embeddingExtractionFailed(), "Failed to extract speaker embedding from audio."},
        {DiarizerError::invalidAudioData(), "Invalid audio data provided."},
        {DiarizerError::memoryAllocationFailed(), "Failed to allocate ANE-aligned memory."},
        {DiarizerError::invalidArrayBounds(), "Array bounds exceeded for zero-copy view."},
    };
    for (const auto& [error, message] : diarization) {
        EXPECT_EQ(error.errorDescription(), message);
    }
}

} // namespace
