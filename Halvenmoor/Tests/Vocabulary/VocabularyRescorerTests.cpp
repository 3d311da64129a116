// Rescoring decisions on synthetic CTC log-probabilities: every frame is silence (the blank at 0,
// every other column at −20) unless a letter of the letter tokenizer is spoken there (that
// column at 0, the blank at −20). Frames last 0.1 s.

#include "Halvenmoor/Tests/Vocabulary/CtcModelFixtures.hpp"
#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace {

using halvenmoor::CtcKeywordSpotter;
using halvenmoor::CtcLogProbRows;
using halvenmoor::CtcModels;
using halvenmoor::CustomVocabularyContext;
using halvenmoor::CustomVocabularyTerm;
using halvenmoor::TokenTiming;
using halvenmoor::VocabularyRescorer;
using halvenmoor::testing::letterIds;
using halvenmoor::testing::spokenWords;
using Config = VocabularyRescorer::Config;
using Origin = VocabularyRescorer::CandidateOrigin;
using Outcome = VocabularyRescorer::LegacyApplicationOutcome;
using Range = VocabularyRescorer::IndexRange;

// Blank sits after the letters, which take ids 1 for a to 26 for z, so a row needs `letterBlank +
// 1` = 30 columns. The spotter in `rescorerFor` gets the same value; if the two differed, silence
// in the rows would no longer read as blank.
constexpr std::int64_t letterBlank = 29;

// Starts from −20 in all columns and then raises the blank to 0, so a path that stays on blank
// costs nothing and each unspoken letter a path is forced through costs 20.
CtcLogProbRows silentRows(std::size_t frames) {
    CtcLogProbRows rows(frames, std::vector<float>(letterBlank + 1, -20.0f));
    for (auto& row : rows) row[letterBlank] = 0;
    return rows;
}

/// Speaks the ids one a frame from `frame` on.
void speakIds(CtcLogProbRows& rows, std::size_t frame, const std::vector<std::int64_t>& ids) {
    // Both columns have to change: with the blank left at 0, skipping the letter would cost
    // nothing either. The ids land on adjacent frames, so a word with a doubled letter would need
    // a blank frame between the two, because CTC merges equal neighbours. The caller also keeps
    // `frame + ids.size()` within the rows, as nothing here checks it.
    for (const auto id : ids) {
        rows[frame][letterBlank] = -20;
        rows[frame][static_cast<std::size_t>(id)] = 0;
        ++frame;
    }
}

// Writes the tokenizer file once per process and hands out the same folder afterwards. Both
// objects are function statics: `folder` is initialised before `written`, whose lambda uses it,
// and it outlives the tests, so the returned reference stays valid.
const std::filesystem::path& tokenizerFolder() {
    static const testsupport::TemporaryDirectory folder;
    static const bool written = [] {
        halvenmoor::testing::writeTextFile(folder.path() / "tokenizer.json",
                                           halvenmoor::testing::letterTokenizerJson().dump());
        return true;
    }();
    (void)written;
    // Reading `written` above merely silences the unused-variable warning; the write happened when
    // the static was initialised.
    return folder.path();
}

