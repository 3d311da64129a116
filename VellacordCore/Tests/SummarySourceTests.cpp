// Summary sources (turns, fingerprint, lines, labels, sections), the quote check, and the
// sentences of summary errors and availability.

#include <gtest/gtest.h>

#include "CoreTestSupport.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Summary/QuoteCheck.hpp"
#include "VellacordCore/Summary/SummaryError.hpp"
#include "VellacordCore/Summary/SummarySource.hpp"

namespace vellacord {
namespace summary_source_tests {

using testing::transcriptOf;
using testing::word;

// Builds a turn whose words begin one second apart and last half a second each. Expected starts in
// the tests follow from this: the third word of a turn starting at 10 starts at 12. Without texts
// the turn has no words.
SummaryTurn turnOf(std::int64_t index, std::vector<std::string> texts, double start = 0,
                   std::optional<std::string> speaker = std::nullopt) {
    SummaryTurn turn{index, std::move(speaker), {}};
    for (auto& text : texts) {
        turn.words.push_back(Segment{start, start + 0.5, std::move(text)});
        start += 1;
    }
    return turn;
}

TEST(SummarySource, FingerprintVectors) {
    // Fixed expected values pin the fingerprint itself, so a change to how it is computed fails
    // here even if it stays consistent with itself. An empty transcript has a fingerprint too.
    const struct {
        std::vector<Segment> words;
        std::string expected;
    } cases[] = {
        {{}, "cbf29ce484222325"},
        {{word(1.5, 2, "abc")}, "596f1923bd66fb8d"},
        {{word(1.504, 2, "abc")}, "596f1923bd66fb8d"}, // 150.4 rounds to 150
    };
    for (const auto& c : cases) EXPECT_EQ(SummarySource::fingerprint(ReviewDocument(transcriptOf(c.words))), c.expected);

    // The number after "@" is the start in hundredths rounded half away from zero.
    const auto at = [](double start) { return SummarySource::fingerprint(ReviewDocument(transcriptOf({word(start, 9, "x")}))); };
    // 1.125 is exact in binary and gives 112.5 hundredths, which rounds to 113, the same as 1.13.
    // Rounding half to even would give 112 and match 1.12 instead.
    EXPECT_EQ(at(1.125), at(1.13));
    EXPECT_NE(at(1.125), at(1.12));
    // Minus half a hundredth becomes -1, not 0. Rounding halves upward would give 0 and fail both
    // this check and the next.
    EXPECT_EQ(at(-0.005), at(-0.01));
    EXPECT_NE(at(-0.005), at(0));

    // Only word texts and starts count.
    ReviewDocument document(transcriptOf({word(0, 1, "Hello", "A"), word(1, 2, "there", "B")}));
    const auto before = SummarySource::fingerprint(document);
    // A new display name, a changed end and a changed speaker all leave the fingerprint alone, so
    // a summary stored with it still counts as matching after such edits.
    document.renameSpeaker("A", "Ana");
    document.transcript.words[0].end = 0.7;
    document.transcript.words[1].speaker = "A";
    EXPECT_EQ(SummarySource::fingerprint(document), before);
    document.transcript.words[1].text = "here";
    EXPECT_NE(SummarySource::fingerprint(document), before);
}

TEST(SummarySource, TurnsCarryDisplayNamesAndRedactedTurnsCarryCodes) {
    // The first three words run from 0 to 3 and the fourth starts at 10. Speaker A's words
    // therefore fall into two turns, and B's word makes the third.
    ReviewDocument document(transcriptOf({word(0, 1, "I", "A"), word(1, 2, "am", "A"), word(2, 3, "Maria", "A"),
                                          word(10, 11, "Hello", "A"), word(11, 12, "Maria.", "B")}));
    document.renameSpeaker("A", "Ana");
    const auto turns = SummarySource::turns(document);
    ASSERT_EQ(turns.size(), 3u); // a pause of 7 s cuts Ana's words; the speaker change cuts again
    EXPECT_EQ(turns[0].index, 0);
    EXPECT_EQ(turns[0].speaker, "Ana");
    EXPECT_EQ(turns[0].text(), "I am Maria");
    EXPECT_EQ(turns[1].start(), 10);
    // B was never renamed, so the turn shows the default form of the label.
    EXPECT_EQ(turns[2].speaker, "Speaker B");

    // The mark is set after the plain turns were checked and affects only the redacted ones.
    document.markForRemoval("Maria", IdentifierKind::person);
    const auto redacted = SummarySource::redactedTurns(document);
    // Redaction changes the words but not the division into turns, and the speaker's display name
    // stays as it was.
    ASSERT_EQ(redacted.size(), 3u);
    EXPECT_EQ(redacted[0].speaker, "Ana");
    EXPECT_EQ(redacted[0].text().find("Maria"), std::string::npos) << redacted[0].text();
    EXPECT_NE(redacted[0].text().find("[PERSON 1]"), std::string::npos) << redacted[0].text();
    EXPECT_EQ(SummarySource::turns(ReviewDocument(Transcript{})), std::vector<SummaryTurn>{});
}

TEST(SummaryChunker, LinesLabelsSectionsAndTokens) {
    // Each case lists the expected lines beside the turn each came from. That number is the turn's
    // own index, not its place in the list: in the last case the text comes from turn 3, the
    // second entry.
    const struct {
        const char* why;
        std::vector<SummaryTurn> turns;
        std::size_t maxLineChars;
        std::vector<std::string> texts;
        std::vector<std::int64_t> lineTurns;
    } cases[] = {
        {"aaaa bbbb reach 10, cc would make 13", {turnOf(0, {"aaaa", "bbbb", "cc"})}, 10, {"aaaa bbbb", "cc"}, {0, 0}},
        {"a word longer than the limit stands alone", {turnOf(0, {"abcdefghijklmn"})}, 10, {"abcdefghijklmn"}, {0}},
        {"a line never joins two turns", {turnOf(0, {"a"}, 0, "A"), turnOf(1, {"b"}, 1, "A")}, 100, {"a", "b"}, {0, 1}},
        {"a turn without words gives no line; characters, not bytes, count",
         {turnOf(0, {}), turnOf(3, {"\u00e9\u00e9\u00e9\u00e9", "e\u0301e\u0301e\u0301e\u0301"})}, 10,
         {"\u00e9\u00e9\u00e9\u00e9 e\u0301e\u0301e\u0301e\u0301"}, {3}},
    };
    for (const auto& c : cases) {
        // The last case holds two words of four visible characters each. With the space they take
        // 21 bytes, or 13 code points because the second word uses combining accents, yet they fit
        // a limit of 10. A letter and its accent thus count as one character.
        const auto lines = SummaryChunker::lines(c.turns, c.maxLineChars);
        std::vector<std::string> texts;
        std::vector<std::int64_t> turns;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Ids count from zero through the whole list and do not restart with each turn.
            EXPECT_EQ(lines[i].id, static_cast<std::int64_t>(i)) << c.why;
            texts.push_back(lines[i].text);
            turns.push_back(lines[i].turn);
        }
        EXPECT_EQ(texts, c.texts) << c.why;
        EXPECT_EQ(turns, c.lineTurns) << c.why;
    }

