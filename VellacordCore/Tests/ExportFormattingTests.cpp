/*
 * Pins down the building blocks that the export formats share: time texts, themes and their JSON
 * form, speaker names and paragraph grouping, text width and joining for Japanese, and escaping.
 * The tests call these functions directly with small inputs and literal results, so a failure here
 * points to the cause when several document or golden tests break at once. Themes travel from
 * object to JSON text and back, and grouping depends on the display names in the options as well
 * as on the labels. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Export/Escaping.hpp"
#include "VellacordCore/Export/ExportOptions.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Tests/CoreTestSupport.hpp"

namespace vellacord {
namespace {

using testing::word;

TEST(ExportTimeFormat, EveryFormOfTheSameTimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        const char *clock, *hms, *vtt, *srt, *nvivo, *maxqda;
    };
    // Clock and hms cut off the fraction, vtt and srt round to milliseconds, nvivo and maxqda
    // round to tenths. So 59.99 s is 0:59 on the clock, 59.990 in captions and 1:00.0 in tenths,
    // where the rounding carries into the minute. Halves go up: 0.05 gives .1 and 0.0005 gives
    // .001. Negative and non-finite values become zero, plus infinity included, while 2e9 is
    // capped at 1,000,000,000 s = 277777:46:40.
    const Case cases[] = {
        {0, "0:00", "00:00:00", "00:00:00.000", "00:00:00,000", "00:00:00.0", "#00:00:00-0#"},
        {59.99, "0:59", "00:00:59", "00:00:59.990", "00:00:59,990", "00:01:00.0", "#00:01:00-0#"},
        {65.25, "1:05", "00:01:05", "00:01:05.250", "00:01:05,250", "00:01:05.3", "#00:01:05-3#"},
        {3725.96, "1:02:05", "01:02:05", "01:02:05.960", "01:02:05,960", "01:02:06.0", "#01:02:06-0#"},
        {360000, "100:00:00", "100:00:00", "100:00:00.000", "100:00:00,000", "100:00:00.0", "#100:00:00-0#"},
        {3599.9, "59:59", "00:59:59", "00:59:59.900", "00:59:59,900", "00:59:59.9", "#00:59:59-9#"},
        {3600, "1:00:00", "01:00:00", "01:00:00.000", "01:00:00,000", "01:00:00.0", "#01:00:00-0#"},
        {0.05, "0:00", "00:00:00", "00:00:00.050", "00:00:00,050", "00:00:00.1", "#00:00:00-1#"},
        {0.0005, "0:00", "00:00:00", "00:00:00.001", "00:00:00,001", "00:00:00.0", "#00:00:00-0#"},
        {-3, "0:00", "00:00:00", "00:00:00.000", "00:00:00,000", "00:00:00.0", "#00:00:00-0#"},
        {nan, "0:00", "00:00:00", "00:00:00.000", "00:00:00,000", "00:00:00.0", "#00:00:00-0#"},
        {infinity, "0:00", "00:00:00", "00:00:00.000", "00:00:00,000", "00:00:00.0", "#00:00:00-0#"},
        {-infinity, "0:00", "00:00:00", "00:00:00.000", "00:00:00,000", "00:00:00.0", "#00:00:00-0#"},
        {2e9, "277777:46:40", "277777:46:40", "277777:46:40.000", "277777:46:40,000", "277777:46:40.0",
         "#277777:46:40-0#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TimeFormat::clock(c.seconds), c.clock);
        EXPECT_EQ(TimeFormat::hms(c.seconds), c.hms);
        EXPECT_EQ(TimeFormat::vtt(c.seconds), c.vtt);
        EXPECT_EQ(TimeFormat::srt(c.seconds), c.srt);
        EXPECT_EQ(TimeFormat::nvivo(c.seconds), c.nvivo);
        EXPECT_EQ(TimeFormat::maxqda(c.seconds), c.maxqda);
    }
}

// Lookup neither ignores case nor trims blanks, and a miss gives an empty result instead of a
// default theme.
TEST(ExportTheme, BuiltInThemesByExactNameOnly) {
    ASSERT_TRUE(TranscriptTheme::named("paper"));
    EXPECT_EQ(*TranscriptTheme::named("dark"), TranscriptTheme::dark);
    EXPECT_FALSE(TranscriptTheme::named("Paper"));
    EXPECT_FALSE(TranscriptTheme::named(" paper"));
    EXPECT_FALSE(TranscriptTheme::named(""));
    const auto compact = *TranscriptTheme::named("compact");
    EXPECT_FALSE(compact.showDraftNotice);
    EXPECT_EQ(compact.speakerColors.size(), 1u);
    EXPECT_EQ(compact.speakerStyle, TranscriptTheme::SpeakerStyle::caps);
}

TEST(ExportTheme, JsonRoundTripAndStrictReading) {
    for (const auto* theme : {&TranscriptTheme::paper, &TranscriptTheme::dark, &TranscriptTheme::compact}) {
        const auto text = platform::encodeJsonPretty(theme->toJson());
        EXPECT_EQ(TranscriptTheme::fromJson(platform::decodeJson(text)), *theme) << theme->name;
    }
    // Written with its keys in field order, and read back the same.
    const std::string written = TranscriptTheme::dark.jsonText();
    std::vector<std::string> keys;
    // Matches only keys indented by exactly two spaces, so deeper levels are passed over. The
    // pattern is four characters long, hence the + 4: for {\n  "name" it is found at 1, the key
    // starts at 5, its closing quote is at 9, and 9 - 1 - 4 = 4 characters are taken. The order
    // has to be read from the text because nlohmann::json sorts its keys.
    for (std::size_t at = written.find("\n  \""); at != std::string::npos; at = written.find("\n  \"", at + 1))
        keys.push_back(written.substr(at + 4, written.find('"', at + 4) - at - 4));
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "fontFamily", "fontSizePt", "lineHeight", "textColor",
                                              "background", "accent", "mutedColor", "speakerColors", "speakerStyle",
                                              "showTimestamps", "showDraftNotice", "maxWidthCh"}));
    EXPECT_EQ(TranscriptTheme::fromJson(platform::decodeJson(written)), TranscriptTheme::dark);

    const nlohmann::json good = TranscriptTheme::paper.toJson();
    // Thirteen matches the key list above; a new theme field has to be added in both places.
    EXPECT_EQ(good.size(), 13u);
    EXPECT_EQ(good.at("speakerStyle"), "bold");
    EXPECT_EQ(good.at("maxWidthCh"), 68);

    // Unknown keys are ignored, whereas a missing or mistyped known key throws.
    auto extra = good;
    extra["unknown"] = 1;
    EXPECT_EQ(TranscriptTheme::fromJson(extra), TranscriptTheme::paper);

    // Nothing is converted on reading: a number in quotes, a fractional width, 1 for true, a
    // single colour in place of a list, null and an unknown style name are all refused.
    const std::vector<std::pair<std::string, nlohmann::json>> faults = {
        {"speakerStyle", "italic"}, {"fontSizePt", "12"}, {"maxWidthCh", 68.5},
        {"speakerColors", "5b3e8f"}, {"showTimestamps", 1}, {"name", nullptr},
    };
    for (const auto& [key, value] : faults) {
        // Each fault starts from a fresh copy of the good theme, so exactly one key is wrong or
        // absent at a time.
        auto broken = good;
        broken[key] = value;
        EXPECT_THROW(TranscriptTheme::fromJson(broken), platform::JsonError) << key;
        auto missing = good;
        missing.erase(key);
        EXPECT_THROW(TranscriptTheme::fromJson(missing), platform::JsonError) << key;
    }
}

TEST(ExportSpeakers, DisplayNamesAndParagraphs) {
    TextMap<std::string> names;
    names["B"] = "Ana";
    names["E"] = "";
    const ExportOptions options(names, TranscriptTheme::paper, false);
    EXPECT_EQ(exportDisplayName(std::nullopt, options), std::nullopt);
    // A name set to the empty text is used as it is; only a label with no entry falls back to
    // "Speaker " plus the label. No speaker at all gives no name.
    EXPECT_EQ(exportDisplayName(std::string("E"), options), "");
    EXPECT_EQ(exportDisplayName(std::string("You"), options), "Speaker You");
    EXPECT_EQ(exportDisplayName(std::string("B"), options), "Ana");

    Transcript transcript;
    transcript.segments = {word(0, 1, "one", "A"), word(1, 2, "two", "A"), word(2, 3, "three", "B"),
                           word(3, 4, "four", "A"), word(4, 5, "five"), word(5, 6, "six")};
    const auto paragraphs = speakerParagraphs(options, transcript);
    ASSERT_EQ(paragraphs.size(), 5u); // A A merge; unlabelled segments never do
    // A merged paragraph runs from the start of its first segment to the end of its last, with the
    // texts joined by a space. The later A segment stays apart because B speaks in between.
    EXPECT_EQ(paragraphs[0], word(0, 2, "one two", "A"));
    EXPECT_EQ(paragraphs[1].text, "three");
    EXPECT_EQ(paragraphs[3].text, "five");
    EXPECT_EQ(paragraphs[4].text, "six");

    // Two labels shown under one name are one speaker to the reader.
    names["A"] = "Ana";
    // Grouping compares display names, not labels, so A, A, B, A now form one paragraph from 0 to
    // 4 that keeps the first label. The two unlabelled segments stay separate, which makes three.
    const auto merged = speakerParagraphs(ExportOptions(names, TranscriptTheme::paper, false), transcript);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], word(0, 4, "one two three four", "A"));

    // Spaces that recognisers leave between CJK characters go.
    transcript.segments = {word(0, 1, "今日 は", "A"), word(1, 2, "晴れ です", "A")};
    EXPECT_EQ(speakerParagraphs(options, transcript)[0].text, "今日は晴れです");
}

TEST(ExportScripts, WidthsLocalesAndComparableTexts) {
    // Wide characters count as two columns: 2 + 2 + 1 + 3 = 8. The emoji counts as one, a
    // combining accent adds nothing, and \r\n counts as a single character.
    EXPECT_EQ(displayWidth("日本 abc"), 8);
    EXPECT_EQ(displayWidth("한"), 2);
    EXPECT_EQ(displayWidth("😀"), 1);
    EXPECT_EQ(displayWidth("e\u0301"), 1);
    EXPECT_EQ(displayWidth("a\r\nb"), 3);

    // Only the language part before - or _ decides, in either case; jpn shows that a mere prefix
    // is not enough.
    for (const char* japanese : {"ja", "ja-JP", "JA_jp", "ja_JP"}) EXPECT_TRUE(isJapaneseLocale(japanese)) << japanese;
    for (const char* other : {"jpn", "", "en-JP", "-", "zh-Hans"}) EXPECT_FALSE(isJapaneseLocale(other)) << other;

    // The same sentence cut into words or held as one segment has to give one text, so that two
    // transcripts can be compared whatever their segmentation. Japanese pieces join without a
    // space, English ones with a single space.
    const std::vector<std::string> words = {"今日", "は", " 晴れ\t"};
    const std::vector<std::string> segment = {"今日は晴れ"};
    EXPECT_EQ(normalizedForComparison(words), "今日は晴れ");
    EXPECT_EQ(normalizedForComparison(words), normalizedForComparison(segment));
    const std::vector<std::string> english = {" Hello\n", "world  again"};
    EXPECT_EQ(normalizedForComparison(english), "Hello world again");
}

TEST(ExportEscaping, EachFormatEscapesItsOwnCharacters) {
    // The second argument lists the characters to escape. Text that already looks escaped is
    // escaped again, so &amp; becomes &amp;amp; and readers see exactly what was typed.
    EXPECT_EQ(escapeEntities("R & D <b> \"q\" 'a' &amp;", "&<>"), "R &amp; D &lt;b&gt; \"q\" 'a' &amp;amp;");
    EXPECT_EQ(escapeEntities("<\"&>", "&<>\""), "&lt;&quot;&amp;&gt;");
    EXPECT_EQ(escapeEntities("<a&b>", "&>"), "<a&amp;b&gt;");
    EXPECT_EQ(escapeMarkdown("a_b|c \\ `x` *y* [z] <w> #1"), "a\\_b\\|c \\\\ \\`x\\` \\*y\\* \\[z\\] \\<w\\> \\#1");
    // XML content: markup escaped, characters XML cannot hold dropped, quotes kept in text.
    EXPECT_EQ(escapeXml(std::string("a\x01<b>\t\"c\"\xEF\xBF\xBE\xFF", 14)), "a&lt;b&gt;\t\"c\"");
    // The flag adds quotes to the escaped characters, as attribute values need.
    EXPECT_EQ(escapeXml("\"x\"", true), "&quot;x&quot;");
}

} // namespace
} // namespace vellacord