// The cast to `unsigned char` is needed because `std::tolower` is undefined for negative values,
// which bytes above 127 become where `char` is signed.
std::string lowerAscii(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Builds a term whose display text keeps its capitals while its token ids come from the
// lower-cased text. `term("Jayson")` therefore matches audio made with `letterIds("jayson")`.
CustomVocabularyTerm term(const std::string& text, std::optional<std::vector<std::string>> aliases = std::nullopt,
                          std::optional<float> minSimilarity = std::nullopt) {
    return CustomVocabularyTerm(text, std::nullopt, std::move(aliases), std::nullopt, letterIds(lowerAscii(text)),
                                minSimilarity);
}

// The pivot of 1 turns off the taper for short terms, and both rescue similarity floors are 0, so
// even a rescue with similarity 0 gets through. Tests that need a stricter floor build their own
// `Config`.
Config testConfig(bool rescue = true) { return Config(true, 3, 1, 2.0f, 0.0f, 0.0f, rescue); }

// The spotter gets empty models because the tests pass the log-probabilities in themselves. With a
// tokenizer the rescorer comes from `create`, which is given the folder to load from; without one
// the constructor is called directly with a null tokenizer, which is how the "No tokenizer
// available" result is reached.
VocabularyRescorer rescorerFor(std::vector<CustomVocabularyTerm> terms, Config config = testConfig(),
                               bool withTokenizer = true) {
    CustomVocabularyContext vocabulary;
    vocabulary.terms = std::move(terms);
    CtcKeywordSpotter spotter(CtcModels{}, letterBlank);
    if (!withTokenizer) return VocabularyRescorer(std::move(spotter), std::move(vocabulary), nullptr, config);
    return VocabularyRescorer::create(std::move(spotter), std::move(vocabulary), config, tokenizerFolder());
}


// Gives word i the time from i to i + 0.8 s, so at 0.1 s a frame a word starts every ten frames.
// Five words end at 4.8 s, well inside the 80 frames the search tests use.
std::vector<TokenTiming> evenlySpoken(const std::vector<std::string>& words) {
    std::vector<std::tuple<std::string, double, double>> timed;
    for (std::size_t index = 0; index < words.size(); ++index)
        timed.emplace_back(words[index], static_cast<double>(index), static_cast<double>(index) + 0.8);
    return spokenWords(timed);
}

// Puts a space before a word only once there is text, so the result has no leading space and its
// words line up with the list they came from.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The marker and six letters of "orchid" fill frames 10 to 16, that is 1.0 to 1.7 s, while "Orkid"
// is timed 1.0 to 1.6 s. The term's last letter thus falls just after the word, and the comparison
// has to look a little beyond the word's own times to find it.
TEST(VocabularyRescorer, MisheardWordIsReplacedWhenTheTermExplainsTheAudioBetter) {
    auto rows = silentRows(40);
    speakIds(rows, 10, letterIds("orchid"));
    const auto rescorer = rescorerFor({term("orchid")});
    const std::string transcript = "I saw an Orkid today.";
    const auto tokens = spokenWords({{"I", 0.0, 0.2}, {"saw", 0.3, 0.5}, {"an", 0.6, 0.8}, {"Orkid", 1.0, 1.6},
                                     {"today.", 2.0, 2.5}});

    // The numbers after the rows are the frame length, the boost before it is adapted to the
    // term's length, the time margin round a span and the minimum similarity.
    const auto output = rescorer.ctcTokenRescore(transcript, tokens, rows, 0.1, 4.5f, 0.5, 0.5f);
    EXPECT_EQ(output.text, "I saw an Orchid today.");
    EXPECT_TRUE(output.wasModified);
    // Stays empty even though a term was put into the text; the change is reported through
    // `replacements`.
    EXPECT_TRUE(output.detectedTerms.empty());
    // Asserted rather than expected, because the next line indexes the vector and would read past
    // its end if it were empty.
    ASSERT_EQ(output.replacements.size(), 1u);
    const auto& replacement = output.replacements[0];
    EXPECT_EQ(replacement.originalWord, "Orkid");
    // The capital comes from "Orkid"; the reason below still quotes the term as it was configured,
    // in lower case.
    EXPECT_EQ(replacement.replacementWord, "Orchid");
    EXPECT_TRUE(replacement.shouldReplace);
    // `rfind` with position 0 can match only at the start, so this is a prefix test. The score
    // digits between the two checked pieces are left open.
    EXPECT_EQ(replacement.reason.rfind("CTC-vs-CTC: 'orchid'=", 0), 0u) << replacement.reason;
    EXPECT_NE(replacement.reason.find(" > 'Orkid'="), std::string::npos) << replacement.reason;
    ASSERT_TRUE(replacement.replacementScore);
    EXPECT_GT(*replacement.replacementScore, replacement.originalScore);

    // The evidence run makes the same decisions and says why: the search's candidate was applied,
    // the spotter's rescue of the same word lost the overlap.
    const auto evidence = rescorer.ctcTokenEvaluateCandidates(transcript, tokens, rows, 0.1, 4.5f, 0.5, 0.5f);
    EXPECT_EQ(evidence.baseText, transcript);
    EXPECT_EQ(evidence.baseWords, (std::vector<std::string>{"I", "saw", "an", "Orkid", "today."}));
    ASSERT_EQ(evidence.candidates.size(), 2u);
    const auto& applied = evidence.candidates[0];
    EXPECT_EQ(applied.candidateID, 0);
    EXPECT_EQ(applied.origin, Origin::termCentricSingleWord);
    EXPECT_EQ(applied.basePhrase, "Orkid");
    EXPECT_EQ(applied.canonicalTerm, "orchid");
    EXPECT_EQ(applied.matchedAlias, std::nullopt);
    // Turning "orkid" into "orchid" takes two edits (k becomes c, h is added) over the longer
    // length of six: 1 − 2/6 = 0.667.
    EXPECT_NEAR(applied.similarity, 2.0f / 3.0f, 1e-6);
    EXPECT_EQ(applied.wordRange, (Range{3, 4}));
    // Equal to the word range because `spokenWords` is given one entry per word here; a word made
    // of several pieces would have a wider token range.
    EXPECT_EQ(applied.tokenRange, (Range{3, 4}));
    EXPECT_EQ(applied.baseTextUTF8Range, (Range{9, 14}));
    EXPECT_EQ(applied.startTime, 1.0);
    EXPECT_EQ(applied.endTime, 1.6);
    EXPECT_TRUE(applied.comparisonPassed);
    EXPECT_EQ(applied.legacyOutcome, Outcome::applied);
    EXPECT_EQ(applied.reason, replacement.reason);
    EXPECT_TRUE(applied.rawVocabularyCTCScore && applied.rawOriginalCTCScore && applied.effectiveBoost);
    // Seven tokens: 4.5 × (1 + 0.3 × log2(7/3)).
    EXPECT_NEAR(*applied.effectiveBoost, 4.5f * (1.0f + 0.3f * std::log2(7.0f / 3.0f)), 1e-5);
    const auto& superseded = evidence.candidates[1];
    EXPECT_EQ(superseded.candidateID, 1);
    EXPECT_EQ(superseded.origin, Origin::spotterRescue);
    EXPECT_EQ(superseded.basePhrase, "Orkid");
    // Passing the comparison and being applied are separate facts: this candidate beat the
    // original words acoustically and still lost its place to the first one.
    EXPECT_TRUE(superseded.comparisonPassed);
    EXPECT_EQ(superseded.legacyOutcome, Outcome::supersededByOverlap);
}

// The term is one word and the span two, so the search has to compare the run with its space
// removed. The frames spoken, 10 to 16, cover both "jay" and "son".
TEST(VocabularyRescorer, WordsHeardApartAreJoinedIntoOneTerm) {
    auto rows = silentRows(40);
    speakIds(rows, 10, letterIds("jayson"));
    const auto rescorer = rescorerFor({term("Jayson")});
    const auto tokens = spokenWords({{"ask", 0.0, 0.4}, {"jay", 1.0, 1.3}, {"son", 1.35, 1.7}, {"now", 2.0, 2.4}});
    const auto output = rescorer.ctcTokenRescore("ask jay son now", tokens, rows, 0.1, 4.5f, 0.5, 0.5f);
    EXPECT_EQ(output.text, "ask Jayson now");
    ASSERT_EQ(output.replacements.size(), 1u);
    EXPECT_EQ(output.replacements[0].originalWord, "jay son");
    EXPECT_EQ(output.replacements[0].reason.rfind("CTC-vs-CTC (multi-word): 'Jayson'=", 0), 0u);

    const auto evidence = rescorer.ctcTokenEvaluateCandidates("ask jay son now", tokens, rows, 0.1, 4.5f, 0.5, 0.5f);
    ASSERT_EQ(evidence.candidates.size(), 2u);
    // The origin follows the term, not the span: a one-word term found across two words is still a
    // single-word candidate.
    EXPECT_EQ(evidence.candidates[0].origin, Origin::termCentricSingleWord);
    // Joined without the space, "jayson" equals the lower-cased term, hence exactly 1.
    EXPECT_EQ(evidence.candidates[0].similarity, 1.0f);
    EXPECT_EQ(evidence.candidates[0].wordRange, (Range{1, 3}));
    // "ask " takes 4 bytes and "jay son" 7, so the range includes the space between the two words.
    EXPECT_EQ(evidence.candidates[0].baseTextUTF8Range, (Range{4, 11}));
    EXPECT_EQ(evidence.candidates[0].legacyOutcome, Outcome::applied);
    EXPECT_EQ(evidence.candidates[1].origin, Origin::spotterRescue);
    // The rescue compares the phrase with its space: "jay son" is one edit from "jayson" over
    // seven characters, 6/7 = 0.857. That is lower than the search's 1, which is why the search's
    // candidate wins the overlap.
    EXPECT_NEAR(evidence.candidates[1].similarity, 6.0f / 7.0f, 1e-6);
    EXPECT_EQ(evidence.candidates[1].legacyOutcome, Outcome::supersededByOverlap);
}

// The two paths treat the text differently. With no tokens or no frames the input comes back byte
// for byte, odd spacing included; otherwise the text is put together again from the timed words.
TEST(VocabularyRescorer, TextIsRebuiltFromTheWordsOnceThereIsSomethingToSearch) {
    const auto rescorer = rescorerFor({term("orchid")});
    const auto tokens = spokenWords({{"Hello,", 0.0, 0.4}, {"", 0.4, 0.5}, {"world", 0.5, 0.9}});
    const std::string transcript = "  Hello,   world ";
    // Nothing to search: the transcript exactly as passed in.
    for (const auto& output : {rescorer.ctcTokenRescore(transcript, {}, silentRows(10), 0.1, 4.5f, 0.5, 0.5f),
                               rescorer.ctcTokenRescore(transcript, tokens, {}, 0.1, 4.5f, 0.5, 0.5f)}) {
        EXPECT_EQ(output.text, transcript);
        EXPECT_FALSE(output.wasModified);
        EXPECT_TRUE(output.replacements.empty());
    }
    EXPECT_TRUE(rescorer.ctcTokenEvaluateCandidates(transcript, {}, silentRows(10), 0.1, 4.5f, 0.5, 0.5f)
                    .candidates.empty());
    // Something to search but nothing replaced: the words joined with single spaces.
    const auto output = rescorer.ctcTokenRescore(transcript, tokens, silentRows(10), 0.1, 4.5f, 0.5, 0.5f);
    // The empty word leaves no extra space behind, and the outer and repeated spaces of the
    // transcript are gone.
    EXPECT_EQ(output.text, "Hello, world");
    // The flag tells whether a replacement was made, not whether the text is identical to the
    // transcript, which differs here in its spacing.
    EXPECT_FALSE(output.wasModified);
}

// Calls the comparison directly with hand-made spans, so that ties, missing scores and the choice
// of encoding can be reached without the search. "orkid" fills frames 10 to 15 and the marker-less
// "orchid" frames 31 to 36.
TEST(VocabularyRescorer, CandidateDecisions) {
    auto rows = silentRows(40);
    speakIds(rows, 10, letterIds("orkid"));
    speakIds(rows, 31, {15, 18, 3, 8, 9, 4});  // "orchid" without the word-boundary marker
    const auto rescorer = rescorerFor({term("orchid")});
    const auto candidateFor = [](std::string phrase, std::string vocabTerm, std::vector<std::int64_t> tokens,
                                 double start, double end) {
        // Sets the fields the comparison needs and a one-word span at index 0. The evidence checks
        // at the end overwrite `spanIndices`, as they depend on it.
        VocabularyRescorer::CTCMatchCandidate candidate;
        candidate.originalPhrase = std::move(phrase);
        candidate.vocabTerm = std::move(vocabTerm);
        candidate.vocabTokens = std::move(tokens);
        candidate.spanLength = 1;
        candidate.spanIndices = {0};
        candidate.spanStartTime = start;
        candidate.spanEndTime = end;
        return candidate;
    };

    // Equal boosted and original scores keep the words; the unbounded encoding scores worse
    // here, so the stored ids stay.
    const auto equal = rescorer.ctcCompareCandidate(candidateFor("orkid", "ORKID", letterIds("orkid"), 1.0, 1.6),
                                                    rows, 0.1, 0.0f, 0.5);
    // With a boost of 0 both sides score 0.00, and a tie is not enough: the term has to score
    // strictly higher.
    EXPECT_FALSE(equal.shouldReplace);
    EXPECT_TRUE(equal.comparisonWasPerformed);
    EXPECT_EQ(equal.reason, "CTC-vs-CTC: 'ORKID'=0.00 <= 'orkid'=0.00");

    // Both sides impossible (the window lies past the frames): the words stay, and the reason
    // shows the non-finite scores.
    const auto impossible = rescorer.ctcCompareCandidate(candidateFor("orkid", "orchid", letterIds("orchid"), 10.0, 10.5),
                                                         rows, 0.1, 4.5f, 0.5);
    EXPECT_FALSE(impossible.shouldReplace);
    EXPECT_EQ(impossible.reason, "CTC-vs-CTC: 'orchid'=-inf <= 'orkid'=-inf");
    // Non-finite scores are left out of the raw fields instead of being stored as −inf, so a
    // reader of the evidence has to expect them to be absent. The boost is still reported, since
    // it depends on the token count and not on the audio.
    EXPECT_EQ(impossible.rawVocabularyCTCScore, std::nullopt);
    EXPECT_EQ(impossible.rawOriginalCTCScore, std::nullopt);
    EXPECT_NEAR(impossible.effectiveBoost.value_or(0), 4.5f * (1.0f + 0.3f * std::log2(7.0f / 3.0f)), 1e-5);

    // A window too short for the span's own tokens: a finite term wins.
    auto tooShort = candidateFor("orkid then", "orkid", letterIds("orkid"), 1.0, 1.6);
    // Margin 0 keeps the window to the six frames from 1.0 to 1.6 s. "orkid" with its marker needs
    // exactly six, while "orkid then" needs more and has no path at all. Boost 0 shows that the
    // term wins without help.
    const auto won = rescorer.ctcCompareCandidate(tooShort, rows, 0.1, 0.0f, 0.0);
    EXPECT_TRUE(won.shouldReplace);
    EXPECT_EQ(won.rawOriginalCTCScore, std::nullopt);
    // The comparison keeps −inf as the working score, so a finite term score is greater by
    // ordinary arithmetic, even though the raw field is empty.
    EXPECT_EQ(won.originalScore, -INFINITY);

    // The unbounded encoding replaces stored ids that score worse, and the boost counts its six
    // tokens: 1 + 0.3 × log2(2).
    const auto unbounded = rescorer.ctcCompareCandidate(candidateFor("Orkid", "orchid", {5, 5, 5, 5, 5, 5, 5}, 3.1, 3.7),
                                                        rows, 0.1, 1.0f, 0.5);
    // The marker-less ids match the spoken frames exactly and cost nothing, whereas the stored run
    // of fives matches nothing that was said.
    EXPECT_EQ(unbounded.rawVocabularyCTCScore, 0.0f);
    // Had the seven stored ids been counted, the boost would be about 1.37; the count has to come
    // from the encoding that won.
    EXPECT_FLOAT_EQ(*unbounded.effectiveBoost, 1.3f);
    EXPECT_EQ(unbounded.replacement, "Orchid");
    EXPECT_TRUE(unbounded.shouldReplace);

    // Capitalisation follows the span's first word only; a capitalised term is never changed.
    for (const auto& [phrase, vocabTerm, replacement] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"the Orkid", "orchid", "orchid"}, {"Orkid", "orchid", "Orchid"}, {"orkid", "Orchid", "Orchid"}})
        EXPECT_EQ(rescorer.ctcCompareCandidate(candidateFor(phrase, vocabTerm, letterIds("orchid"), 1.0, 1.6), rows,
                                               0.1, 4.5f, 0.5)
                      .replacement,
                  replacement)
            << phrase;

    // Without a tokenizer nothing is compared.
    const auto noTokenizer = rescorerFor({term("orchid")}, testConfig(), false);
    const auto unavailable = noTokenizer.ctcCompareCandidate(candidateFor("Orkid", "orchid", letterIds("orchid"), 1.0, 1.6),
                                                             rows, 0.1, 4.5f, 0.5);
    EXPECT_FALSE(unavailable.shouldReplace);
    // Tells this apart from a comparison that was made and lost, which also has `shouldReplace`
    // false.
    EXPECT_FALSE(unavailable.comparisonWasPerformed);
    EXPECT_EQ(unavailable.reason, "No tokenizer available");
    EXPECT_EQ(unavailable.originalScore, -INFINITY);
    // The term comes back as configured: this early result does not take over the capital of
    // "Orkid".
    EXPECT_EQ(unavailable.replacement, "orchid");

    // The evidence of each decision.
    VocabularyRescorer::EvidenceCollector collector;
    // Without a base text, or without a collector, nothing is stored and no id is used up; the
    // first stored entry below still gets id 0.
    EXPECT_EQ(VocabularyRescorer::recordEvidence(tooShort, won, &collector), std::nullopt) << "no base text";
    EXPECT_EQ(VocabularyRescorer::recordEvidence(tooShort, won, nullptr), std::nullopt);
    // The byte ranges are listed per word of the base text, so a span's indices select them
    // directly: words 0 and 1 give 0 to 10, the space included.
    collector.baseText = "orkid then";
    collector.wordUTF8Ranges = {Range{0, 5}, Range{6, 10}};
    tooShort.spanIndices = {0, 1};
    EXPECT_EQ(VocabularyRescorer::recordEvidence(tooShort, won, &collector), 0);
    auto impossibleCandidate = candidateFor("orkid", "orchid", letterIds("orchid"), 10.0, 10.5);
    // Words 0 and 2 are not neighbours, and index 2 lies beyond the two known words. The entry is
    // still recorded, with an empty word range and no text range.
    impossibleCandidate.spanIndices = {0, 2};
    EXPECT_EQ(VocabularyRescorer::recordEvidence(impossibleCandidate, impossible, &collector), 1);
    EXPECT_EQ(VocabularyRescorer::recordEvidence(impossibleCandidate, unavailable, &collector), 2);
    const auto& entries = collector.candidates;
    EXPECT_EQ(entries[0].wordRange, (Range{0, 2}));
    EXPECT_EQ(entries[0].baseTextUTF8Range, (Range{0, 10}));
    EXPECT_EQ(entries[0].legacyOutcome, Outcome::applied);
    // The comparison's own reason is replaced when a raw score is missing, so that no −inf reaches
    // the evidence text.
    EXPECT_EQ(entries[0].reason, "CTC comparison passed: one or more finite diagnostic scores were unavailable");
    EXPECT_EQ(entries[1].wordRange, (Range{0, 0}));
    EXPECT_EQ(entries[1].baseTextUTF8Range, std::nullopt);
    EXPECT_EQ(entries[1].legacyOutcome, Outcome::rejectedByComparison);
    EXPECT_EQ(entries[1].reason, "CTC comparison rejected: one or more finite diagnostic scores were unavailable");
    // The same candidate as the entry before, so the outcome here follows from the result alone:
    // no comparison was made, which is not a rejection.
    EXPECT_EQ(entries[2].legacyOutcome, Outcome::unavailableEvidence);
    EXPECT_EQ(entries[2].reason, "No tokenizer available");
}

