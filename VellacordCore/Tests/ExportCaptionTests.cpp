/*
 * Checks how timed words turn into caption cues, from validating the caption options to the text
 * and times of each cue. The cue tests build words by hand or with spokenWords, wrap them with
 * transcriptOf, and pass them to Captions::cues with a layout and a label function; what comes
 * back is compared by lines, speaker or times. Widths are counted in display units, with a
 * Chinese, Japanese or Korean character taking two, so a limit of 16 such characters is a budget
 * of 32. The last two tests call the recutting of unspaced text directly, without building cues.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VellacordCore/Export/CJKSegmentation.hpp"
#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Export/Captions.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Tests/CoreTestSupport.hpp"

namespace vellacord {
namespace {

using testing::texts;
using testing::transcriptOf;
using testing::word;

// Gives no label for any speaker, so lines hold nothing but the words and the whole width is left
// for them. The expected breaks in the tests below depend on that.
const Captions::LabelFunction noLabel = [](const std::optional<std::string>&) { return std::optional<std::string>(); };

// Reduces cues to their text so that a whole result can be compared in one expectation, leaving
// out times and speakers.
std::vector<std::vector<std::string>> linesOf(const std::vector<CaptionCue>& cues) {
    std::vector<std::vector<std::string>> lines;
    for (const auto& cue : cues) lines.push_back(cue.lines);
    return lines;
}

// Words of the given texts, each 0.3 s long and 0.05 s apart.
std::vector<Segment> spokenWords(const std::vector<std::string>& words, std::optional<std::string> speaker = "A",
                                 double start = 0) {
    std::vector<Segment> result;
    for (const auto& text : words) {
        result.push_back(word(start, start + 0.3, text, speaker));
        // Word i starts at start + 0.35 × i. The pause of 0.05 s is far below the standard
        // layout's one-second gap, so cues made from these words are never cut by silence, only by
        // text, width, duration or speaker.
        start += 0.35;
    }
    return result;
}

// The options arrive as raw strings, and the result holds either a layout, which may be empty, or
// an error. Valid input comes first, then a table of failures, then the exact messages.
TEST(ExportCaptionOptions, ValidationOfStyleCharsAndLines) {
    using Validated = CaptionStyles::Validated;
    // std::get throws when the variant holds the other alternative, so an unexpected error fails
    // the test here instead of being read as a layout.
    const auto layoutOf = [](const Validated& result) { return std::get<std::optional<CaptionLayout>>(result); };
    const auto errorOf = [](const Validated& result) { return std::get<CaptionOptionError>(result); };
    const std::optional<std::string> none;

    EXPECT_EQ(layoutOf(CaptionStyles::layout(none, none, none)), CaptionLayout::standard);
    // An explicit limit changes only its own field: the lines go up to 2, while the width of 32
    // and the duration of 4 seconds stay those of the one-line style.
    const auto oneLineTwo = *layoutOf(CaptionStyles::layout("one-line", none, "2"));
    EXPECT_EQ(oneLineTwo.maxCharsPerLine, 32);
    EXPECT_EQ(oneLineTwo.maxLines, 2);
    EXPECT_EQ(oneLineTwo.maxDuration, 4.0);
    // A success that carries no layout, which is different from an error: segments are written as
    // they are, so there are no limits to give.
    EXPECT_EQ(layoutOf(CaptionStyles::layout("segments", none, none)), std::nullopt);
    // A leading plus sign is accepted. This row and the next two also cover the ends of the
    // ranges, 16 and 120 characters and 1 and 3 lines, all of which are valid.
    EXPECT_EQ(layoutOf(CaptionStyles::layout("standard", "+40", none))->maxCharsPerLine, 40);
    EXPECT_EQ(layoutOf(CaptionStyles::layout("standard", "16", "3"))->maxCharsPerLine, 16);
    EXPECT_EQ(layoutOf(CaptionStyles::layout("standard", "120", "1"))->maxLines, 1);

    const auto chars = CaptionOptionError::outOfRange("--caption-chars", "16 to 120");
    const auto lines = CaptionOptionError::outOfRange("--caption-lines", "1 to 3");
    // In the rows below, an empty string counts as given, so it is refused both as a style and as
    // a limit for segments. Spaces, minus signs and letters are refused too, and a number too
    // large for 64 bits is out of range instead of wrapping round. When both limits are bad, as in
    // the last row, the characters are reported.
    const struct {
        std::optional<std::string> style, chars, lines;
        CaptionOptionError expected;
    } failures[] = {
        {"Standard", none, none, CaptionOptionError::unknownStyle("Standard")},
        {"", none, none, CaptionOptionError::unknownStyle("")},
        {"segments", none, "2", CaptionOptionError::limitsWithSegments()},
        {"segments", "", none, CaptionOptionError::limitsWithSegments()},
        {"standard", "15", none, chars},
        {"standard", "121", none, chars},
        {"standard", "", none, chars},
        {"standard", " 40", none, chars},
        {"standard", "-40", none, chars},
        {"standard", "4O", none, chars},
        {"standard", "99999999999999999999", none, chars},
        {"standard", "+", none, chars},
        {"standard", none, "0", lines},
        {"standard", none, "4", lines},
        {"standard", none, "-1", lines},
        {"one-line", "x", "9", chars},
    };
    for (const auto& failure : failures) {
        const auto result = CaptionStyles::layout(failure.style, failure.chars, failure.lines);
        // Stops before errorOf, which would throw if an invalid option had been accepted, and
        // names the style so that the failing row can be found.
        ASSERT_TRUE(std::holds_alternative<CaptionOptionError>(result)) << failure.style.value_or("(none)");
        EXPECT_EQ(errorOf(result), failure.expected) << failure.expected.what();
    }
    EXPECT_STREQ(CaptionOptionError::unknownStyle("Standard").what(),
                 "unknown caption style \"Standard\" (standard, one-line or segments)");
    EXPECT_STREQ(chars.what(), "--caption-chars takes a whole number from 16 to 120");
    EXPECT_STREQ(lines.what(), "--caption-lines takes a whole number from 1 to 3");
    EXPECT_STREQ(CaptionOptionError::limitsWithSegments().what(),
                 "--caption-chars and --caption-lines need --captions standard or one-line");
}

TEST(ExportCaptionOptions, StylesAndClampingInitializer) {
    // The accepted spelling is the one with a hyphen, as typed on the command line. The
    // enumerator's own name must not be taken as a second spelling.
    EXPECT_EQ(fromRawValue<CaptionStyle>("one-line"), CaptionStyle::oneLine);
    EXPECT_EQ(fromRawValue<CaptionStyle>("oneLine"), std::nullopt);
    EXPECT_EQ(CaptionStyles::layout(CaptionStyle::segments), std::nullopt);
    EXPECT_EQ(CaptionStyles::layout(CaptionStyle::oneLine), CaptionLayout::oneLine);

    // Values given in code are raised to a lower bound and not refused: 5 characters become 8, no
    // lines become 1, half a second becomes 1 second, negative times become 0, and the three
    // limits for individual scripts become 4.
    const CaptionLayout clamped(5, 0, 0.5, -1.0, -2.0, 2, 3, 0);
    EXPECT_EQ(clamped, CaptionLayout(8, 1, 1.0, 0, 0, 4, 4, 4));
    // NaN compares false with everything, so a clamp made of plain comparisons can let it through.
    // Here each time has to end up at its lower bound.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CaptionLayout fromNaN(50, 5, nan, nan, nan, 20, 20, 20);
    EXPECT_EQ(fromNaN.maxDuration, 1.0);
    EXPECT_EQ(fromNaN.minDuration, 0);
    EXPECT_EQ(fromNaN.maxGap, 0);
    // There is no upper clamp on this path: 5 lines are kept, although the command-line option
    // stops at 3.
    EXPECT_EQ(fromNaN.maxLines, 5);
}

// Shows how the script of the words picks the limit. The layouts here give different numbers to
// the last three limits, so the resulting width tells which one was used.
TEST(ExportCaptionOptions, LineBudgetsByScript) {
    const std::vector<std::string> chinese = {"我们", "今天", "讨论", "AI", "模型", "的", "问题"};
    EXPECT_EQ(lineBudget(chinese, CaptionLayout::standard, false), (LineBudget{32, true, true}));
    // A single kana word among seven Chinese ones turns the text Japanese: the limit becomes the
    // 10 set for Japanese, which is 20 units. The last argument set to true gives the same result
    // for words without kana.
    auto withKana = chinese;
    withKana.push_back("の");
    EXPECT_EQ(lineBudget(withKana, CaptionLayout(42, 2, 7, 1, 1, 10, 16, 16), false).width, 20);
    EXPECT_EQ(lineBudget(chinese, CaptionLayout(42, 2, 7, 1, 1, 10, 16, 16), true).width, 20);
    const std::vector<std::string> english = {"Hello", "there", "world"};
    EXPECT_EQ(lineBudget(english, CaptionLayout::standard, false), (LineBudget{42, false, false}));
    // Korean with Hanja: Korean wins once 30 % of the words hold Hangul.
    const std::vector<std::string> korean = {"大韓", "民國", "憲法", "대한민국은", "민주공화국이다"};
    // Two of the five words hold Hangul, which is 40 % and above the threshold, so the last limit
    // applies: 12 characters, or 24 units. Unlike Chinese, Korean has the first of the two flags
    // unset.
    EXPECT_EQ(lineBudget(korean, CaptionLayout(42, 2, 7, 1, 1, 16, 16, 12), false), (LineBudget{24, false, true}));

    // Without a transcript there is no script to go by, so the layout's general limit is returned.
    EXPECT_EQ(CaptionLayout::standard.charsPerLine(nullptr), 42);
    const auto englishTranscript = transcriptOf(spokenWords(english));
    EXPECT_EQ(CaptionLayout::standard.charsPerLine(&englishTranscript), 42);
    EXPECT_EQ(CaptionLayout::oneLine.charsPerLine(&englishTranscript), 32);
    // The words are written in kanji only, which Chinese could share, so it is the locale that
    // makes them Japanese. The result is 14 characters, not the 28 units that lineBudget would
    // count.
    auto japanese = transcriptOf(spokenWords({"東京", "大学", "研究"}));
    japanese.locale = "ja-JP";
    EXPECT_EQ(CaptionLayout(42, 2, 7, 1, 1, 14, 16, 16).charsPerLine(&japanese), 14);
    // This transcript has segments but no words, so the script must be found from the segment
    // text. The doubled and trailing spaces must not disturb that.
    Transcript koreanSegments;
    koreanSegments.segments = {word(0, 2, "안녕하세요  여러분 ")};
    EXPECT_EQ(CaptionLayout(42, 2, 7, 1, 1, 16, 16, 13).charsPerLine(&koreanSegments), 13);
}

// Each row holds two or three words and the number of cues they should give. Apart from the first
// two rows the pauses are 0.1 s or less, so silence cannot be the reason for a break there.
TEST(ExportCues, CuesBreakAtSilencesSentencesAndSpeakers) {
    const struct {
        std::vector<Segment> words;
        std::size_t cues;
        const char* why;
    } cases[] = {
        {{word(0, 0.5, "one"), word(2.0, 2.5, "two")}, 2, "a silence of 1.5 s"},
        {{word(0, 0.5, "one"), word(1.5, 2.0, "two")}, 1, "a silence of exactly maxGap"},
        {{word(0, 0.5, "Done."), word(0.6, 1.0, "Next")}, 2, "a full stop"},
        {{word(0, 0.5, "(really.)"), word(0.6, 1.0, "Next")}, 2, "a full stop inside a bracket"},
        {{word(0, 0.5, "why?\u201D"), word(0.6, 1.0, "Next")}, 2, "a question mark inside quotes"},
        {{word(0, 0.5, "said"), word(0.5, 0.6, "\u201D"), word(0.6, 1.0, "Next")}, 1, "a lone closing quote"},
        {{word(0, 0.5, "one", "A"), word(0.5, 1.0, "two", "B")}, 2, "a change of speaker"},
        {{word(0, 0.5, "one", "A"), word(0.5, 1.0, "two")}, 2, "a speaker and none"},
    };
    // The gap must be larger than the limit to cut: 2.0 − 0.5 = 1.5 s gives two cues, while 1.5 −
    // 0.5 = 1.0 s stays one. Closing brackets and quotes after a sentence mark are looked through,
    // but a closing quote without such a mark ends nothing.
    for (const auto& c : cases)
        EXPECT_EQ(Captions::cues(transcriptOf(c.words), CaptionLayout::standard, noLabel).size(), c.cues) << c.why;
}

TEST(ExportCues, LabelsOnlyWhereTheSpeakerChanges) {
    std::vector<std::string> asked;
    // Records whom it is asked about and gives no label for a missing speaker. It captures the
    // list by reference, so the list has to be cleared before it is used for a second check.
    const Captions::LabelFunction label = [&](const std::optional<std::string>& speaker) -> std::optional<std::string> {
        asked.push_back(speaker.value_or("(none)"));
        if (!speaker) return std::nullopt;
        return *speaker + ": ";
    };
    auto words = spokenWords({"First.", "Second.", "Third."}, "Ana");
    // Ana's last word ends at 0.7 + 0.3 = 1.0 s and Bo starts at 1.2 s. This keeps the words in
    // order with only a short pause, so the breaks come from the full stops and the change of
    // speaker.
    for (auto& w : spokenWords({"Fourth.", "Fifth."}, "Bo", 1.2)) words.push_back(w);
    const auto cues = Captions::cues(transcriptOf(words), CaptionLayout::standard, label);
    EXPECT_EQ(linesOf(cues), (std::vector<std::vector<std::string>>{
                                 {"Ana: First."}, {"Second."}, {"Third."}, {"Bo: Fourth."}, {"Fifth."}}));
    EXPECT_EQ(cues[3].speaker, "Bo");

    asked.clear();
    const auto unnamed = Captions::cues(transcriptOf(spokenWords({"Hi."}, std::nullopt)), CaptionLayout::standard, label);
    EXPECT_EQ(unnamed[0].lines, std::vector<std::string>{"Hi."});
    EXPECT_FALSE(asked.empty()); // the first cue always asks
}

TEST(ExportCues, FullCuesSplitAfterAClauseMarkAndBalanceTwoLines) {
    // Words of width 5: the 42-wide, 2-line cue holds 14 of them (83 units with spaces).
    std::vector<std::string> texts;
    // The word with the comma is as wide as the others, so it changes where the cue may break but
    // not how much fits. Fourteen words take 14 × 5 + 13 = 83 of the 84 units; a fifteenth would
    // make 89.
    for (int i = 0; i < 20; ++i) texts.push_back(i == 10 ? "word," : "words");
    const auto cues = Captions::cues(transcriptOf(spokenWords(texts)), CaptionLayout::standard, noLabel);
    ASSERT_EQ(cues.size(), 2u);
    // The first cue ends after the comma (11 words, 65 units >= half of 84) rather than full.
    EXPECT_EQ(cues[0].lines, (std::vector<std::string>{"words words words words words", "words words words words words word,"}));
    // The other nine words cannot be split evenly, so the lines have four and five words, 23 and
    // 29 units, with the shorter line on top. The first cue's eleven words follow the same pattern
    // with five and six.
    EXPECT_EQ(cues[1].lines, (std::vector<std::string>{"words words words words", "words words words words words"}));

    // Eight words of width 5 (47 units): split in the middle; a comma after the third word does
    // not win over perfect balance.
    const auto eight = Captions::cues(
        transcriptOf(spokenWords({"aaaaa", "bbbbb", "ccc,c", "ddddd", "eeeee", "fffff", "ggggg", "hhhhh"})),
        CaptionLayout::standard, noLabel);
    EXPECT_EQ(eight[0].lines, (std::vector<std::string>{"aaaaa bbbbb ccc,c ddddd", "eeeee fffff ggggg hhhhh"}));
    const auto withComma = Captions::cues(
        transcriptOf(spokenWords({"aaaaa", "bbbbb", "cccc,", "ddddd", "eeeee", "fffff", "ggggg", "hhhhh"})),
        CaptionLayout::standard, noLabel);
    // Breaking after the comma would give lines of 17 and 29 units, while the middle gives 23 and
    // 23. Within a cue balance wins here; the clause mark decided only where a full cue ends.
    EXPECT_EQ(withComma[0].lines, (std::vector<std::string>{"aaaaa bbbbb cccc, ddddd", "eeeee fffff ggggg hhhhh"}));
}

// Takes the limits one at a time, with input chosen so that the others stay out of reach: first
// width, then a word that cannot fit at all, then duration.
TEST(ExportCues, LimitsOfLinesDurationAndWideWords) {
    // Too long for one line but within seven seconds: one-line layout makes many cues, none with
    // a second line.
    std::vector<std::string> texts(12, "sentence");
    const auto oneLine = Captions::cues(transcriptOf(spokenWords(texts)), CaptionLayout::oneLine, noLabel);
    for (const auto& cue : oneLine) EXPECT_EQ(cue.lines.size(), 1u);
    // A fourth word would need 35 units, so twelve words make four cues of three. Each lasts about
    // one second, well within the four seconds this layout allows.
    EXPECT_EQ(oneLine.size(), 4u); // three 8-wide words and two spaces fill 26 of 32

    // A word wider than the budget stays whole, on its own line (and its own cue in one line).
    const std::string wide(50, 'x');
    const auto alone = Captions::cues(transcriptOf(spokenWords({"a", wide, "b"})), CaptionLayout::oneLine, noLabel);
    // The wide word is neither cut nor dropped, and its neighbours cannot share its line. With one
    // line per cue this leaves three cues.
    EXPECT_EQ(linesOf(alone), (std::vector<std::vector<std::string>>{{"a"}, {wide}, {"b"}}));

    // Duration: a word ending more than 7 s after the cue's first word starts the next cue.
    std::vector<Segment> slow;
    // The words are 0.1 s apart and one unit wide, so neither silence nor width can end the cue
    // before the seven seconds do. The remaining three words make up the second cue.
    for (int i = 0; i < 10; ++i) slow.push_back(word(i * 0.9, i * 0.9 + 0.8, "w"));
    const auto timed = Captions::cues(transcriptOf(slow), CaptionLayout::standard, noLabel);
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0].lines[0], "w w w w w w w"); // the seventh ends at 6.2 s, the eighth at 7.1 s
}

// The first word lasts just 0.2 s, so its cue is stretched towards the minimum of one second. How
// far it may go depends on when the next cue starts, which is what the table varies.
TEST(ExportCues, TimingKeepsCuesVisibleWithoutOverlap) {
    const struct {
        double nextStart;
        double expectedEnd;
    } cases[] = {{10.5, 10.5}, {12.0, 11.0}, {10.0, 10.01}};
    // With the next cue at 12.0 the end is 10.0 + 1.0 = 11.0; at 10.5 it is cut back to that
    // start. When both start at 10.0, the cue still gets 0.01 s, so that its end stays after its
    // start.
    for (const auto& c : cases) {
        const auto cues = Captions::cues(
            transcriptOf({word(10.0, 10.2, "One."), word(c.nextStart, c.nextStart + 0.5, "Two.")}),
            CaptionLayout::standard, noLabel);
        ASSERT_EQ(cues.size(), 2u);
        EXPECT_DOUBLE_EQ(cues[0].end, c.expectedEnd) << c.nextStart;
        EXPECT_DOUBLE_EQ(cues[0].start, 10.0);
    }
    const double infinity = std::numeric_limits<double>::infinity();
    // One word never ends and the other ends before it starts. Neither value may reach the cue: it
    // ends at a finite 5 + 1 = 6.0 s, the minimum duration after its start.
    const auto odd = Captions::cues(transcriptOf({word(5, infinity, "odd"), word(5.2, 4.0, "ends")}),
                                    CaptionLayout::standard, noLabel);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_DOUBLE_EQ(odd[0].end, 6.0);
}

TEST(ExportCues, EditedSegmentsGiveTheirOwnWordTimes) {
    // The words and the segment disagree, and the segment wins. Its text is split at the space and
    // its ten seconds are shared out by length, since the old word times no longer belong to this
    // text.
    auto transcript = transcriptOf({word(0, 1, "old"), word(1, 2, "words")});
    transcript.segments = {word(0, 10, "abc defghi", "A")}; // no longer what the words say
    const auto words = Captions::captionWords(transcript);
    ASSERT_EQ(words.size(), 2u);
    // Weights of character count + 1: 4 and 7 of 11 parts of the ten seconds.
    EXPECT_EQ(words[0], word(0, 40.0 / 11.0, "abc", "A"));
    // The end is written as a sum, not as 10, because the comparison is exact and the expected
    // value should round the way start plus length does.
    EXPECT_EQ(words[1], word(40.0 / 11.0, 40.0 / 11.0 + 70.0 / 11.0, "defghi", "A"));
    EXPECT_TRUE(Captions::cues(Transcript{}, CaptionLayout::standard, noLabel).empty());
}

TEST(ExportCues, ChineseJapaneseAndKoreanWidths) {
    // Twenty Japanese characters: 16 fit on a line (32 units), joined without spaces.
    std::vector<Segment> japanese;
    const std::string sentence = "あいうえおかきくけこさしすせそたちつてと";
    double t = 0;
    // Splits by character and not by byte, since each of these takes several bytes in UTF-8. Each
    // becomes a word of 0.1 s, so the whole sentence lasts two seconds and duration cannot cut it.
    for (const auto character : characters(sentence)) {
        japanese.push_back(word(t, t + 0.1, std::string(character)));
        t += 0.1;
    }
    auto transcript = transcriptOf(japanese);
    transcript.locale = "ja-JP";
    const auto cues = Captions::cues(transcript, CaptionLayout::oneLine, noLabel);
    ASSERT_FALSE(cues.empty());
    EXPECT_EQ(cues[0].lines[0].find(' '), std::string::npos);
    // An upper bound and not an exact width, so the test does not depend on where between two
    // words the line is broken.
    EXPECT_LE(displayWidth(cues[0].lines[0]), 32);

    // Korean keeps its spaces, each syllable two units: "가나다" words of width 6 plus a space.
    const auto korean = Captions::cues(transcriptOf(spokenWords({"가나다", "라마바", "사아자", "차카타", "파하가"})),
                                       CaptionLayout::oneLine, noLabel);
    // Four words take 4 × 6 + 3 = 27 units. A fifth would bring the line to 34, beyond its budget,
    // so it moves on to the next cue.
    EXPECT_EQ(korean[0].lines[0], "가나다 라마바 사아자 차카타");
    EXPECT_EQ(displayWidth(korean[0].lines[0]), 27);
}

TEST(ExportCJKSegmentation, RunsAreRecutAndTimedByCharacter) {
    const std::vector<Segment> english = {word(0, 1, "Hello", "A"), word(1, 2, "world", "A")};
    // Text without Chinese, Japanese or Korean characters must come back with the same words,
    // times and speakers.
    EXPECT_EQ(segmentCJKRuns(english, false, 1.0), english);

    const auto recut = segmentCJKRuns({word(10, 13.5, "今日は晴れです", "A")}, true, 1.0);
    // Needed before the first and last elements are read, and it shows that the single long word
    // was really cut.
    ASSERT_GE(recut.size(), 2u);
    std::string joined;
    for (const auto& w : recut) joined += w.text;
    EXPECT_EQ(joined, "今日は晴れです");
    // Seven characters share 3.5 s, so each gets 0.5 s, and the first two characters run from 10
    // to 11. The last piece must end exactly where the original word did, so that no time is lost
    // to rounding.
    EXPECT_EQ(recut[0], word(10, 11, "今日", "A"));
    EXPECT_DOUBLE_EQ(recut.back().end, 13.5);

    // Different speakers or a long silence keep runs apart: nothing crosses the boundary.
    const auto split = segmentCJKRuns({word(0, 1, "東京", "A"), word(1, 2, "大学", "B")}, false, 1.0);
    EXPECT_EQ(texts(split), (std::vector<std::string>{"東京", "大学"}));
    // The pause from 1 to 3 s is longer than the 1.0 s passed as the last argument. In the pair
    // above there is no pause at all, so the speaker alone keeps the words apart.
    const auto apart = segmentCJKRuns({word(0, 1, "東京", "A"), word(3, 4, "大学", "A")}, false, 1.0);
    EXPECT_EQ(texts(apart), (std::vector<std::string>{"東京", "大学"}));
}

TEST(ExportCJKSegmentation, TagsBracketsAndNumbersStayWhole) {
    // A tag with a space in it arrives as two words. They are joined again with that space, and
    // the result runs from the start of the first to the end of the second.
    const auto tags = rejoinBracketTags({word(0, 1, "[人物", "A"), word(1, 2, "1]", "A"), word(2, 3, "说", "A")});
    EXPECT_EQ(tags, (std::vector<Segment>{word(0, 2, "[人物 1]", "A"), word(2, 3, "说", "A")}));
    // A tag in Latin letters stays in two pieces, as does one whose halves belong to different
    // speakers; both come back unchanged.
    const std::vector<Segment> latin = {word(0, 1, "[PERSON", "A"), word(1, 2, "1]", "A")};
    EXPECT_EQ(rejoinBracketTags(latin), latin);
    const std::vector<Segment> otherSpeaker = {word(0, 1, "[人物", "A"), word(1, 2, "1]", "B")};
    EXPECT_EQ(rejoinBracketTags(otherSpeaker), otherSpeaker);

    const auto coded = segmentCJKRuns({word(0, 1, "我", "A"), word(1, 2, "见到", "A"), word(2, 3, "[人物", "A"),
                                       word(3, 4, "1]", "A"), word(4, 5, "了", "A")},
                                      false, 1.0);
    // Looks for the tag anywhere in the result, so the test does not fix how the words around it
    // are cut, only that the tag comes through whole.
    EXPECT_NE(std::find_if(coded.begin(), coded.end(), [](const Segment& w) { return w.text == "[人物 1]"; }),
              coded.end());

    const auto laugh = tokenizeCJKRun({word(0, 6, "我们[笑]很好", "A")}, false);
    EXPECT_NE(std::find_if(laugh.begin(), laugh.end(), [](const Segment& w) { return w.text == "[笑]"; }), laugh.end());

    const auto quoted = tokenizeCJKRun({word(0, 8, "他说「你好」。", "A")}, false);
    std::vector<std::string> quotedTexts = texts(quoted);
    // An opening quote belongs to the word after it, and the closing quote and full stop to the
    // word before them, so a line break cannot leave such marks stranded on the wrong side.
    EXPECT_NE(std::find_if(quotedTexts.begin(), quotedTexts.end(), [](const std::string& t) { return t.starts_with("「"); }),
              quotedTexts.end());
    EXPECT_TRUE(quotedTexts.back().ends_with("」。"));

    const auto number = tokenizeCJKRun({word(0, 5, "增长3.5个", "A")}, false);
    EXPECT_NE(std::find_if(number.begin(), number.end(), [](const Segment& w) { return w.text.find("3.5") != std::string::npos; }),
              number.end());
    const auto mixed = tokenizeCJKRun({word(0, 4, "AI模型", "A")}, false);
    // The change from Latin letters to Chinese characters is a boundary even without a space, so
    // "AI" comes out as its own word.
    EXPECT_EQ(mixed.front().text, "AI");

    // With no word to attach the marks to, the run is returned as it was, so text made of
    // punctuation alone is not lost.
    const std::vector<Segment> punctuation = {word(0, 1, "。。", "A")};
    EXPECT_EQ(tokenizeCJKRun(punctuation, false), punctuation);
}

} // namespace
} // namespace vellacord
