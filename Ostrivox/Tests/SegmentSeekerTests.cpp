// Segments and next seek from a window's tokens, the warping path and word alignment, and the
// refinement of word timings against segments.

#include <gtest/gtest.h>

#include <cmath>

#include "Ostrivox/Decoder/SegmentSeeker.hpp"
#include "Ostrivox/Models/Constants.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"

namespace ostrivox {
namespace {

using Tokens = std::vector<std::int64_t>;

// Builds a float16 matrix whose width comes from the first row. Values go in at the flat index i *
// columns + j, so with two columns the cell (1, 0) is element 2. A longer later row would spill
// into the next one, while a shorter row leaves its remaining cells at the initial 0.0. No rows
// gives a 0 by 0 shape instead of reading rows[0].
MultiArrayRef seekerMatrix(const std::vector<std::vector<float>>& rows) {
    const auto columns = static_cast<std::int64_t>(rows.empty() ? 0 : rows[0].size());
    auto array = quorbel::makeMultiArray({static_cast<std::int64_t>(rows.size()), columns},
                                         platform::MLMultiArrayDataType::float16, 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j) array->setValue(i * static_cast<std::size_t>(columns) + j, rows[i][j]);
    return array;
}

// Runs the action and hands back the message of the WhisperError it throws, so a test can check
// kind and message in one line. If nothing is thrown, the result is "no error", which makes the
// caller's comparison fail with a readable difference. Exceptions of other types pass through and
// fail the test.
std::string segmentingError(const std::function<void()>& action) {
    try {
        action();
    } catch (const WhisperError& error) {
        // A soft check, so the message is still returned when the kind is wrong and both
        // mismatches get reported.
        EXPECT_EQ(error.kind(), WhisperError::Kind::segmentingFailed);
        return error.what();
    }
    return "no error";
}

// The probability is the same for words built here, so tests that use this helper look at text,
// tokens and times only. Pass tokens explicitly where the result depends on how they are split
// between segments or joined.
WordTiming timedWord(std::string text, float start, float end, Tokens tokens = {1}) {
    return WordTiming{std::move(text), std::move(tokens), start, end, 0.9f};
}

TEST(SegmentSeeker, SegmentsAndNextSeekFromTimestampTokens) {
    const auto words = testing::makeWhisperTokenizer();
    // Timestamp tokens count up from T in steps of 0.02 s: T + 150 stands for 150 * 0.02 = 3.0 s
    // after the window's start.
    const std::int64_t T = words->specialTokens().timeTokenBegin;
    const std::int64_t x = words->encode(" so").front();
    const std::int64_t E = words->specialTokens().endToken;
    const std::int64_t seek = 160000;
    // The window's start in seconds: 160000 samples / 16000 per second = 10. The segment times
    // that come back include it, while the table below leaves it out.
    const float offset = 10.0f;

    struct Case {
        const char* name;
        Tokens tokens;
        std::vector<std::pair<float, float>> segments;  // relative to the window offset
        std::int64_t nextSeek;
    };
    // Two timestamps in a row close one segment and open the next. With a single timestamp at the
    // end, the seek moves to that time: T + 250 is 5.0 s, or 80000 samples. In "neither ending" it
    // moves only to the last pair, 4.0 s or 64000 samples, so the text after that pair falls into
    // the next window. The other cases move on by the whole window of 480000 samples, and text
    // left open after a pair becomes a segment whose start equals its end, such as 2.2 to 2.2
    // after T + 110.
    const std::vector<Case> cases{
        {"no consecutive pair", {T + 0, x, x, T + 150, E}, {{0.0f, 3.0f}}, seek + 480000},
        {"no timestamp", {x, x, E}, {{0.0f, 30.0f}}, seek + 480000},
        {"single-timestamp ending", {T + 0, x, T + 100, T + 100, x, T + 250, E}, {{0.0f, 2.0f}, {2.0f, 5.0f}}, seek + 80000},
        {"text ending", {T + 0, x, T + 100, T + 100, x, x, x}, {{0.0f, 2.0f}, {2.0f, 2.0f}}, seek + 480000},
        {"text ending after a pair", {T + 0, x, T + 100, T + 110, x, x, E}, {{0.0f, 2.0f}, {2.2f, 2.2f}}, seek + 480000},
        {"neither ending", {T + 0, x, T + 100, T + 100, x, T + 200, T + 200, x, E}, {{0.0f, 2.0f}, {2.0f, 4.0f}}, seek + 64000},
    };
    SegmentSeeker seeker;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodingResult result;
        result.tokens = c.tokens;
        // One map per token, keyed by that token, because the log-probabilities are split
        // alongside the tokens and must have the same length.
        for (const auto token : c.tokens) result.tokenLogProbs.push_back({{token, -0.1f}});
        result.temperature = 0.2f;
        // The 3 is the id of the first segment, and later ones count up from it. 480000 is the
        // window length in samples, 30 s at the rate of 16000 that follows.
        const auto [next, segments] =
            seeker.findSeekPointAndSegments(result, DecodingOptions{}, 3, seek, 480000, 16000, T, E, *words);
        EXPECT_EQ(next, c.nextSeek);
        ASSERT_TRUE(segments.has_value());
        // Stops the test on a wrong count, since the loop below indexes the returned segments by
        // the expected ones.
        ASSERT_EQ(segments->size(), c.segments.size());
        std::size_t covered = 0;
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            const auto& segment = (*segments)[i];
            EXPECT_EQ(segment.id, 3 + static_cast<std::int64_t>(i));
            EXPECT_EQ(segment.seek, seek);
            EXPECT_NEAR(segment.start, offset + c.segments[i].first, 1e-4);
            EXPECT_NEAR(segment.end, offset + c.segments[i].second, 1e-4);
            // Tokens and their log-probabilities must be cut at the same places, or later word
            // probabilities would be read from the wrong token.
            EXPECT_EQ(segment.tokenLogProbs.size(), segment.tokens.size());
            EXPECT_EQ(segment.temperature, 0.2f);
            covered += segment.tokens.size();
        }
        // An upper bound and not an equality: a window may end with tokens that belong to no
        // segment, but no token may be handed out twice beyond the total.
        EXPECT_LE(covered, c.tokens.size());
    }