TEST(VocabularyRescorer, TokenRangesOfSpans) {
    using Word = VocabularyRescorer::WordTiming;
    // Token 3 belongs to no word, which leaves a gap between "b" and "c", and "d" has no range of
    // its own. A span gets a range only if its words follow one another and their tokens adjoin:
    // {0, 1} joins 0–2 and 2–3 into 0–3, but {1, 2} would have to cover token 3.
    const std::vector<Word> words = {{"a", 0, 1, Range{0, 2}}, {"b", 1, 2, Range{2, 3}}, {"c", 2, 3, Range{4, 5}},
                                     {"d", 3, 4, std::nullopt}};
    using Indices = std::vector<std::int64_t>;
    for (const auto& [indices, range] : std::vector<std::pair<Indices, std::optional<Range>>>{
             {{0, 1}, Range{0, 3}},
             {{2}, Range{4, 5}},
             {{1, 2}, std::nullopt},
             {{0, 2}, std::nullopt},
             {{}, std::nullopt},
             {{4}, std::nullopt},
             {{3}, std::nullopt},
             {{2, 3}, std::nullopt}})
        EXPECT_EQ(VocabularyRescorer::tokenRange(indices, words), range) << indices.size();
}

// The part of an evidence entry the search tests compare. Equality is exact in all five fields,
// the float included, which works because `proposed` rounds the similarity to the same value as
// the literal. The default origin lets single-word expectations leave it out.
struct ProposedCandidate {
    std::string phrase;
    std::string term;
    std::optional<std::string> alias;
    float similarity;
    Origin origin = Origin::termCentricSingleWord;
    bool operator==(const ProposedCandidate&) const = default;
};

