/*
 * Checks how timed words are grouped into segments and how the transcriber's errors read as
 * sentences. The grouping cases form one table, run with the same limits and compared segment by
 * segment. A word joins the open segment unless that segment has ended a sentence, the pause or
 * the total length is too great, or the speaker differs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CoreTestSupport.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {
namespace {

using testing::word;

// Gives every case a pause limit of 0.8 s and a length limit of 12 s, both inclusive. A word
// ending at 1 and one starting at 1.8 join; words at 0 to 6 and 6 to 12 fill one segment, and one
// ending at 12.01 has to open the next.
std::vector<Segment> merge(const std::vector<Segment>& words) { return AppleTranscriber::merge(words, 0.8, 12); }

TEST(AppleTranscriberMerge, GroupsWordsIntoSegments) {
    struct Case {
        const char* name;
        std::vector<Segment> words;
        std::vector<Segment> segments;
    };
    // A joined segment ends where its last word ends, even if an earlier word ran longer: 0 to 2
    // followed by 0.5 to 1.5 ends at 1.5. Texts are joined as they stand, so an empty word between
    // x and y leaves two spaces. A NaN start makes the pause NaN, which fails every ordered
    // comparison, so the word must count as too far away.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"sentence end closes the segment",
         {word(0, 0.4, "Hello"), word(0.5, 0.9, "there."), word(1.0, 1.3, "Next")},
         {Segment{0, 0.9, "Hello there."}, Segment{1.0, 1.3, "Next"}}},
        {"question and exclamation marks close it too",
         {word(0, 0.2, "Why?"), word(0.3, 0.5, "Yes!"), word(0.6, 0.8, "ok")},
         {Segment{0, 0.2, "Why?"}, Segment{0.3, 0.5, "Yes!"}, Segment{0.6, 0.8, "ok"}}},
        {"a gap of exactly 0.8 s joins",
         {word(0, 1, "a"), word(1.8, 2, "b")},
         {Segment{0, 2, "a b"}}},
        {"a gap of 0.81 s does not",
         {word(0, 1, "a"), word(1.81, 2, "b")},
         {Segment{0, 1, "a"}, Segment{1.81, 2, "b"}}},
        {"a word ending exactly 12 s after the start joins",
         {word(0, 6, "a"), word(6, 12, "b"), word(12, 12.01, "c")},
         {Segment{0, 12, "a b"}, Segment{12, 12.01, "c"}}},
        {"different speakers, or a speaker and none, never share a segment",
         {word(0, 1, "a", "1"), word(1, 2, "b", "2"), word(2, 3, "c"), word(3, 4, "d", "2")},
         {Segment{0, 1, "a", "1"}, Segment{1, 2, "b", "2"}, Segment{2, 3, "c"}, Segment{3, 4, "d", "2"}}},
        {"canonically equal speakers share one",
         {word(0, 1, "a", "Jos\u00e9"), word(1, 2, "b", "Jose\u0301")},
         {Segment{0, 2, "a b", "Jos\u00e9"}}},
        {"an overlapping word shortens the end",
         {word(0, 2, "a"), word(0.5, 1.5, "b")},
         {Segment{0, 1.5, "a b"}}},
        {"CJK words join without a space",
         {word(0, 0.3, "\u4F60"), word(0.3, 0.6, "\u597D")},
         {Segment{0, 0.6, "\u4F60\u597D"}}},
        {"an empty word does not hold back the next",
         {word(0, 0.3, "end."), word(0.3, 0.4, "x"), word(0.4, 0.5, ""), word(0.5, 0.6, "y")},
         {Segment{0, 0.3, "end."}, Segment{0.3, 0.6, "x  y"}}},
        {"a one-word segment keeps its spaces",
         {word(0, 1, " solo ")},
         {Segment{0, 1, " solo "}}},
        {"a multi-word segment is rebuilt from the word texts",
         {word(0, 1, " a "), word(1, 2, "b")},
         {Segment{0, 2, " a  b"}}},
        {"a NaN time opens a new segment",
         {word(0, 1, "a"), word(std::nan(""), 2, "b")},
         {Segment{0, 1, "a"}, Segment{std::nan(""), 2, "b"}}},
        {"emoji and combining marks pass through",
         {word(0, 1, "\U0001F44D\U0001F3FD"), word(1, 2, "cafe\u0301")},
         {Segment{0, 2, "\U0001F44D\U0001F3FD cafe\u0301"}}},
    };
    for (const auto& c : cases) {
        const auto segments = merge(c.words);
        // Stops the test on a mismatch, because the loop below uses one index for both lists and
        // could read past the end of the shorter one.
        ASSERT_EQ(segments.size(), c.segments.size()) << c.name;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& got = segments[i];
            const auto& want = c.segments[i];
            // NaN is not equal to itself, so an expected NaN start needs its own check.
            EXPECT_TRUE(got.start == want.start || (std::isnan(got.start) && std::isnan(want.start))) << c.name;
            EXPECT_EQ(got.end, want.end) << c.name;
            EXPECT_EQ(got.text, want.text) << c.name;
            EXPECT_EQ(got.speaker, want.speaker) << c.name;
        }
    }
}

TEST(TranscriberError, Sentences) {
    const auto cannotRead = TranscriberError::cannotRead("/tmp/a.m4a");
    EXPECT_EQ(cannotRead.kind(), TranscriberError::Kind::cannotRead);
    // what() returns a C string, so the characters have to be compared; EXPECT_EQ on two such
    // pointers would compare addresses.
    EXPECT_STREQ(cannotRead.what(), "Cannot read audio from /tmp/a.m4a.");
    EXPECT_EQ(cannotRead.description(), cannotRead.what());
    // The error is a temporary, and the text from what() lives no longer than it does, so both
    // stay within one statement.
    EXPECT_STREQ(TranscriberError::unsupportedLocale("xx-YY").what(),
                 "The speech model does not support the locale xx-YY on this computer.");
    EXPECT_STREQ(TranscriberError::modelMissing("Whisper base (download it in Settings)").what(),
                 "The speech model is not on this computer: Whisper base (download it in Settings).");
}

} // namespace
} // namespace vellacord