    // Silence: skipped unless the average log-probability is good enough.
    DecodingResult quiet;
    quiet.tokens = {x, E};
    quiet.tokenLogProbs = {{{x, 0.0f}}, {{E, 0.0f}}};
    quiet.noSpeechProb = 0.8f;
    quiet.avgLogProb = -1.5f;
    // With the default options, a no-speech probability of 0.8 together with an average of -1.5
    // marks the window as silent. The seek still moves by the full window, from 0 to 480000, so
    // the caller goes on; the missing segment list tells silence from an empty result.
    const auto skipped = seeker.findSeekPointAndSegments(quiet, DecodingOptions{}, 0, 0, 480000, 16000, T, E, *words);
    EXPECT_EQ(skipped.first, 480000);
    EXPECT_FALSE(skipped.second.has_value());
    // The no-speech probability stays at 0.8; the better average alone brings the segments back.
    quiet.avgLogProb = -0.5f;
    EXPECT_TRUE(seeker.findSeekPointAndSegments(quiet, DecodingOptions{}, 0, 0, 480000, 16000, T, E, *words).second);
    DecodingOptions noThreshold;
    // Without a no-speech threshold the silence check does not apply, even though the average is
    // back at the value that was skipped above.
    noThreshold.noSpeechThreshold.reset();
    quiet.avgLogProb = -1.5f;
    EXPECT_TRUE(seeker.findSeekPointAndSegments(quiet, noThreshold, 0, 0, 480000, 16000, T, E, *words).second);

    // Special tokens stay in the tokens but leave the text when asked.
    DecodingResult started;
    started.tokens = {words->specialTokens().startOfTranscriptToken, x, E};
    // Gives three empty maps, one per token, so the lengths agree although no log-probability is
    // known.
    started.tokenLogProbs.resize(3);
    DecodingOptions skip;
    skip.skipSpecialTokens = true;
    const auto plain = seeker.findSeekPointAndSegments(started, skip, 0, 0, 480000, 16000, T, E, *words).second;
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain)[0].text, " so");
    EXPECT_EQ((*plain)[0].tokens.size(), 3u);
}