// Lets the test framework print a readable candidate when two lists differ. It has to live in the
// type's namespace to be found.
std::ostream& operator<<(std::ostream& stream, const ProposedCandidate& candidate) {
    return stream << "'" << candidate.phrase << "' for '" << candidate.term << "' ("
                  << candidate.alias.value_or("-") << ", " << candidate.similarity << ", "
                  << halvenmoor::rawValue(candidate.origin) << ")";
}

/// The candidates a search proposes for the words (similarities rounded to 3 places).
std::vector<ProposedCandidate> proposed(const VocabularyRescorer& rescorer, const std::vector<std::string>& words,
                                        const CtcLogProbRows& rows, float minSimilarity = 0.5f) {
    // Reads the evidence instead of the rescored text, because the evidence also holds candidates
    // whose comparison failed. That makes the search visible on silent audio.
    std::vector<ProposedCandidate> result;
    const auto evidence = rescorer.ctcTokenEvaluateCandidates(joined(words), evenlySpoken(words), rows, 0.1, 4.5f, 0.5,
                                                              minSimilarity);
    for (const auto& entry : evidence.candidates)
        result.push_back({entry.basePhrase, entry.canonicalTerm, entry.matchedAlias,
                          std::round(entry.similarity * 1000.0f) / 1000.0f, entry.origin});
    return result;
}