    // 3909 seconds are one hour, 5 minutes and 9 seconds. The hour appears only when there is one,
    // as the next label shows.
    EXPECT_EQ(SummaryChunker::label(SummaryLine{12, 4, std::nullopt, 3909, "and then we left"}),
              "[L12 1:05:09] and then we left\n");
    EXPECT_EQ(SummaryChunker::label(SummaryLine{0, 0, "Speaker A", 0, "hi"}), "[L0 0:00] Speaker A: hi\n");
    // Seconds are cut off, not rounded, so 61.9 gives 1:01. An empty speaker name still writes the
    // colon, unlike a missing one.
    EXPECT_EQ(SummaryChunker::label(SummaryLine{1, 0, "", 61.9, "hi"}), "[L1 1:01] : hi\n");

    // Labels of 12, 12, 40 and 12 characters with a budget of 30: the long one stands alone.
    const std::vector<SummaryLine> lines = {{0, 0, std::nullopt, 0, "aa"},
                                            {1, 0, std::nullopt, 0, "bb"},
                                            {2, 0, std::nullopt, 0, std::string(30, 'c')},
                                            {3, 0, std::nullopt, 0, "dd"}};
    // Two labels make 24, and the third would bring the section to 64, so a new one starts. The 40
    // exceeds the budget by itself but is neither split nor dropped, and the last line cannot join
    // it.
    const auto sections = SummaryChunker::sections(lines, 30);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].size(), 2u);
    EXPECT_EQ(sections[1], std::vector<SummaryLine>{lines[2]});
    EXPECT_EQ(sections[2], std::vector<SummaryLine>{lines[3]});
    EXPECT_TRUE(SummaryChunker::sections({}, 30).empty());

    // The estimate matches a third of the characters rounded up: 3 give 1 token, 4 give 2, and no
    // characters give none.
    for (const auto& [characters, tokens] : {std::pair{0, 0}, {1, 1}, {3, 1}, {4, 2}})
        EXPECT_EQ(SummaryChunker::estimatedTokens(characters), tokens);
}