TEST(SegmentSeeker, WarpPathAndWordAlignment) {
    // A path is a list of row indices and a list of column indices, read in pairs. With one row
    // there is a single route, so the weights have no influence: the row stays 0 while the column
    // goes 0, 1, 2.
    const auto one = SegmentSeeker::warpPath(*seekerMatrix({{0.1f, 0.9f, 0.2f}}));
    EXPECT_EQ(one, (WarpPath{{0, 0, 0}, {0, 1, 2}}));
    // The diagonal and both detours gather the same weight of 2 here. The expected path goes (0,
    // 0), (1, 0), (1, 1): on a tie, the row advances first and the last step runs along the
    // columns. Changing how ties break would shift the word times checked below.
    const auto tie = SegmentSeeker::warpPath(*seekerMatrix({{1, 0}, {0, 1}}));
    EXPECT_EQ(tie, (WarpPath{{0, 1, 1}, {0, 0, 1}}));
    // Three dimensions, where the path needs exactly rows and columns.
    const auto cube = quorbel::makeMultiArray({1, 1, 2}, platform::MLMultiArrayDataType::float16, 0.0);
    EXPECT_EQ(segmentingError([&] { SegmentSeeker::warpPath(*cube); }), "Invalid alignment matrix shape");

    const auto words = testing::makeWhisperTokenizer();
    const std::int64_t hello = words->encode(" Hello").front();
    const std::int64_t world = words->encode(" world").front();
    // The matrix is the tie from above, so the path enters both row 0 and row 1 at column 0. "
    // Hello" therefore starts and ends at 0, and " world" runs from column 0 to column 1, which is
    // 0.02 s. The probabilities are the exponentials of the log-probabilities.
    const auto timings = SegmentSeeker::wordAlignment({hello, world}, *seekerMatrix({{1, 0}, {0, 1}}), {-0.1f, -0.2f}, *words);
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings[0].word, " Hello");
    EXPECT_NEAR(timings[0].probability, std::exp(-0.1f), 1e-5);
    EXPECT_NEAR(timings[1].probability, std::exp(-0.2f), 1e-5);
    EXPECT_FLOAT_EQ(timings[0].start, 0.0f);
    EXPECT_FLOAT_EQ(timings[0].end, 0.0f);
    EXPECT_FLOAT_EQ(timings[1].start, 0.0f);
    EXPECT_FLOAT_EQ(timings[1].end, 0.02f);
    // A single token gives no timings at all, so callers must expect an empty list from input that
    // is not empty.
    EXPECT_TRUE(SegmentSeeker::wordAlignment({hello}, *seekerMatrix({{1, 0}}), {-0.1f}, *words).empty());
}

TEST(SegmentSeeker, DurationConstraintsTruncationAndPunctuation) {
    // The words share the same start, since only their durations matter to the result.
    const auto constraints = [](const std::vector<float>& durations) {
        std::vector<WordTiming> alignment;
        for (const float duration : durations) alignment.push_back(timedWord("w", 1.0f, 1.0f + duration));
        return SegmentSeeker::calculateWordDurationConstraints(alignment);
    };
    // The zero duration is dropped, leaving 0.2, 0.4, 0.6, 1.0. The element at index 4 / 2 = 2 is
    // taken, so an even count gives the upper middle value, 0.6, and not the mean 0.5. The maximum
    // is twice the median.
    const auto [median, maximum] = constraints({0.2f, 0.4f, 0.0f, 1.0f, 0.6f});
    EXPECT_NEAR(median, 0.6f, 1e-5);
    EXPECT_NEAR(maximum, 1.2f, 1e-5);
    // The median is capped at 0.7, however long the words are.
    EXPECT_NEAR(constraints({2.0f, 3.0f}).first, 0.7f, 1e-6);
    EXPECT_EQ(constraints({}), (std::pair<float, float>{0.0f, 0.0f}));

    // The full stop lasts 2.0 s against a limit of 1.2 s. A sentence mark keeps its start and
    // loses its tail: 1.0 + 1.2 = 2.2.
    auto cut = SegmentSeeker::truncateLongWordsAtSentenceBoundaries({timedWord("Hello", 0, 0.5f), timedWord(".", 1.0f, 3.0f)}, 1.2f);
    EXPECT_FLOAT_EQ(cut[1].end, 2.2f);
    // A long word right after a sentence mark is cut from the other side, keeping its end: 3.0 -
    // 1.2 = 1.8.
    cut = SegmentSeeker::truncateLongWordsAtSentenceBoundaries({timedWord(".", 0, 0.5f), timedWord("Next", 1.0f, 3.0f)}, 1.2f);
    EXPECT_FLOAT_EQ(cut[1].start, 1.8f);
    // The first word is neither a sentence mark nor preceded by one, so its start stays put
    // although it lasts 5.0 s.
    cut = SegmentSeeker::truncateLongWordsAtSentenceBoundaries({timedWord("Long", 0, 5.0f), timedWord(".", 5.0f, 5.1f)}, 1.2f);
    EXPECT_FLOAT_EQ(cut[0].start, 0.0f);

    const std::string prepend(Constants::defaultPrependPunctuations);
    const std::string append(Constants::defaultAppendPunctuations);
    // The opening bracket joins the word after it and the closing one the word before it. Text and
    // tokens are merged in spoken order, but the times stay those of the word itself, 1 to 2, and
    // do not stretch over the punctuation.
    const auto attached = SegmentSeeker::attachPunctuation(
        {timedWord(" (", 0, 1, {1}), timedWord("hello", 1, 2, {2}), timedWord(")", 2, 3, {3})}, prepend, append);
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].word, " (hello)");
    EXPECT_EQ(attached[0].tokens, (Tokens{1, 2, 3}));
    EXPECT_FLOAT_EQ(attached[0].start, 1.0f);
    EXPECT_FLOAT_EQ(attached[0].end, 2.0f);
    const auto comma = SegmentSeeker::attachPunctuation({timedWord("word", 0, 1), timedWord(",", 1, 2)}, prepend, append);
    ASSERT_EQ(comma.size(), 1u);
    EXPECT_EQ(comma[0].word, "word,");
    EXPECT_FLOAT_EQ(comma[0].end, 1.0f);
    // The word ends in a space, so the comma is not appended to it. The comma still disappears
    // from the list and is not kept as a word of its own.
    const auto spaced = SegmentSeeker::attachPunctuation({timedWord("word ", 0, 1), timedWord(",", 1, 2)}, prepend, append);
    ASSERT_EQ(spaced.size(), 1u);
    EXPECT_EQ(spaced[0].word, "word ");
    // A bracket with no word to join leaves nothing behind.
    EXPECT_TRUE(SegmentSeeker::attachPunctuation({timedWord("(", 0, 1)}, prepend, append).empty());
}

