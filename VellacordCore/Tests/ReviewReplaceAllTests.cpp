/*
 * Checks finding and replacing a phrase across a review document: how text is normalised, what
 * counts as a match, how new words inherit times and speakers, and when an undo is accepted.
 * Documents are built in memory, from a plain string or from timed words, and handed to count or
 * apply. A successful apply leaves its input alone and returns a new document, the number of
 * matches and an undo record. That record belongs to the returned document: restore takes it back,
 * possibly edited elsewhere, and yields nothing when the record no longer fits.
 */
#include <gtest/gtest.h>

#include "CoreTestSupport.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Review/ReplaceAll.hpp"

namespace vellacord {
namespace {

using testing::texts;
using testing::transcriptOf;
using testing::word;

// Words of one speaker, 0.5 s apart; "|" starts a new turn (a long pause).
ReviewDocument replaceAllDocument(const std::string& text) {
    // Both the times and the turns come from one running clock. In "new york | left" the words
    // start at 0, 0.5 and 11 s, so the gap before "left" is 10.1 s, well over the 6 s limit that
    // these tests pass to turns.
    std::vector<Segment> words;
    double t = 0;
    for (const auto& piece : splitAtWhitespace(text)) {
        if (piece == "|") {
            t += 10;
            continue;
        }
        words.emplace_back(t, t + 0.4, piece, "A");
        t += 0.5;
    }
    return ReviewDocument(transcriptOf(std::move(words)));
}

TEST(ReviewReplaceAllTest, NormalisationJoinsWhiteSpaceAndComposes) {
    // Tab, newline and no-break space all count as white space: a run shrinks to one space and the
    // ends are trimmed.
    EXPECT_EQ(ReplaceAll::normalized("  new\t\nyork \u00a0 city "), "new york city");
    // The letter e followed by a combining accent becomes the single composed character, so the
    // two spellings of a name can match each other.
    EXPECT_EQ(ReplaceAll::normalized("Jose\u0301"), "Jos\u00e9");
    EXPECT_EQ(ReplaceAll::normalized(" \n "), "");
}

TEST(ReviewReplaceAllTest, MatchesAreWholeWordsIgnoringCaseWithinOneTurn) {
    struct Case {
        const char* search;
        const char* text;
        int count;
    };
    // The first row counts "cat", "CAT." and the second half of "tom-cat", because punctuation and
    // hyphens bound a word while letters do not. Blank searches match nothing rather than
    // everything. Accents still matter, so "Jose" finds "jose" alone, and "a.b" and "(" are taken
    // literally, not as patterns.
    const std::vector<Case> cases = {
        {"Cat", "cat CAT. tom-cat cats bobcat", 3},
        {"   ", "cat", 0},
        {"", "cat", 0},
        {"new york", "I love New York and new  york", 2},
        {"new york", "I left New | York behind", 0},
        {"Jose", "Jos\u00e9 and jose", 1},
        {"x", "x-x", 2},
        {"a.b", "a.b axb", 1},
        {"(", "say ( it", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceAll::count(c.search, replaceAllDocument(c.text)), c.count) << c.search << " in " << c.text;
}

TEST(ReviewReplaceAllTest, ReplacementKeepsTimesSpeakersAndPunctuation) {
    struct Case {
        const char* name;
        std::vector<Segment> words;
        const char* search;
        const char* replacement;
        std::vector<Segment> expected;
    };
    // In the second row 1.1 s is shared over 3 + 4 + 4 = 11 characters, 0.1 s each, which puts the
    // inner boundaries at 1.3 and 1.7. Joining two words takes the start of the first and the end
    // of the last. In the last row the length would be negative, so it counts as zero and both new
    // words sit at 2.
    const std::vector<Case> cases = {
        {"one for one keeps each word's time",
         {word(0, 0.5, "in", "A"), word(0.6, 1.0, "York,", "B")},
         "york",
         "NYC",
         {word(0, 0.5, "in", "A"), word(0.6, 1.0, "NYC,", "B")}},
        {"one word becomes three, shared by length",
         {word(1.0, 2.1, "NYC", "B")},
         "nyc",
         "New York City",
         {word(1.0, 1.3, "New", "B"), word(1.3, 1.7, "York", "B"), word(1.7, 2.1, "City", "B")}},
        {"two words become one",
         {word(0, 0.4, "new", "A"), word(0.5, 0.9, "york", "A"), word(1.0, 1.2, "now", "A")},
         "new york",
         "NYC",
         {word(0, 0.9, "NYC", "A"), word(1.0, 1.2, "now", "A")}},
        {"two matches in one word are one edit",
         {word(0, 1, "x-x")},
         "x",
         "yz",
         {word(0, 1, "yz-yz")}},
        {"an end before the start is taken as the start",
         {word(2, 1, "ab")},
         "ab",
         "a b",
         {word(2, 2, "a"), word(2, 2, "b")}},
    };
    for (const auto& c : cases) {
        const ReviewDocument document(transcriptOf(c.words));
        const auto result = ReplaceAll::apply(c.search, c.replacement, document);
        // Stops the test here when there is no result, since the lines below dereference it.
        ASSERT_TRUE(result) << c.name;
        ASSERT_EQ(result->document.transcript.words.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const auto& got = result->document.transcript.words[i];
            EXPECT_EQ(got.text, c.expected[i].text) << c.name;
            EXPECT_EQ(got.speaker, c.expected[i].speaker) << c.name;
            // Boundaries inside a shared span are computed from fractions, so they are compared
            // with a small tolerance.
            EXPECT_NEAR(got.start, c.expected[i].start, 1e-9) << c.name;
            EXPECT_NEAR(got.end, c.expected[i].end, 1e-9) << c.name;
        }
        // The reported count is of matches, not of changed words: "x-x" gives 2 although a single
        // word changes.
        EXPECT_EQ(result->count, ReplaceAll::count(c.search, document)) << c.name;
    }
    // The last new word ends exactly where the old ones did.
    const ReviewDocument one(transcriptOf({word(1.0, 2.1, "NYC")}));
    // Compared exactly on purpose: adding up the shares could miss 2.1 by a rounding error, and
    // the end of the replaced span must not drift.
    EXPECT_EQ(ReplaceAll::apply("nyc", "New York City", one)->document.transcript.words.back().end, 2.1);
}

// A blank replacement gives no result, so words cannot be deleted this way. A phrase that is
// absent and a blank search give none either, which lets a caller tell "nothing changed" from a
// new document.
TEST(ReviewReplaceAllTest, NothingToReplaceGivesNoResult) {
    const ReviewDocument document = replaceAllDocument("the cat sat");
    EXPECT_FALSE(ReplaceAll::apply("cat", "  ", document));
    EXPECT_FALSE(ReplaceAll::apply("dog", "cat", document));
    EXPECT_FALSE(ReplaceAll::apply(" ", "cat", document));
}

TEST(ReviewReplaceAllTest, GivenTurnsDecideWhereMatchesMayLie) {
    const ReviewDocument document = replaceAllDocument("new york new york");
    const auto all = document.turns(6);
    ASSERT_EQ(all.size(), 1u);
    ReviewTurn first = all[0], second = all[0];
    // Ranges are half open. This splits the four words into "new" and "york new york", so the
    // first "new york" straddles the boundary and the second lies wholly inside a turn.
    first.words = {0, 1};
    second.words = {1, 4};
    const std::vector<ReviewTurn> split = {first, second};
    EXPECT_EQ(ReplaceAll::count("new york", document, split), 1);
    ReviewTurn beyond = all[0];
    // Reaches past the four words. Such a turn is skipped as a whole: the "york" at index 3 lies
    // inside the range but is not counted.
    beyond.words = {2, 9};
    EXPECT_EQ(ReplaceAll::count("york", document, std::vector<ReviewTurn>{first, beyond}), 0);
    // Turns that overlap are a caller's mistake; the words are replaced once, in order.
    const auto overlapping = ReplaceAll::apply("york", "NYC", document, std::vector<ReviewTurn>{all[0], second});
    ASSERT_TRUE(overlapping);
    EXPECT_EQ(texts(overlapping->document.transcript.words), (std::vector<std::string>{"new", "NYC", "new", "NYC"}));
    ASSERT_TRUE(overlapping->undo.restore(overlapping->document));
    EXPECT_EQ(*overlapping->undo.restore(overlapping->document), document);

    // The pair across the boundary stays as it was, and the last two words become one.
    const auto result = ReplaceAll::apply("new york", "NYC", document, split);
    ASSERT_TRUE(result);
    EXPECT_EQ(texts(result->document.transcript.words), (std::vector<std::string>{"new", "york", "NYC"}));
}

TEST(ReviewReplaceAllTest, UndoRestoresTheExactDocumentWhileTheEditsAreIntact) {
    ReviewDocument document = replaceAllDocument("Smyth said Smyth, smyth | and Mr smyth left");
    document.speakerNames["A"] = "Interviewer";
    document.decisions["0|person:smyth"] = ReviewDocument::Decision::keep;
    // Deliberately unlike anything that could be rebuilt from the words, so the equality check
    // after the undo shows that the old segments themselves were kept and put back.
    document.transcript.segments = {Segment(0, 1.9, "original segments", "A")};
    const auto result = ReplaceAll::apply("smyth", "Smith Jones", document);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->count, 4);
    EXPECT_EQ(texts(result->document.transcript.words),
              (std::vector<std::string>{"Smith", "Jones", "said", "Smith", "Jones,", "Smith", "Jones", "and", "Mr",
                                        "Smith", "Jones", "left"}));
    EXPECT_EQ(result->undo.edits.size(), 4u);
    // Four of the eight words each become two, hence 8 + 4 = 12 words in the new document.
    EXPECT_EQ(result->undo.wordCount, 12u);
    // Everything but the words and segments stays.
    EXPECT_EQ(result->document.speakerNames, document.speakerNames);
    EXPECT_EQ(result->document.decisions, document.decisions);

    const auto restored = result->undo.restore(result->document);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, document);