TEST(QuoteCheck, FindsQuotesWordForWordInsideOneTurn) {
    // The phrase "same words here" occurs twice in turn 2 and once in turn 5, which tests the
    // choice between matches. Turn 5 is the fourth entry, so index and position differ.
    const std::vector<SummaryTurn> turns = {
        turnOf(0, {"Well,", "I", "don\u2019t", "know.", "Really."}, 0, "Ana"),
        turnOf(1, {"It\u2019s", "a", "well-known", "fact", "\u2014", "caf\u00e9", "au", "lait"}, 10, "Ben"),
        turnOf(2, {"same", "words", "here", "and", "same", "words", "here"}, 20),
        turnOf(5, {"same", "words", "here"}, 50),
    };
    // Matching ignores case, apostrophes and punctuation, but the result shows whole transcript
    // words, so "know" comes back as "know." and the lone dash stays in the text. "well known"
    // matches the single word "well-known", starting at 12. A preferred turn wins if it holds the
    // quote; turn 9 does not exist, so the earliest match is used.
    const struct {
        const char* quote;
        std::optional<std::int64_t> preferring;
        std::optional<QuoteMatch> expected;
    } cases[] = {
        {"I don't know", std::nullopt, QuoteMatch{0, 1, "Ana", "I don\u2019t know."}},
        {"i DON`T know", std::nullopt, QuoteMatch{0, 1, "Ana", "I don\u2019t know."}},
        {"well known fact", std::nullopt, QuoteMatch{1, 12, "Ben", "well-known fact"}},
        {"fact, Cafe\u0301 au", std::nullopt, QuoteMatch{1, 13, "Ben", "fact \u2014 caf\u00e9 au"}},
        {"I don't", std::nullopt, std::nullopt},                 // two words never match
        {"know really it's", std::nullopt, std::nullopt},        // across a turn boundary
        {"I do not know", std::nullopt, std::nullopt},           // one word changed
        {"same words here", std::nullopt, QuoteMatch{2, 20, std::nullopt, "same words here"}},
        {"same words here", 5, QuoteMatch{5, 50, std::nullopt, "same words here"}},
        {"same words here", 9, QuoteMatch{2, 20, std::nullopt, "same words here"}},
    };
    // One cache is kept across all the cases, which is fair because the turns stay the same. Each
    // lookup must give the same result with the cache as without it.
    QuoteCheck::TokenCache shared;
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteCheck::locate(c.quote, turns, c.preferring), c.expected) << c.quote;
        EXPECT_EQ(QuoteCheck::locate(c.quote, turns, c.preferring, shared), c.expected) << c.quote;
    }
    // Apostrophes vanish inside a word, while a hyphen or decimal point splits it, so 3.5 becomes
    // two tokens. The modifier letter U+02BC is kept as a letter.
    EXPECT_EQ(QuoteCheck::tokens("Don\u2019t STOP, caf\u00e9 \u02BCtwas 3.5"),
              (std::vector<std::string>{"dont", "stop", "caf\u00e9", "\u02BCtwas", "3", "5"}));
}

TEST(SummaryError, SentencesAndEquality) {
    EXPECT_STREQ(SummaryError::failed("the combined notes were too long for the model").what(),
                 "The summary could not be made: the combined notes were too long for the model");
    // An empty detail is accepted and leaves the opening with its colon and space.
    EXPECT_STREQ(SummaryError::failed("").what(), "The summary could not be made: ");
    EXPECT_STREQ(SummaryError::noText().what(), "There is no text to summarize.");
    EXPECT_STREQ(SummaryError::nothingProduced().what(), "The model did not produce a usable summary. Try again.");
    // Equality covers the detail as well as the kind. The tables of expected errors in the local
    // model tests depend on this.
    EXPECT_EQ(SummaryError::failed("a"), SummaryError::failed("a"));
    EXPECT_FALSE(SummaryError::failed("a") == SummaryError::failed("b"));
    EXPECT_FALSE(SummaryError::declined() == SummaryError::contextTooLong());

    // An available model has no message at all, so callers must check the optional before showing
    // it.
    EXPECT_FALSE(SummaryAvailability::available().message());
    EXPECT_EQ(SummaryAvailability::unavailable(SummaryUnavailableReason::modelNotReady).message(),
              "The local language model is still being prepared. Try again later.");
    // Two unavailable states are equal only if their reasons are.
    EXPECT_NE(SummaryAvailability::unavailable(SummaryUnavailableReason::other),
              SummaryAvailability::unavailable(SummaryUnavailableReason::deviceNotEligible));
    EXPECT_EQ(SummaryAvailability::available(), SummaryAvailability::available());
    EXPECT_FALSE(SummaryAvailability::unavailable(SummaryUnavailableReason::other).isAvailable());
}

} // namespace summary_source_tests
} // namespace vellacord