TEST(SegmentSeeker, WordTimingsAdjustSegmentBoundaries) {
    const auto words = testing::makeWhisperTokenizer();
    const std::int64_t E = words->specialTokens().endToken;
    const auto segmentOf = [](float start, float end, Tokens tokens) {
        TranscriptionSegment segment;
        segment.start = start;
        segment.end = end;
        segment.tokens = std::move(tokens);
        return segment;
    };
    // The segment, alignment, last speech time, median and longest duration are inputs; the four
    // floats on the last line are the expected times after the update.
    struct Case {
        const char* name;
        TranscriptionSegment segment;
        std::vector<WordTiming> alignment;
        float lastSpeech;
        float median;
        float maxDuration;
        float segmentStart, segmentEnd, firstStart, lastEnd;
    };
    // A word starting 2.0 s before its segment is pulled up to the segment's 10.0, but one
    // starting only 0.2 s early moves the segment back to 9.8. At the other end, a word running
    // 1.0 s over is cut to the segment's 12.0. The lone word lasts 3.0 s against a limit of 1.2 s
    // after a pause since 3.0, so its start becomes 8.0 - 1.2 = 6.8 and the segment follows.
    const std::vector<Case> cases{
        {"first word starts long before the segment", segmentOf(10.0f, 12.0f, {1, 2}),
         {timedWord("a", 8.0f, 10.4f, {1}), timedWord("b", 10.5f, 11.9f, {2})}, 9.0f, 0.4f, 10.0f, 10.0f, 11.9f, 10.0f, 11.9f},
        {"first word starts just before", segmentOf(10.0f, 12.0f, {1, 2}),
         {timedWord("a", 9.8f, 10.4f, {1}), timedWord("b", 10.5f, 11.9f, {2})}, 9.0f, 0.4f, 10.0f, 9.8f, 11.9f, 9.8f, 11.9f},
        {"last word runs past the end", segmentOf(11.0f, 12.0f, {1, 2}),
         {timedWord("a", 11.0f, 11.4f, {1}), timedWord("b", 11.5f, 13.0f, {2})}, 11.0f, 0.4f, 10.0f, 11.0f, 12.0f, 11.0f, 12.0f},
        {"a lone long word after a pause", segmentOf(2.0f, 8.0f, {1}), {timedWord("a", 5.0f, 8.0f, {1})}, 3.0f, 0.6f, 1.2f,
         6.8f, 8.0f, 6.8f, 8.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto updated = SegmentSeeker::updateSegmentsWithWordTimings({c.segment}, c.alignment, 0, c.lastSpeech, c.median,
                                                                           c.maxDuration, *words);
        // This check and the two after it guard the dereferences and the front() and back() calls
        // below, which are undefined on an empty optional or vector.
        ASSERT_EQ(updated.size(), 1u);
        ASSERT_TRUE(updated[0].words.has_value());
        ASSERT_FALSE(updated[0].words->empty());
        EXPECT_NEAR(updated[0].start, c.segmentStart, 1e-4);
        EXPECT_NEAR(updated[0].end, c.segmentEnd, 1e-4);
        EXPECT_NEAR(updated[0].words->front().start, c.firstStart, 1e-4);
        EXPECT_NEAR(updated[0].words->back().end, c.lastEnd, 1e-4);
    }

    // A segment without text tokens takes no word and keeps its times; the next segment gets them.
    const auto updated = SegmentSeeker::updateSegmentsWithWordTimings(
        {segmentOf(0.0f, 1.0f, {E}), segmentOf(1.0f, 2.0f, {1})}, {timedWord("a", 1.0f, 2.0f, {1})}, 16000, 0.0f, 0.4f, 5.0f,
        *words);
    ASSERT_EQ(updated.size(), 2u);
    // The word list is present but empty, so "no words found" differs from "words never computed".
    EXPECT_TRUE(updated[0].words->empty());
    EXPECT_EQ(updated[0].start, 0.0f);
    ASSERT_EQ(updated[1].words->size(), 1u);
    EXPECT_NEAR(updated[1].words->front().start, 2.0f, 1e-4);  // one second of window offset added
}

TEST(SegmentSeeker, AddWordTimestampsEndToEndAndRefusedShapes) {
    const auto words = testing::makeWhisperTokenizer();
    const std::int64_t hello = words->encode(" Hello").front();
    const std::int64_t world = words->encode(" world").front();
    const std::int64_t T = words->specialTokens().timeTokenBegin;
    TranscriptionSegment segment;
    segment.start = 0.0f;
    segment.end = 0.1f;
    segment.tokens = {T, hello, world, T + 5};
    segment.tokenLogProbs = {{{T, 0.0f}}, {{hello, -0.1f}}, {}, {{T + 5, 0.0f}}};  // " world" has no entry: counts as 0
    // Four rows over six frames, a diagonal path: the words land on frames 1 and 2.
    const auto weights = seekerMatrix({{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}});
    const std::string prepend(Constants::defaultPrependPunctuations);
    const std::string append(Constants::defaultAppendPunctuations);
    SegmentSeeker seeker;
    const auto result = seeker.addWordTimestamps({segment}, *weights, *words, 0, 480000, prepend, append, 0.0f, {}, {});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    ASSERT_TRUE((*result)[0].words.has_value());
    const auto& timed = *(*result)[0].words;
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0].word, " Hello");
    EXPECT_EQ(timed[1].word, " world");
    // The missing entry counts as a log-probability of 0, and exp(0) = 1.
    EXPECT_NEAR(timed[1].probability, 1.0f, 1e-6);
    // Only the order is checked from here on: a word may not end before it starts, nor overlap the
    // next one beyond rounding.
    EXPECT_LE(timed[0].start, timed[0].end);
    EXPECT_LE(timed[0].end, timed[1].start + 1e-6f);

    // Two rows cannot cover the four tokens of the segment, so the call must refuse the matrix
    // before reading rows that do not exist.
    const auto tooFew = seekerMatrix({{1, 0}, {0, 1}});
    EXPECT_EQ(segmentingError([&] { seeker.addWordTimestamps({segment}, *tooFew, *words, 0, 0, prepend, append, 0, {}, {}); }),
              "Invalid shape in alignmentWeights");
    // An array without dimensions has no row or column count to read, and is refused with the same
    // message.
    const platform::MLMultiArray scalar(std::vector<std::int64_t>{}, platform::MLMultiArrayDataType::float32);
    EXPECT_EQ(segmentingError([&] { seeker.addWordTimestamps({segment}, scalar, *words, 0, 0, prepend, append, 0, {}, {}); }),
              "Invalid shape in alignmentWeights");
}

} // namespace
} // namespace ostrivox