TEST(VocabularyRescorer, TermCentricSearchGuards) {
    // Silence is enough, as these cases check what is proposed and not what wins.
    const auto rows = silentRows(80);
    const auto searchOnly = [&](std::vector<CustomVocabularyTerm> terms, const std::vector<std::string>& words) {
        // The rescue is switched off so that the lists hold candidates of the search alone.
        return proposed(rescorerFor(std::move(terms), testConfig(false)), words, rows);
    };
    using List = std::vector<ProposedCandidate>;
    // An alias matches with similarity 1; the canonical text itself is never a candidate.
    EXPECT_EQ(searchOnly({term("Orchid", std::vector<std::string>{"orkid"})}, {"the", "orkid", "and", "Orchid!"}),
              (List{{"orkid", "Orchid", "orkid", 1.0f}}));
    // Another term's form is no candidate for this one.
    EXPECT_EQ(searchOnly({term("Marlow"), term("Marlowe")}, {"marlow"}), List{});
    // Stopwords stay, however similar.
    EXPECT_EQ(searchOnly({term("theo")}, {"the"}), List{});
    // A run with a span stopword needs 0.85.
    EXPECT_EQ(searchOnly({term("often")}, {"ok", "tin"}), (List{{"ok tin", "often", std::nullopt, 0.6f}}));
    // "oftin" is one letter from "often", 4/5 = 0.8: enough for the general 0.5 but not for a run
    // containing "of". The same distance rule gives "oktin" 0.6, which passes because "ok" is no
    // span stopword.
    EXPECT_EQ(searchOnly({term("often")}, {"of", "tin"}), List{});
    EXPECT_EQ(searchOnly({term("often")}, {"of", "ten"}), (List{{"of ten", "often", std::nullopt, 1.0f}}));
    // Short words against long terms need 0.8; five letters are exempt.
    EXPECT_EQ(searchOnly({term("orchidea", std::nullopt, 0.3f)}, {"orc"}), List{});
    // "orc" would score 3/8 = 0.375, above the term's own minimum of 0.3, so it is the short-word
    // rule that turned it down. "orchi" scores 5/8 = 0.625, still under 0.8, and passes through
    // the exemption.
    EXPECT_EQ(searchOnly({term("orchidea", std::nullopt, 0.3f)}, {"orchi"}),
              (List{{"orchi", "orchidea", std::nullopt, 0.625f}}));
    // No runs for terms of fewer than four letters; three-word runs for eight letters or more.
    EXPECT_EQ(searchOnly({term("jys")}, {"jy", "s"}), List{});
    // "kubernetes" has ten letters, so three words may be joined; without their spaces they equal
    // the term.
    EXPECT_EQ(searchOnly({term("kubernetes")}, {"kuber", "net", "es"}),
              (List{{"kuber net es", "kubernetes", std::nullopt, 1.0f}}));
    // Multi-word forms in spans of their length and one more; none of five words or more.
    EXPECT_EQ(searchOnly({term("new york")}, {"knew", "york", "city"}),
              (List{{"knew york", "new york", std::nullopt, 0.889f, Origin::termCentricMultiWord},
                     {"knew york city", "new york", std::nullopt, 0.571f, Origin::termCentricMultiWord}}));
    // One missing letter in 23 characters would score about 0.957, so it is the word count that
    // rules this form out, not the similarity.
    EXPECT_EQ(searchOnly({term("one two three four five")}, {"one", "two", "tree", "four", "five"}), List{});
    // Terms without tokens or shorter than the minimum length are not searched.
    CustomVocabularyTerm noTokens("orchid");
    // "orkid" would reach 0.667 against "orchid" and "ox" 0.5 against "or", so both would be found
    // if their terms were searched.
    EXPECT_EQ(searchOnly({noTokens, term("or")}, {"orkid", "ox"}), List{});
}

