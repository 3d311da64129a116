/*
 * Checks the helpers that shift, merge, compare and format transcription results, along with the
 * audio input options and their JSON. The first test pins the option defaults and converts channel
 * modes to JSON and back, including malformed input. The second builds small inputs with segmentAt
 * and resultOf, then passes them through the utilities. Those two builders derive times from their
 * arguments, so each expected sum or shift can be worked out by hand.
 */
#include "Ostrivox/Utilities/TranscriptionUtilities.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Ostrivox/Audio/AudioInputOptions.hpp"
#include "Platform/Foundation/Json.hpp"

namespace ostrivox {
namespace {

using ChannelMode = AudioInputOptions::ChannelMode;

TEST(AudioInputOptions, DefaultsAndChannelModeJson) {
    const AudioInputOptions defaults;
    EXPECT_EQ(defaults.channelMode, ChannelMode::sumChannels());
    EXPECT_EQ(defaults.audioLoadingMode.kind, AudioInputOptions::AudioLoadingMode::Kind::fullFile);
    const auto incremental = AudioInputOptions::AudioLoadingMode::incremental();
    EXPECT_EQ(incremental.kind, AudioInputOptions::AudioLoadingMode::Kind::incremental);
    EXPECT_EQ(incremental.chunkDurationSeconds, 120.0);
    EXPECT_EQ(incremental.maxBufferedChunks, 2);

    const struct {
        ChannelMode mode;
        const char* json;
    } forms[] = {
        {ChannelMode::specificChannel(1), R"({"specificChannel":{"_0":1}})"},
        {ChannelMode::sumChannels(std::vector<std::int64_t>{0, 2}), R"({"sumChannels":{"_0":[0,2]}})"},
        {ChannelMode::sumChannels(), R"({"sumChannels":{}})"},
        {ChannelMode::sumChannels(std::vector<std::int64_t>{}), R"({"sumChannels":{"_0":[]}})"},
    };
    // Every form is tested in both directions. The last two differ only in whether a list is
    // present: an absent list leaves out "_0", while an empty one is written as [], and neither
    // may turn into the other.
    for (const auto& form : forms) {
        EXPECT_EQ(toJson(form.mode).dump(), form.json);
        EXPECT_EQ(channelModeFromJson(nlohmann::json::parse(form.json)), form.mode) << form.json;
    }
    // A single recognised key is enough; an unrelated key beside it is ignored.
    EXPECT_EQ(channelModeFromJson(nlohmann::json::parse(R"({"specificChannel":{"_0":3},"other":1})")), ChannelMode::specificChannel(3));
    EXPECT_EQ(channelModeFromJson(nlohmann::json::parse(R"({"sumChannels":{"_0":null}})")), ChannelMode::sumChannels());
    EXPECT_NE(ChannelMode::sumChannels(std::vector<std::int64_t>{}), ChannelMode::sumChannels());
    EXPECT_NE(std::hash<ChannelMode>{}(ChannelMode::sumChannels(std::vector<std::int64_t>{})), std::hash<ChannelMode>{}(ChannelMode::sumChannels()));
    // Only recognised keys are counted: the first two texts hold none and the third holds two, and
    // all three must give the same message.
    for (const char* text : {"{}", R"({"other":{}})", R"({"specificChannel":{"_0":0},"sumChannels":{}})"}) {
        try {
            channelModeFromJson(nlohmann::json::parse(text));
            ADD_FAILURE() << text;
        } catch (const platform::JsonError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(channelModeFromJson(nlohmann::json::parse(R"({"specificChannel":{}})")), platform::JsonError);
    EXPECT_THROW(channelModeFromJson(nlohmann::json::parse(R"({"sumChannels":{"_0":["a"]}})")), platform::JsonError);
    EXPECT_NE((AudioDevice{1, "USB"}), (AudioDevice{1, "Built-in"}));
}

// The single word spans the same times as the segment, so a shift has to move both to stay
// consistent.
TranscriptionSegment segmentAt(float start, float end, std::string text = " a") {
    TranscriptionSegment segment;
    segment.seek = 0;
    segment.start = start;
    segment.end = end;
    segment.text = std::move(text);
    segment.tokens = {1, 2};
    segment.words = std::vector<WordTiming>{WordTiming{" a", {1}, start, end, 0.5f}};
    return segment;
}

// Segments lie end to end, one second each, starting at 0. Model loading is a tenth of the start
// time, so starts of 10 and 12 give 1.0 and 1.2, which lets a merge show which value it keeps.
std::shared_ptr<TranscriptionResult> resultOf(std::string text, std::size_t segments, double pipelineStart, double fullPipeline) {
    std::vector<TranscriptionSegment> list;
    for (std::size_t index = 0; index < segments; ++index) list.push_back(segmentAt(static_cast<float>(index), static_cast<float>(index) + 1));
    TranscriptionTimings timings{.pipelineStart = pipelineStart, .firstTokenTime = pipelineStart + 1, .inputAudioSeconds = 30,
                                 .modelLoading = pipelineStart / 10, .encoding = 1, .totalDecodingLoops = 4, .fullPipeline = fullPipeline};
    return std::make_shared<TranscriptionResult>(std::move(text), std::move(list), "de", timings);
}

TEST(TranscriptionUtilities, ShiftsMergesAndCompares) {
    // An integer offset counts samples at 16,000 per second: 480000 / 16000 = 30 s, so a start of
    // 1.5 becomes 31.5.
    const auto byOffset = TranscriptionUtilities::updateSegmentTimings(segmentAt(1.5f, 3.0f), std::int64_t{480000});
    EXPECT_EQ(byOffset.seek, 480000);
    EXPECT_FLOAT_EQ(byOffset.start, 31.5f);
    EXPECT_FLOAT_EQ(byOffset.end, 33.0f);
    EXPECT_FLOAT_EQ((*byOffset.words)[0].start, 31.5f);
    EXPECT_EQ(byOffset.tokens, segmentAt(1.5f, 3.0f).tokens);
    // A float offset is in seconds and sets the seek from them: 2.5 * 16000 = 40000.
    EXPECT_EQ(TranscriptionUtilities::updateSegmentTimings(segmentAt(0, 1), 2.5f).seek, 40000);

    // The null entry adds no segments but still counts as an empty text in the join, hence three
    // spaces: two separators and the leading space of " two".
    const auto merged = TranscriptionUtilities::mergeTranscriptionResults({resultOf(" one", 3, 10, 5), nullptr, resultOf(" two", 3, 12, 5)});
    EXPECT_EQ(merged->text(), " one   two");
    std::vector<std::int64_t> ids;
    for (const auto& segment : merged->segments()) ids.push_back(segment.id);
    // The second non-null result numbers its segments from 1, so ids repeat across results and
    // cannot serve as unique keys.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(merged->language(), "de");
    EXPECT_EQ(merged->seekTime(), std::nullopt);
    // The runs cover 10 to 15 and 12 to 17, so the span is 17 - 10 = 7 rather than the sum of 10.
    // Audio seconds and loop counts add up, while model loading takes the larger value.
    const auto timings = merged->timings();
    EXPECT_EQ(timings.pipelineStart, 10);
    EXPECT_EQ(timings.fullPipeline, 7);  // overlapping runs: the wall-clock span
    EXPECT_EQ(timings.inputAudioSeconds, 60);
    EXPECT_EQ(timings.modelLoading, 1.2);
    EXPECT_EQ(timings.totalDecodingLoops, 8);
    // With a gap between the runs (10 to 15, 20 to 25) the idle time is left out: 5 + 5 = 10, not
    // the span of 15.
    EXPECT_EQ(TranscriptionUtilities::mergeTranscriptionResults({resultOf("", 0, 10, 5), resultOf("", 0, 20, 5)})->timings().fullPipeline, 10);

    // Confirmed words, when given, replace the text of the results.
    const auto confirmed = TranscriptionUtilities::mergeTranscriptionResults(
        {resultOf(" ignored", 1, 0, 1)}, std::vector<WordTiming>{{" Hello", {}, 0, 1, 1}, {" there", {}, 1, 2, 1}});
    EXPECT_EQ(confirmed->text(), " Hello there");
    const auto empty = TranscriptionUtilities::mergeTranscriptionResults({});
    EXPECT_EQ(empty->text(), "");
    EXPECT_EQ(empty->language(), "en");
    EXPECT_EQ(empty->timings(), (TranscriptionTimings{.pipelineStart = 0, .firstTokenTime = 0, .inputAudioSeconds = 0}));

    EXPECT_EQ(normalized(" Well-Known,"), "well known");
    const std::vector<WordTiming> first{{" Well-known", {}, 0, 1, 1}, {" THINGS!", {}, 1, 2, 1}};
    const std::vector<WordTiming> second{{"well known", {}, 5, 6, 0.5f}, {" things", {}, 6, 7, 0.5f}, {" change", {}, 7, 8, 0.5f}};
    // Words match on their normalized form, and the matches come from the second list, with its
    // times and probabilities.
    EXPECT_EQ(TranscriptionUtilities::findLongestCommonPrefix(first, second), (std::vector<WordTiming>{second[0], second[1]}));
    EXPECT_EQ(TranscriptionUtilities::findLongestDifferentSuffix(first, second), std::vector<WordTiming>{second[2]});

    EXPECT_EQ(TranscriptionUtilities::formatSegments({segmentAt(0, 2.5f, " Hi")}, true), std::vector<std::string>{"[0.00 --> 2.50]  Hi"});
    EXPECT_EQ(TranscriptionUtilities::formatSegments({segmentAt(0, 2.5f, " Hi")}, false), std::vector<std::string>{" Hi"});
    // Only the start time decides: a different end and text still match, but a start off by 0.0001
    // does not.
    EXPECT_TRUE(containsSegment({segmentAt(1, 2, " x")}, segmentAt(1, 3, " y")));
    EXPECT_FALSE(containsSegment({segmentAt(1, 2)}, segmentAt(1.0001f, 2)));
    EXPECT_EQ(trimmingSpecialTokenCharacters("<|a|b|>"), "a|b");

    // A failed entry becomes an empty optional at its own index, so positions still line up with
    // the input.
    const auto lists = optionalTranscriptionResultsFromResults(
        {std::vector{resultOf("", 0, 0, 1)}, std::make_exception_ptr(std::runtime_error("failed"))});
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[0].has_value());
    EXPECT_FALSE(lists[1].has_value());
}

} // namespace
} // namespace ostrivox
