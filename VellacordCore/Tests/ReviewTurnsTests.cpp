/*
 * Checks how timed words are grouped into turns by display name and pause, and how edits to a turn
 * flow back into the word list. A turn refers to its words by index range, so the tests ask for
 * turns afresh before each edit rather than reuse an old one. Changing text or speakers also
 * rebuilds the segments, and changing text moves the decisions whose keys depend on word times.
 * Display names sit in a map beside the words, which carry just a label, so renaming leaves the
 * words alone while merging relabels them. The last test looks up a word by time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CoreTestSupport.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {
namespace {

using testing::texts;
using testing::transcriptOf;
using testing::word;

ReviewDocument documentOfWords(std::vector<Segment> words) { return ReviewDocument(transcriptOf(std::move(words))); }

// What a turn should look like: a half-open range of word indices and the label it carries, which
// is empty for unlabelled words.
struct TurnShape {
    std::size_t lower, upper;
    std::optional<std::string> speaker;
};

// A failed size check leaves this helper but not the test that called it, so the remaining cases
// still run. It also keeps the loop from indexing past the expected shapes.
void expectTurns(const std::vector<ReviewTurn>& turns, const std::vector<TurnShape>& shapes, const char* name) {
    ASSERT_EQ(turns.size(), shapes.size()) << name;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        // A turn's id is its position in the list, so ids can change when an edit adds or removes
        // turns.
        EXPECT_EQ(turns[i].id, i) << name;
        EXPECT_EQ(turns[i].words, (WordRange{shapes[i].lower, shapes[i].upper})) << name;
        EXPECT_EQ(turns[i].speaker, shapes[i].speaker) << name;
    }
}

TEST(ReviewTurns, FormsTurnsByDisplayNameAndPause) {
    struct Case {
        const char* name;
        std::vector<Segment> words;
        TextMap<std::string> names;
        std::vector<TurnShape> turns;
    };
    // The pause runs from one word's end to the next word's start: 7 - 1 = 6 s stays inside, 6.01
    // s cuts. A NaN pause must cut as well, although every ordered comparison with NaN is false,
    // so a plain "longer than 6" test would join the words. Where labels share a display name,
    // given or default, the turn carries the label of its first word.
    const std::vector<Case> cases = {
        {"no words", {}, {}, {}},
        {"a pause of exactly 6 s stays inside",
         {word(0, 1, "a", "You"), word(7, 8, "b", "You")}, {}, {{0, 2, "You"}}},
        {"a pause of 6.01 s cuts",
         {word(0, 1, "a", "You"), word(7.01, 8, "b", "You")}, {}, {{0, 1, "You"}, {1, 2, "You"}}},
        {"two labels with one name share a turn",
         {word(0, 1, "a", "1"), word(1, 2, "b", "2")}, {{"1", "Anna"}, {"2", "Anna"}}, {{0, 2, "1"}}},
        {"an unlabelled word stands alone between labelled ones",
         {word(0, 1, "a", "1"), word(1, 2, "b"), word(2, 3, "c", "1")}, {}, {{0, 1, "1"}, {1, 2, std::nullopt}, {2, 3, "1"}}},
        {"a NaN pause cuts",
         {word(0, std::nan(""), "a"), word(1, 2, "b")}, {}, {{0, 1, std::nullopt}, {1, 2, std::nullopt}}},
        {"a label named like another's default name shares its turn",
         {word(0, 1, "a", "2"), word(1, 2, "b", "x")}, {{"x", "Speaker 2"}}, {{0, 2, "2"}}},
    };
    for (const auto& c : cases) {
        auto document = documentOfWords(c.words);
        // Names are set after construction and still shape the turns, because grouping goes by the
        // name shown and not by the label.
        document.speakerNames = c.names;
        expectTurns(document.turns(6), c.turns, c.name);
    }

    auto document = documentOfWords({word(0, 0.5, "Caf\u00e9", "You"), word(0.6, 1, "\u4F60\u597D", "You"),
                                word(1.1, 2, "\U0001F468\u200D\U0001F469", "You")});
    // The turn's text is its words joined with single spaces, and its times are the first word's
    // start and the last word's end. The joined emoji has to come through whole.
    const auto turn = document.turns(6).at(0);
    EXPECT_EQ(turn.text, "Caf\u00e9 \u4F60\u597D \U0001F468\u200D\U0001F469");
    EXPECT_EQ(turn.start, 0);
    EXPECT_EQ(turn.end, 2);
}

// A given name wins over the default. Without one, "1" becomes "Speaker 1" while "You" is shown as
// it stands, and a missing label gives no name rather than an invented one.
TEST(ReviewTurns, DisplayNames) {
    auto document = documentOfWords({});
    document.speakerNames = {{"2", "Anna"}};
    EXPECT_EQ(document.name(std::string("You")), "You");
    EXPECT_EQ(document.name(std::string("1")), "Speaker 1");
    EXPECT_EQ(document.name(std::string("2")), "Anna");
    EXPECT_EQ(document.name(std::nullopt), std::nullopt);
}

TEST(ReviewTurns, ReplacingTextKeepsOrSharesOutTheTurnsTime) {
    // Three words of a turn from 10 to 13 s, then one word of another speaker.
    const std::vector<Segment> words = {word(10, 11, "one", "1"), word(11, 12, "two", "1"), word(12, 13, "three", "1"),
                                        word(13.5, 14, "next", "2")};
    struct Case {
        const char* name;
        std::string text;
        std::vector<Segment> turnWords;
    };
    // In the third row 3 s is shared over 1 + 3 characters, 0.75 s each, so "a" ends at 10.75. In
    // the last row the family emoji weighs 1 and the accented word 4, so the boundary is 10 + 3/5
    // = 10.6. Counting code points would give 5 and 5 and put it at 11.5.
    const std::vector<Case> cases = {
        {"same count keeps the times", " uno\tdos\n tres ",
         {word(10, 11, "uno", "1"), word(11, 12, "dos", "1"), word(12, 13, "tres", "1")}},
        {"a single piece spans the turn", "all", {word(10, 13, "all", "1")}},
        {"weights follow character counts", "a bcd", {word(10, 10.75, "a", "1"), word(10.75, 13, "bcd", "1")}},
        {"user-perceived characters weigh one each", "\U0001F468\u200D\U0001F469\u200D\U0001F467 cafe\u0301",
         {word(10, 10.6, "\U0001F468\u200D\U0001F469\u200D\U0001F467", "1"), word(10.6, 13, "cafe\u0301", "1")}},
    };
    for (const auto& c : cases) {
        auto document = documentOfWords(words);
        const auto turn = document.turns(6).at(0);
        document.replaceText(turn, c.text);
        const auto& result = document.transcript.words;
        // The extra one is the other speaker's word, which has to survive behind the new ones
        // however many there are.
        ASSERT_EQ(result.size(), c.turnWords.size() + 1) << c.name;
        for (std::size_t i = 0; i < c.turnWords.size(); ++i) {
            EXPECT_EQ(result[i].text, c.turnWords[i].text) << c.name;
            EXPECT_NEAR(result[i].start, c.turnWords[i].start, 1e-9) << c.name;
            EXPECT_NEAR(result[i].end, c.turnWords[i].end, 1e-9) << c.name;
            EXPECT_EQ(result[i].speaker, c.turnWords[i].speaker) << c.name;
        }
        // The edit must not touch words outside the turn, so the whole word is compared, times and
        // label included.
        EXPECT_EQ(result.back(), words.back()) << c.name;
        // The segments are rebuilt from the new words.
        EXPECT_EQ(document.transcript.segments.back().text, "next") << c.name;
        // One segment for each speaker's stretch.
        EXPECT_EQ(document.transcript.segments.size(), 2u) << c.name;
    }

    auto blank = documentOfWords(words);
    const auto before = blank;
    // Text with no words in it is ignored, so a turn cannot be emptied by clearing its text. The
    // whole document is compared to show that nothing else moved.
    blank.replaceText(blank.turns(6).at(0), " \n\t ");
    EXPECT_EQ(blank, before);

    // A turn without any length still yields words that follow one another: the two pieces get
    // 0.01 s between them, 0.005 s each.
    auto instant = documentOfWords({word(5, 5, "x", "1")});
    instant.replaceText(instant.turns(6).at(0), "a b");
    EXPECT_NEAR(instant.transcript.words.at(0).end, 5.005, 1e-12);
    EXPECT_NEAR(instant.transcript.words.at(1).end, 5.01, 1e-12);
}

// Decisions are keyed by the start of an identifier's first word. An edit that changes the
// number of words spreads the turn's time anew; the decisions on identifiers whose words still
// stand go with them, wherever the edit was made, and only those.
TEST(ReviewTurns, ReplacingTextKeepsTheDecisionsOfWordsThatStillStand) {
    // "Anna met Bob in Paris" from 10 to 15 s, then a turn of another speaker that names Bob.
    const std::vector<Segment> words = {word(10, 11, "Anna", "1"), word(11, 12, "met", "1"), word(12, 13, "Bob", "1"),
                                        word(13, 14, "in", "1"),   word(14, 15, "Paris", "1"), word(16, 17, "Bob", "2")};
    // Builds a finding that covers exactly one word. The index has to fit the word list as it is
    // at the time of the call, so findings made before an edit cannot be reused after it.
    const auto finding = [](IdentifierKind kind, std::size_t index, const char* text) {
        return Finding{kind, {index, index + 1}, text, false, 0};
    };
    using Decision = ReviewDocument::Decision;
    struct Case {
        const char* name;
        std::string text;
        /// The three identifiers of the turn after the edit (index of the word), none where gone.
        std::optional<std::size_t> anna, bob, paris;
    };
    // In the second row the 5 s are shared over 19 characters, so "Anna" now starts at 10 + 5 *
    // 2/19, about 10.53, instead of 10. Her decision would be lost if its key stayed at the old
    // time. The indices are the words' places in the new text.
    const std::vector<Case> cases = {
        {"a word added at the end", "Anna met Bob in Paris today", 0, 2, 4},
        {"a word added at the start", "So Anna met Bob in Paris", 1, 3, 5},
        {"a word taken out between", "Anna met Bob Paris", 0, 2, 3},
        {"words added at both ends and inside", "Well Anna then met Bob in lovely Paris yes", 1, 4, 7},
        {"the identifier itself edited", "Anna met Rob in Paris now", 0, std::nullopt, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentOfWords(words);
        const Finding anna = finding(IdentifierKind::person, 0, "Anna");
        const Finding bob = finding(IdentifierKind::person, 2, "Bob");
        const Finding paris = finding(IdentifierKind::place, 4, "Paris");
        // The same text and kind as the earlier Bob, told apart by the start time alone: 16 s
        // against 12 s.
        const Finding otherBob = finding(IdentifierKind::person, 5, "Bob");
        // Decisions are made while the indices still describe the original words; the edit comes
        // afterwards.
        document.setDecision(Decision::redact, anna);
        document.setDecision(Decision::keep, bob);
        document.setDecision(Decision::redact, paris);
        document.setDecision(Decision::keep, otherBob);

        document.replaceText(document.turns(6).at(0), c.text);
        const auto after = [&](IdentifierKind kind, std::optional<std::size_t> index, const char* text) {
            // Looks the decision up by the word's new place, and so by its new start time. An
            // identifier that is gone has no word to ask about.
            return index ? document.decision(finding(kind, *index, text)) : std::nullopt;
        };
        EXPECT_EQ(after(IdentifierKind::person, c.anna, "Anna"), c.anna ? std::optional(Decision::redact) : std::nullopt);
        EXPECT_EQ(after(IdentifierKind::person, c.bob, "Bob"), c.bob ? std::optional(Decision::keep) : std::nullopt);
        EXPECT_EQ(after(IdentifierKind::place, c.paris, "Paris"), c.paris ? std::optional(Decision::redact) : std::nullopt);
        // The next turn's words keep their times, and its decision its key.
        const std::size_t next = document.transcript.words.size() - 1;
        EXPECT_EQ(document.decision(finding(IdentifierKind::person, next, "Bob")), Decision::keep);
        // The total stays at four even where "Bob" became "Rob": the decision without a word keeps
        // its entry, and the moved ones leave nothing behind at their old keys.
        EXPECT_EQ(document.decisions.size(), 4u) << "a decision moves; it is never copied";
    }
}

TEST(ReviewTurns, SpeakerEdits) {
    auto document = documentOfWords({word(0, 1, "a", "1"), word(1, 2, "b", "1"), word(3, 4, "c", "2"), word(4, 5, "d", "3")});
    document.speakerNames = {{"1", "Anna"}, {"2", "Ben"}};

    // Relabels the two words of Anna's turn, after which no word carries "1". The first two
    // segments stay apart although both are now "2", as 1 s of silence lies between them.
    document.setSpeaker(std::string("2"), document.turns(6).at(0));
    EXPECT_EQ(document.speakerLabels(), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(texts(document.transcript.segments), (std::vector<std::string>{"a b", "c", "d"}));
    // White space is trimmed at the ends but kept inside, and the emoji keeps its skin tone.
    document.renameSpeaker("3", "  Jos\u00e9 P\u00e9rez \U0001F44D\U0001F3FD\n");
    EXPECT_EQ(document.speakerNames.at("3"), "Jos\u00e9 P\u00e9rez \U0001F44D\U0001F3FD");
    // A blank name removes the entry instead of storing an empty one, so the default name shows
    // again.
    document.renameSpeaker("3", " \n ");
    EXPECT_EQ(document.speakerNames.count("3"), 0u);
    EXPECT_EQ(document.name(std::string("3")), "Speaker 3");
    EXPECT_EQ(texts(document.transcript.segments).size(), 3u);

    // The first label is the one that disappears: its words take the second label and its name is
    // dropped. "c" and "d" now touch under one label and become a single segment.
    document.mergeSpeaker("2", "3");
    EXPECT_EQ(document.speakerLabels(), (std::vector<std::string>{"3"}));
    EXPECT_EQ(document.speakerNames.count("2"), 0u);
    EXPECT_EQ(texts(document.transcript.segments), (std::vector<std::string>{"a b", "c d"}));
    EXPECT_EQ(document.transcript.segments.back().speaker, "3");

    // With one label left and no pause over 6 s, the first turn holds all four words, so clearing
    // its speaker leaves the document without labels.
    document.setSpeaker(std::nullopt, document.turns(6).at(0));
    EXPECT_TRUE(document.speakerLabels().empty());
    EXPECT_FALSE(document.transcript.segments.at(0).speaker);

    // Merging keeps the target's name; canonically equal labels are the same label.
    auto named = documentOfWords({word(0, 1, "a", "Jos\u00e9"), word(1, 2, "b", "B")});
    // The name is stored under the decomposed spelling while the word carries the composed one. A
    // byte comparison would miss it and leave "Old" behind.
    named.speakerNames = {{"Jose\u0301", "Old"}, {"B", "Bea"}};
    named.mergeSpeaker("Jos\u00e9", "B");
    EXPECT_EQ(named.speakerNames, (TextMap<std::string>{{"B", "Bea"}}));
    EXPECT_EQ(named.transcript.segments.size(), 1u);
}

TEST(ReviewTurns, SpeakerStatisticsAndMinorSpeakers) {
    auto document = documentOfWords({word(0, 1, "a", "B"), word(1, 2, "b", "A"), word(2, 4, "c", "A"), word(5, 4, "d", "A"),
                                word(6, 7, "e")});
    const auto stats = document.speakerStats();
    ASSERT_EQ(stats.size(), 2u);
    // A speaks for 1 + 2 s; the word that ends before it starts adds no time but still counts as a
    // word. The unlabelled word is left out of the total, so the share is 3 of 4 s, not 3 of 5.
    EXPECT_EQ(stats[0], (ReviewDocument::SpeakerStat{"A", 3, 3, 0.75}));
    EXPECT_EQ(stats[1], (ReviewDocument::SpeakerStat{"B", 1, 1, 0.25}));
    EXPECT_EQ(document.minorSpeakers(0.3), (std::vector<std::string>{"B"}));

    auto tied = documentOfWords({word(0, 1, "a", "b"), word(1, 2, "b", "a")});
    // Equal shares fall back to the order of the labels, not to who spoke first, which keeps the
    // list stable.
    EXPECT_EQ(tied.speakerStats().at(0).label, "a");
    EXPECT_TRUE(documentOfWords({word(0, 1, "a")}).speakerStats().empty());
    EXPECT_TRUE(documentOfWords({}).speakerLabels().empty());
}

TEST(WordLookup, FindsTheWordUnderATime) {
    const std::vector<Segment> words = {word(1, 2, "A"), word(2.5, 3, "B")};
    struct Case {
        double time;
        std::optional<std::size_t> index;
    };
    // A word still counts for 0.25 s after its end: 2.25 finds the first word and 2.3 does not.
    // There is no such margin before a start, so 2.3 finds nothing although the next word begins
    // at 2.5. NaN finds nothing.
    const std::vector<Case> cases = {
        {0.5, std::nullopt}, {1, 0}, {2.2, 0}, {2.25, 0}, {2.3, std::nullopt}, {2.5, 1},
        {3.2, 1},            {3.3, std::nullopt}, {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(WordLookup::index(c.time, words), c.index) << c.time;
    EXPECT_EQ(WordLookup::index(1, {}), std::nullopt);

    // A long word that started more than 16 words earlier is not found.
    std::vector<Segment> overlapping = {word(0, 100, "long")};
    for (int i = 1; i <= 16; ++i) overlapping.push_back(word(i, i + 0.1, "w"));
    EXPECT_EQ(WordLookup::index(50, overlapping), std::nullopt);
    // With 15 short words after it the long word is found again, so the look back covers 16 words
    // including the long one.
    overlapping.pop_back();
    EXPECT_EQ(WordLookup::index(50, overlapping), 0u);
}

} // namespace
} // namespace vellacord