    // A change outside the edited words survives the undo.
    ReviewDocument edited = result->document;
    // Index 2 is "said", just behind the two words of the first edit, so no edit covers it.
    edited.transcript.words[2].text = "told";
    edited.renameSpeaker("A", "Host");
    const auto kept = result->undo.restore(edited);
    ASSERT_TRUE(kept);
    EXPECT_EQ(texts(kept->transcript.words),
              (std::vector<std::string>{"Smyth", "told", "Smyth,", "smyth", "and", "Mr", "smyth", "left"}));
    // The segments come back as recorded, without the later change to "told".
    EXPECT_EQ(kept->transcript.segments, document.transcript.segments);
    EXPECT_EQ(kept->speakerNames.at("A"), "Host");

    // Changes the record cannot account for refuse the undo.
    ReviewDocument added = result->document;
    // The list now has 13 words where the record expects 12, so the positions of the edits can no
    // longer be relied on.
    added.transcript.words.push_back(word(30, 31, "extra"));
    EXPECT_FALSE(result->undo.restore(added));
    ReviewDocument changedEdit = result->document;
    // Word 0 belongs to the first edit. Restoring "Smyth" here would silently discard what was
    // typed since.
    changedEdit.transcript.words[0].text = "Smithe";
    EXPECT_FALSE(result->undo.restore(changedEdit));
    ReplaceAllUndo outOfOrder = result->undo;
    // The edits must stay in document order; a record with two of them swapped is refused even
    // though the document itself is untouched.
    std::swap(outOfOrder.edits[0], outOfOrder.edits[1]);
    EXPECT_FALSE(outOfOrder.restore(result->document));
}

TEST(ReviewReplaceAllTest, TheWordListSettingIsOffUntilSet) {
    testsupport::TemporaryDirectory folder;
    // A settings file in a fresh folder holds no value yet, which is what the first check needs.
    // The folder is declared first so that it outlives the defaults that use it.
    platform::UserDefaults defaults(folder / "settings.json");
    EXPECT_FALSE(ReplaceAll::addsToWordList(defaults));
    defaults.set(ReplaceAll::addsToWordListKey, true);
    EXPECT_TRUE(ReplaceAll::addsToWordList(defaults));
}

} // namespace
} // namespace vellacord