// Starts with the mapping from a detection's times to words, then follows whole detections through
// the rescue and the conditions that stop it.
TEST(VocabularyRescorer, SpotterRescueFromDetections) {
    using Word = VocabularyRescorer::WordTiming;
    const std::vector<Word> words = {{"w0", 0.0, 0.5, std::nullopt}, {"w1", 0.6, 1.0, std::nullopt},
                                     {"w2", 1.1, 1.5, std::nullopt}, {"w3", 1.6, 2.0, std::nullopt},
                                     {"w4", 2.1, 2.5, std::nullopt}, {"w5", 3.5, 4.0, std::nullopt}};
    using Indices = std::vector<std::int64_t>;
    // A detection takes the words it overlaps. If there are none, the nearest word counts when the
    // two midpoints are within the last argument, 0.5 s. The detection 2.55–2.65 has its middle at
    // 2.6 and w4 at 2.3, so 0.3 s apart; for 2.85–2.95 it is 0.6 s, although the edges are just
    // 0.35 s apart. A detection of no length finds nothing, even inside a word.
    for (const auto& [start, end, indices] : std::vector<std::tuple<double, double, Indices>>{
             {1.2, 1.7, {2, 3}},
             {0.0, 2.5, {0, 1, 2, 3, 4}},
             {2.55, 2.65, {4}},   // 0.3 s from the nearest word
             {2.85, 2.95, {}},    // 0.6 s
             {1.2, 1.2, {}}})
        EXPECT_EQ(VocabularyRescorer::overlappingWordIndices(words, start, end, 0.5), indices) << start << "–" << end;
    EXPECT_TRUE(VocabularyRescorer::overlappingWordIndices({}, 0.0, 1.0, 0.5).empty());

    // "orchid" is heard over "the" (a stopword), twice over "mumble", over "of the" (all
    // stopwords) and over "orchid" itself: only "mumble" is rescued, once, with similarity 0.
    auto rows = silentRows(70);
    // An utterance takes seven frames, so the starts have to lie at least seven apart; 12 and 20
    // give 12–18 and 20–26, both inside "mumble" at 1.0 to 3.0 s.
    for (const std::size_t frame : {1, 12, 20, 35, 45}) speakIds(rows, frame, letterIds("orchid"));
    const auto tokens = spokenWords({{"the", 0.0, 0.5}, {"mumble", 1.0, 3.0}, {"of", 3.5, 3.7}, {"the", 3.8, 4.0},
                                     {"orchid", 4.5, 5.0}});
    const std::string transcript = "the mumble of the orchid";
    const auto rescued = [&](const VocabularyRescorer& rescorer) {
        std::vector<std::string> phrases;
        // Filters by origin because the evidence lists the search's candidates together with the
        // rescues.
        for (const auto& entry :
             rescorer.ctcTokenEvaluateCandidates(transcript, tokens, rows, 0.1, 4.5f, 0.5, 0.5f).candidates)
            if (entry.origin == Origin::spotterRescue) phrases.push_back(entry.basePhrase);
        return phrases;
    };
    const auto rescorer = rescorerFor({term("orchid")});
    EXPECT_EQ(rescued(rescorer), (std::vector<std::string>{"mumble"}));
    const auto evidence = rescorer.ctcTokenEvaluateCandidates(transcript, tokens, rows, 0.1, 4.5f, 0.5, 0.5f);
    // "mumble" and "orchid" share no letter, so six edits over six characters give 0. The audio
    // alone justifies this replacement, and the floor of 0 in `testConfig` lets it in.
    EXPECT_EQ(evidence.candidates.back().similarity, 0.0f);
    EXPECT_EQ(evidence.candidates.back().matchedAlias, std::nullopt);
    EXPECT_TRUE(evidence.candidates.back().comparisonPassed);
    EXPECT_EQ(rescorer.ctcTokenRescore(transcript, tokens, rows, 0.1, 4.5f, 0.5, 0.5f).text,
              "the orchid of the orchid");

    // A stopword beside another word does not stop the rescue.
    auto across = silentRows(30);
    // Frames 2 to 8, about 0.2 to 0.9 s, overlap "the" up to 0.5 s and "mumble" from 0.6 s, so the
    // detection covers both words and the phrase includes the stopword.
    speakIds(across, 2, letterIds("orchid"));
    const auto mixed = rescorer.ctcTokenEvaluateCandidates("the mumble", spokenWords({{"the", 0.0, 0.5}, {"mumble", 0.6, 1.5}}),
                                                           across, 0.1, 4.5f, 0.5, 0.5f);
    ASSERT_EQ(mixed.candidates.size(), 1u);
    EXPECT_EQ(mixed.candidates[0].origin, Origin::spotterRescue);
    EXPECT_EQ(mixed.candidates[0].basePhrase, "the mumble");

    // A floor above the similarity, a switched-off rescue, or eleven terms: no rescue.
    EXPECT_TRUE(rescued(rescorerFor({term("orchid")}, Config(true, 3, 1, 2.0f, 0.1f, 0.0f, true))).empty());
    EXPECT_TRUE(rescued(rescorerFor({term("orchid")}, testConfig(false))).empty());
    std::vector<CustomVocabularyTerm> eleven{term("orchid")};
    // Adds the ten terms "aaaaa" to "jjjjj", bringing the list to eleven. The audio is unchanged,
    // so it is the number of terms that stops the rescue.
    for (char letter = 'a'; letter < 'k'; ++letter) eleven.push_back(term(std::string(5, letter)));
    EXPECT_TRUE(rescued(rescorerFor(eleven)).empty());
}

