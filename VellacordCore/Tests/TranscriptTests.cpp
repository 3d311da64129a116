/*
 * Pins down the transcript's stored JSON, its equality and the texts derived from it: subtitles,
 * plain text, titles and redacted names. Most tests build a small transcript with the shared
 * helpers, change one thing and check the result, so each failure points to one rule. The JSON
 * tests cover both directions, including the error messages a reader of a broken file would get.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "CoreTestSupport.hpp"
#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {
namespace {

using testing::transcriptOf;
using testing::word;

// Mixes what is easily damaged on the way through JSON: accents, Chinese, an emoji family held
// together by zero-width joiners, a word without a speaker and a language with one value absent.
Transcript sample() {
    auto transcript = transcriptOf({word(0, 0.4, "Caf\u00e9", "You"), word(0.5, 0.9, "\u4F60\u597D"),
                                    word(1.0, 1.3, "\U0001F468\u200D\U0001F469\u200D\U0001F467", "1")});
    transcript.segments = {Segment{0, 0.9, "Caf\u00e9 \u4F60\u597D", "You"}, Segment{1.0, 1.3, "\U0001F468", "1"}};
    transcript.language = TranscriptLanguage{"en", std::nullopt, 0.875};
    return transcript;
}

TEST(Transcript, JsonRoundTripIsEqualAndByteStable) {
    const Transcript transcript = sample();
    const std::string bytes = transcript.jsonData();
    EXPECT_EQ(Transcript::decode(bytes), transcript);
    // Equal transcripts are not enough: encoding the decoded value again must give the same bytes,
    // so saving an unchanged transcript does not alter it.
    EXPECT_EQ(Transcript::decode(bytes).jsonData(), bytes);
    // Keys are sorted at every depth; absent optionals are left out.
    EXPECT_LT(bytes.find("\"engine\""), bytes.find("\"language\""));
    EXPECT_LT(bytes.find("\"language\""), bytes.find("\"locale\""));
    // The sample leaves this value absent, so its key must not appear at all, not even as null.
    EXPECT_EQ(bytes.find("\"detected\""), std::string::npos);
}

TEST(Transcript, OptionalKeysAreOmittedAndReadAsAbsent) {
    auto transcript = transcriptOf({word(0, 1, "hi")});
    const auto json = nlohmann::json::parse(transcript.jsonData());
    EXPECT_FALSE(json.contains("language"));
    EXPECT_FALSE(json["words"][0].contains("speaker"));

    // The first input leaves the optional keys out and the second sets them to null; both must
    // read as absent.
    const std::vector<std::string> inputs = {
        R"({"source":"a.wav","locale":"en-US","engine":"e","segments":[],"words":[{"start":0,"end":1,"text":"hi"}]})",
        R"({"source":"a.wav","locale":"en-US","engine":"e","segments":[],"words":[{"start":0,"end":1,"text":"hi","speaker":null}],"language":null})",
    };
    for (const auto& input : inputs) {
        const auto decoded = Transcript::decode(input);
        EXPECT_FALSE(decoded.language.has_value());
        EXPECT_FALSE(decoded.words.at(0).speaker.has_value());
    }
    // An empty language object is not the same as a missing one: it gives a language that is
    // present with default values. The unknown key "future" must be ignored, not refused.
    const auto empty = Transcript::decode(
        R"({"source":"a","locale":"","engine":"","segments":[],"words":[],"language":{},"future":1})");
    ASSERT_TRUE(empty.language.has_value());
    EXPECT_EQ(*empty.language, TranscriptLanguage{});
}

TEST(Transcript, DecodingFailsOnMissingKeysAndWrongTypes) {
    struct Case {
        std::string json;
        std::string message;
    };
    // Each message only has to contain the given part, which names the key or the path to it. A
    // null for a required text is reported by its key like a missing one, and 1e400 counts as
    // invalid JSON because it does not fit a double.
    const std::vector<Case> cases = {
        {R"({"locale":"en","engine":"e","segments":[],"words":[]})", "\"source\""},
        {R"({"source":"a","locale":"en","engine":"e","segments":[],"words":[{"start":"0","end":1,"text":"x"}]})",
         "words[0].start"},
        {R"({"source":"a","locale":"en","engine":"e","segments":[],"words":[{"start":true,"end":1,"text":"x"}]})",
         "words[0].start"},
        {R"({"source":"a","locale":"en","engine":"e","segments":[],"words":[{"start":0,"end":1,"text":null}]})",
         "\"text\""},
        {R"({"source":"a","locale":"en","engine":"e","segments":{},"words":[]})", "segments"},
        {R"({"source":"a","locale":"en","engine":"e","segments":[],"words":[],"language":{"confidence":"high"}})",
         "language.confidence"},
        {R"({"source":"a","locale":"en","engine":"e","segments":[],"words":[{"start":1e400,"end":1,"text":"x"}]})",
         "not valid JSON"},
        {R"([1, 2])", "an object"},
        {R"({"source":"a","locale":)", "not valid JSON"},
    };
    for (const auto& c : cases) {
        try {
            Transcript::decode(c.json);
            // Reached only when decoding succeeds, which is the failure here. An exception of
            // another type is not caught below and fails the test too.
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const platform::JsonError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(Transcript, NonFiniteNumbersAreRefusedNotWrittenAsNull) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (const double value : values) {
        auto transcript = sample();
        transcript.words[1].end = value;
        EXPECT_THROW(transcript.jsonData(), platform::JsonError);
        // A fresh sample, so that the bad word time set above cannot cause the second throw in
        // place of the confidence.
        transcript = sample();
        transcript.language->confidence = value;
        EXPECT_THROW(transcript.jsonData(), platform::JsonError);
    }
    auto transcript = sample();
    transcript.words[0].text = "caf\xC3"; // a cut-off UTF-8 sequence
    EXPECT_THROW(transcript.jsonData(), platform::JsonError);
}

TEST(Transcript, EqualityIsCanonicalForTextsAndExactForTimes) {
    // The same names, once with a single composed letter and once with a letter followed by a
    // combining accent.
    auto a = transcriptOf({word(0, 1, "caf\u00e9", "Jos\u00e9")});
    auto b = transcriptOf({word(0, 1, "cafe\u0301", "Jose\u0301")});
    EXPECT_EQ(a, b);
    // Times get no tolerance: a difference of a ten-millionth of a second makes the transcripts
    // unequal.
    b.words[0].end = 1.0000001;
    EXPECT_NE(a, b);
    // Starting again from an equal copy leaves the speaker as the only difference.
    b = a;
    b.words[0].speaker.reset();
    EXPECT_NE(a, b);
    b = a;
    // A language with only default values still differs from no language.
    b.language = TranscriptLanguage{};
    EXPECT_NE(a, b);
}

TEST(Transcript, SubRipCues) {
    auto transcript = transcriptOf({});
    EXPECT_EQ(transcript.srt(), "");
    // 3661.0625 seconds are 3661062.5 milliseconds, which round up to 3661063 and print as
    // 01:01:01,063. Only the segment with a speaker gets a name before its text.
    transcript.segments = {Segment{0, 1.5, "Hello.", "You"}, Segment{3661.0625, 3662, "Bye \u4F60\u597D"}};
    EXPECT_EQ(transcript.srt(),
              "1\n00:00:00,000 --> 00:00:01,500\nYou: Hello.\n"
              "\n"
              "2\n01:01:01,063 --> 01:01:02,000\nBye \u4F60\u597D\n");
    // A start that is not a number prints as zero, and 360000 seconds are 100 hours, so the hours
    // may take more than two digits.
    transcript.segments = {Segment{std::nan(""), 360000, "x"}};
    EXPECT_EQ(transcript.srt(), "1\n00:00:00,000 --> 100:00:00,000\nx\n");
}

TEST(Transcript, RedactedNamesAndTitles) {
    struct Case {
        std::string source;
        std::string expected;
    };
    // A kept extension retains its case, the folder and the base name go, and only the last
    // extension counts: "archive.m4a.zip" loses both.
    const std::vector<Case> cases = {
        {"Interview.M4A", "Redacted transcript.M4A"},
        {"/Users/a/calls/call.opus", "Redacted transcript.opus"},
        {"clip.3gp", "Redacted transcript.3gp"},
        {"notes.txt", "Redacted transcript"},
        {"recording", "Redacted transcript"},
        {"archive.m4a.zip", "Redacted transcript"},
        {"", "Redacted transcript"},
    };
    for (const auto& c : cases) EXPECT_EQ(Transcript::redactedSource(c.source), c.expected) << c.source;

    auto transcript = transcriptOf({});
    EXPECT_FALSE(transcript.isRedacted());
    EXPECT_EQ(transcript.defaultTitle(), "interview.m4a");
    // Redaction is recognised by this marker in the engine text. The source stays as it was, yet
    // the title no longer shows it.
    transcript.engine += "; identifiers removed";
    EXPECT_TRUE(transcript.isRedacted());
    EXPECT_EQ(transcript.defaultTitle(), "Redacted transcript");
}

TEST(Transcript, PlainTextTidiesAndJoinsSegments) {
    struct Case {
        std::vector<std::string> segments;
        std::string expected;
    };
    // Pairs of spaces are replaced in a single pass, so three spaces become two, not one. Segments
    // are joined with a space unless the text is CJK, and the ends are trimmed.
    const std::vector<Case> cases = {
        {{"Hello,  there", "friend "}, "Hello, there friend"},
        {{"a   b"}, "a  b"},
        {{"\u4ECA\u65E5 \u306F", "\u6674\u308C"}, "\u4ECA\u65E5\u306F\u6674\u308C"},
        {{"\n Caf\u00e9", "\U0001F44D\U0001F3FD \n"}, "Caf\u00e9 \U0001F44D\U0001F3FD"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        auto transcript = transcriptOf({});
        // The cases must start without segments, whatever the helper put in.
        transcript.segments.clear();
        for (const auto& text : c.segments) transcript.segments.push_back(Segment{0, 1, text});
        EXPECT_EQ(transcript.plainText(), c.expected);
    }
}

} // namespace
} // namespace vellacord
