/*
 * Checks the records a transcription leaves behind: the timings with their printed report, and the
 * result with its segments and words. Two builders supply fixed samples, which the tests print,
 * write as JSON and read back. Most JSON tests compare a round trip with the original, then damage
 * a copy and expect a JsonError. Writing must refuse what reading could not restore, such as
 * infinities, and reading must refuse missing keys and wrong types instead of filling in defaults.
 */
#include "Ostrivox/Models/TranscriptionResult.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "Platform/Foundation/Json.hpp"

namespace ostrivox {
namespace {

// The figures are picked so that derived values come out exact: 4 s of pipeline for 8 s of audio.
// Word timestamps (0.75) exceed windowing (0.5) on purpose, which drives a report line below zero.
// The initializers must keep the order in which the fields are declared.
TranscriptionTimings sampleTimings() {
    return TranscriptionTimings{
        .pipelineStart = 100.0, .firstTokenTime = 100.25, .inputAudioSeconds = 8.0, .modelLoading = 1.234,
        .prewarmLoadTime = 0.5, .encoderLoadTime = 0.25, .decoderLoadTime = 0.125, .tokenizerLoadTime = 0.0625,
        .audioLoading = 0.1, .audioProcessing = 0.02, .logmels = 0.3, .encoding = 1.0, .decodingInit = 0.004,
        .decodingLoop = 2.0, .decodingPredictions = 1.5, .decodingFiltering = 0.05, .decodingSampling = 0.07,
        .decodingFallback = 0.2, .decodingWindowing = 0.5, .decodingKvCaching = 0.03, .decodingWordTimestamps = 0.75,
        .decodingNonPrediction = 0.5, .totalAudioProcessingRuns = 2, .totalLogmelRuns = 2, .totalEncodingRuns = 2,
        .totalDecodingLoops = 10, .totalKVUpdateRuns = 10, .totalTimestampAlignmentRuns = 1, .totalDecodingFallbacks = 3,
        .totalDecodingWindows = 1, .fullPipeline = 4.0};
}

// Five tokens with one log probability entry each. Pass nullopt for a segment without word timing
// and an empty vector for one that was timed but has no words; the two are distinct states.
TranscriptionSegment sampleSegment(std::int64_t id, std::optional<std::vector<WordTiming>> words) {
    return TranscriptionSegment{id, 32000, 1.5f, 2.25f, " Hello there.", {50364, 2425, 612, 13, 50414},
                                {{{50364, -0.1f}}, {{2425, -0.25f}}, {{612, -1.5f}}, {{13, 0.0f}}, {{50414, -0.3f}}},
                                0.2f, -0.43f, 1.1f, 0.01f, std::move(words)};
}

TEST(TranscriptionTimings, DefaultsAndDerivedFigures) {
    const TranscriptionTimings fresh;
    // The largest finite double marks a time not yet taken. Being finite it can be written as
    // JSON, so a fresh record survives the round trip tested further down; infinity would be
    // refused.
    EXPECT_EQ(fresh.pipelineStart, 1.7976931348623157e308);
    EXPECT_EQ(fresh.firstTokenTime, 1.7976931348623157e308);
    // Not zero, so that dividing by the audio length stays defined for a fresh record.
    EXPECT_EQ(fresh.inputAudioSeconds, 0.001);
    EXPECT_EQ(fresh.fullPipeline, 0);
    const auto timings = sampleTimings();
    // 10 decoding loops over the 4 s pipeline give 2.5. The real time factor is 4 / 8 and the
    // speed factor its inverse, 8 / 4.
    EXPECT_DOUBLE_EQ(timings.tokensPerSecond(), 2.5);
    EXPECT_DOUBLE_EQ(timings.realTimeFactor(), 0.5);
    EXPECT_DOUBLE_EQ(timings.speedFactor(), 2.0);
}

// The report is byte-exact: labels padded, ties of %.2f rounded as printf does (0.125 → 0.12),
// the windowing line negative when word timestamps took longer, fallbacks written as 3.0.
TEST(TranscriptionTimings, ReportIsByteExact) {
    const std::string expected =
        "---- Transcription Timings ----\n"
        "Audio Load:            100.00 ms /      1 runs (  100.00 ms/run)  2.50%\n"
        "Audio Processing:       20.00 ms /      2 runs (   10.00 ms/run)  0.50%\n"
        "Mels:                  300.00 ms /      2 runs (  150.00 ms/run)  7.50%\n"
        "Encoding:             1000.00 ms /      2 runs (  500.00 ms/run) 25.00%\n"
        "Matrices Init:           4.00 ms /      1 runs (    4.00 ms/run)  0.10%\n"
        "Decoding:             1500.00 ms /     10 runs (  150.00 ms/run) 37.50%\n"
        "Non-inference:         500.00 ms /     10 runs (   50.00 ms/run) 12.50%\n"
        "- Logit Filtering:      50.00 ms /     10 runs (    5.00 ms/run)  1.25%\n"
        "- Sampling:             70.00 ms /     10 runs (    7.00 ms/run)  1.75%\n"
        "- Kv Caching:           30.00 ms /     10 runs (    3.00 ms/run)  0.75%\n"
        "- Word Timestamps:     750.00 ms /      1 runs (  750.00 ms/run) 18.75%\n"
        "- Windowing:          -250.00 ms /      1 runs ( -250.00 ms/run) -6.25%\n"
        "Fallbacks:             200.00 ms /      3 runs (   66.67 ms/run)  5.00%\n"
        "Decoding Full Loop:   2000.00 ms /     10 runs (  200.00 ms/run) 50.00%\n"
        "-------------------------------\n"
        "Model Load Time:               1.23 seconds\n"
        "- Prewarm:                     0.50 seconds\n"
        "- Encoder:                     0.25 seconds\n"
        "- Decoder:                     0.12 seconds\n"
        "- Tokenizer:                   0.06 seconds\n"
        "Inference Duration (Global):   4.00 seconds\n"
        "- Decoding Loop (Avg/window):  1.00 seconds\n"
        "- Audio Windows:               2.00\n"
        "Time to first token:           0.25 seconds\n"
        "Total Tokens:                  7\n"
        "Tokens per Second:             2.50 tok/s\n"
        "Real Time Factor:              0.500\n"
        "Speed Factor:                  2.000\n"
        "Fallbacks:                     3.0";
    // The argument supplies only the "Total Tokens" line; tokens per second still comes from the
    // 10 loops. Percentages are shares of the 4 s pipeline, so 1 s of encoding is 25%, and
    // windowing shows 0.5 - 0.75 = -0.25 s.
    EXPECT_EQ(sampleTimings().report(7), expected);

    // T comes from the decoding loop when it is the longer; a fresh record still reports.
    auto longLoop = sampleTimings();
    longLoop.decodingLoop = 8.0;
    // With a loop of 8 s against a pipeline of 4 s, the same 1 s of encoding falls from 25% to 1 /
    // 8 = 12.5%.
    EXPECT_NE(longLoop.report(0).find("Encoding:             1000.00 ms /      2 runs (  500.00 ms/run) 12.50%"), std::string::npos);
    const auto fresh = TranscriptionTimings{}.report(0);
    // Both times still hold the same largest double, so their difference is 0 and not a huge
    // number.
    EXPECT_NE(fresh.find("Time to first token:           0.00 seconds"), std::string::npos);
    // For a fresh record the factors are 0 / 0.001 = 0 and 0.001 / 0, which must print as "inf"
    // without failing.
    EXPECT_NE(fresh.find("Real Time Factor:              0.000\nSpeed Factor:                  inf\nFallbacks:                     0.0"),
              std::string::npos);
}

TEST(TranscriptionTimings, JsonReadsBackAndRefusesGaps) {
    const auto timings = sampleTimings();
    const auto json = toJson(timings);
    // Fields left at their defaults are written too: sampleTimings sets 31 of them. A new field
    // changes this number and must be read as well as written.
    EXPECT_EQ(json.size(), 33u);
    // Goes through text and not just the JSON object, so doubles must also survive printing and
    // parsing unchanged.
    EXPECT_EQ(transcriptionTimingsFromJson(nlohmann::json::parse(json.dump())), timings);
    EXPECT_EQ(transcriptionTimingsFromJson(toJson(TranscriptionTimings{})), TranscriptionTimings{});

    auto missing = json;
    missing.erase("decodingKvCaching");
    EXPECT_THROW(transcriptionTimingsFromJson(missing), platform::JsonError);
    auto wrongType = json;
    // A number inside a string is refused, not converted.
    wrongType["logmels"] = "0.3";
    EXPECT_THROW(transcriptionTimingsFromJson(wrongType), platform::JsonError);
    auto infinite = timings;
    infinite.fullPipeline = std::numeric_limits<double>::infinity();
    // JSON has no infinity, so the error comes at writing, before a value is lost.
    EXPECT_THROW(toJson(infinite), platform::JsonError);
}

TEST(TranscriptionResult, JsonOfResultTwinSegmentsAndWords) {
    const WordTiming hello{" Hello", {2425}, 1.5f, 1.9f, 0.93f};
    const TranscriptionResult result(" Hello there.", {sampleSegment(0, std::vector<WordTiming>{hello}), sampleSegment(1, std::nullopt)},
                                     "en", sampleTimings());
    const auto json = toJson(result);
    ASSERT_TRUE(json.contains("seekTime"));
    // The class writes an absent seek time as null, while a segment without words leaves its key
    // out altogether.
    EXPECT_TRUE(json["seekTime"].is_null());
    EXPECT_FALSE(json["segments"][1].contains("words"));
    // Each entry is an object keyed by the token id as a string, since JSON keys cannot be
    // numbers.
    EXPECT_EQ(json["segments"][0]["tokenLogProbs"][1], nlohmann::json({{"2425", -0.25}}));
    EXPECT_EQ(json["segments"][0]["start"].dump(), "1.5");
    // Floats are written with the digits a float needs. Widened to double first, -0.43 would print
    // with a long tail of stray digits.
    EXPECT_EQ(json["segments"][0]["avgLogprob"].dump(), "-0.43");

    const auto back = transcriptionResultFromJson(nlohmann::json::parse(json.dump()));
    EXPECT_EQ(back.segments(), result.segments());
    EXPECT_EQ(back.timings(), result.timings());
    EXPECT_EQ(back.text(), result.text());
    EXPECT_EQ(back.seekTime(), std::nullopt);
    EXPECT_EQ(back.segments()[1].words, std::nullopt);

    // The value twin leaves an absent seek time out and accepts its absence; the class requires
    // the key (null allowed).
    const TranscriptionResultStruct twin{result.text(), result.segments(), "en", result.timings(), std::nullopt};
    const auto twinJson = toJson(twin);
    EXPECT_FALSE(twinJson.contains("seekTime"));
    EXPECT_EQ(transcriptionResultStructFromJson(twinJson), twin);
    EXPECT_EQ(transcriptionResultStructFromJson(json), twin);
    // Going from twin to class works only when the seek time is set, as the next case shows with
    // 30.5; without it the key is missing and the class refuses.
    EXPECT_THROW(transcriptionResultFromJson(twinJson), platform::JsonError);

    TranscriptionResultStruct shifted = twin;
    shifted.seekTime = 30.5f;
    EXPECT_EQ(transcriptionResultFromJson(toJson(shifted)).seekTime(), 30.5f);
}

TEST(TranscriptionResult, ReadingFailsOnMissingKeysAndWrongTypes) {
    const auto segment = toJson(sampleSegment(3, std::nullopt));
    // "words" is not in the list because a segment may lack it; the eleven keys named here are
    // required.
    for (const char* key : {"id", "seek", "start", "end", "text", "tokens", "tokenLogProbs", "temperature", "avgLogprob",
                            "compressionRatio", "noSpeechProb"}) {
        auto broken = segment;
        broken.erase(key);
        EXPECT_THROW(transcriptionSegmentFromJson(broken), platform::JsonError) << key;
    }
    // Covers values a lenient reader might bend into shape: 1.5 cut to an integer id, "0" taken as
    // a number, and a log probability keyed by "x", which is no token id.
    const std::pair<const char*, nlohmann::json> wrong[] = {
        {"id", 1.5}, {"seek", "0"}, {"text", 3}, {"tokens", nlohmann::json::array({"a"})}, {"tokenLogProbs", nlohmann::json::array({{{"x", 1}}})},
    };
    for (const auto& [key, value] : wrong) {
        auto broken = segment;
        broken[key] = value;
        EXPECT_THROW(transcriptionSegmentFromJson(broken), platform::JsonError) << key;
    }
    auto word = toJson(WordTiming{" a", {1}, 0, 1, 0.5f});
    word.erase("probability");
    EXPECT_THROW(wordTimingFromJson(word), platform::JsonError);

    auto nonFinite = sampleSegment(0, std::nullopt);
    nonFinite.avgLogprob = -std::numeric_limits<float>::infinity();
    EXPECT_THROW(toJson(nonFinite), platform::JsonError);
}

TEST(TranscriptionResult, FloatFieldsRefuseNumbersBeyondTheFloatRange) {
    // Read as a float, 1e39 would become infinity, which no record can be written with again.
    auto word = toJson(WordTiming{" a", {1}, 0, 1, 0.5f});
    // The largest float is about 3.4e38, so both values fit a double but not a float. One is
    // positive and one negative, so both ends of the range are tested.
    for (const double tooLarge : {1e39, -1e300}) {
        word["start"] = tooLarge;
        EXPECT_THROW(wordTimingFromJson(word), platform::JsonError) << tooLarge;
    }
    // The largest float, as written, reads back as itself.
    word["start"] = toJson(WordTiming{" a", {1}, std::numeric_limits<float>::max(), 1, 0.5f})["start"];
    // The shortest decimal for this float, 3.4028235e38, lies slightly above it as a double, so a
    // bare comparison with the limit could refuse a value that was validly written.
    EXPECT_EQ(wordTimingFromJson(word).start, std::numeric_limits<float>::max());
}

TEST(TranscriptionResult, WordsLogLinesAndStates) {
    const WordTiming a{" a", {1}, 0, 1, 0.5f};
    const WordTiming b{" b", {2}, 1, 2, 0.5f};
    const WordTiming c{" c", {3}, 2, 3, 0.5f};
    TranscriptionResult result("", {sampleSegment(5, std::vector<WordTiming>{a, b}), sampleSegment(9, std::nullopt),
                                    sampleSegment(11, std::vector<WordTiming>{}), sampleSegment(12, std::vector<WordTiming>{c})},
                               "en", {});
    // Words come in segment order, and segments with no words or an empty list add nothing.
    EXPECT_EQ(result.allWords(), (std::vector<WordTiming>{a, b, c}));
    EXPECT_TRUE(TranscriptionResult("", {sampleSegment(0, std::nullopt)}, "en", {}).allWords().empty());

    {
        testing::LoggedLines logged;
        result.setSegments({sampleSegment(5, std::nullopt), sampleSegment(9, std::nullopt)});
        result.logSegments();
        // The number in brackets is the position in the list, not the id: the segments carry 5 and
        // 9 but log as 0 and 1. The double space comes from the text's own leading space.
        EXPECT_EQ(logged.lines(), (std::vector<std::string>{"[Segment 0] [1.50 --> 2.25]  Hello there.",
                                                            "[Segment 1] [1.50 --> 2.25]  Hello there."}));
    }
    {
        testing::LoggedLines logged(quorbel::Logging::LogLevel::info);
        result.setTimings(sampleTimings());
        result.logTimings();
        // The whole report is logged as one entry, line breaks included, and appears at info
        // level.
        ASSERT_EQ(logged.lines().size(), 1u);
        // The expected 10 tokens agree with the two segments of five tokens set in the block
        // above.
        EXPECT_EQ(logged.lines()[0], sampleTimings().report(10));
    }
    EXPECT_EQ(description(TranscriptionState::convertingAudio), "Converting Audio");
    EXPECT_EQ(description(TranscriptionState::transcribing), "Transcribing");
    EXPECT_EQ(description(TranscriptionState::finished), "Finished");
}

} // namespace
} // namespace ostrivox