// Makes an already accepted replacement, so that overlap handling can be tested without audio. The
// similarity is set in the candidate and in the pending entry alike, to keep the two consistent.
VocabularyRescorer::PendingReplacement pendingOver(std::vector<std::int64_t> indices, float similarity,
                                                   std::string replacement) {
    VocabularyRescorer::PendingReplacement pending;
    pending.candidate.spanIndices = std::move(indices);
    // Read from the stored vector, since the argument has been moved from by now.
    pending.candidate.spanLength = static_cast<std::int64_t>(pending.candidate.spanIndices.size());
    pending.candidate.originalPhrase = "phrase";
    pending.candidate.similarity = similarity;
    pending.result.shouldReplace = true;
    pending.result.replacement = std::move(replacement);
    pending.similarity = similarity;
    return pending;
}

// A bucket is the similarity times 20, rounded: 0.92 gives 18.4 and 0.90 gives 18, both bucket 18,
// while 0.93 gives 18.6 and so 19. Small differences in similarity thus do not outweigh a tighter
// span.
TEST(VocabularyRescorer, OverlapsAreSettledBySimilarityBucketThenSpanLength) {
    const auto winners = [](std::vector<VocabularyRescorer::PendingReplacement> pending) {
        std::vector<std::string> replacements;
        for (const auto& accepted : VocabularyRescorer::selectNonOverlapping(std::move(pending)))
            replacements.push_back(accepted.result.replacement);
        return replacements;
    };
    using Names = std::vector<std::string>;
    // 0.92 and 0.90 share bucket 18: the shorter span wins; 0.93 is bucket 19 and wins outright.
    EXPECT_EQ(winners({pendingOver({3, 4}, 0.92f, "two"), pendingOver({4}, 0.90f, "one")}), Names{"one"});
    EXPECT_EQ(winners({pendingOver({3, 4}, 0.93f, "two"), pendingOver({4}, 0.90f, "one")}), Names{"two"});
    // Same bucket and same length: the earlier entry wins, so the order in which candidates are
    // proposed matters.
    EXPECT_EQ(winners({pendingOver({2}, 0.8f, "first"), pendingOver({2}, 0.8f, "second")}), Names{"first"});
    // Without overlaps all are kept, but in order of similarity and not of position in the text.
    // Whoever applies them cannot assume rising word indices.
    EXPECT_EQ(winners({pendingOver({0}, 0.6f, "low"), pendingOver({2}, 0.9f, "high"), pendingOver({1}, 0.7f, "mid")}),
              (Names{"high", "mid", "low"}));

    // A two-word span replaced by one word leaves no double space.
    const std::vector<VocabularyRescorer::WordTiming> words = {{"ask", 0, 1, std::nullopt},
                                                                 {"jay", 1, 2, std::nullopt},
                                                                 {"son", 2, 3, std::nullopt},
                                                                 {"now", 3, 4, std::nullopt}};
    // The null collector shows that replacements can be applied without gathering evidence.
    const auto output = VocabularyRescorer::applyPendingReplacements({pendingOver({1, 2}, 1.0f, "Jayson")}, words, nullptr);
    EXPECT_EQ(output.text, "ask Jayson now");
    EXPECT_TRUE(output.wasModified);
    ASSERT_EQ(output.replacements.size(), 1u);
    EXPECT_EQ(output.replacements[0].replacementWord, "Jayson");
    const auto unchanged = VocabularyRescorer::applyPendingReplacements({}, words, nullptr);
    // With nothing pending the words are still joined into a text, which is the path behind the
    // rebuilt transcript of an unmodified result.
    EXPECT_EQ(unchanged.text, "ask jay son now");
    EXPECT_FALSE(unchanged.wasModified);
}

} // namespace
