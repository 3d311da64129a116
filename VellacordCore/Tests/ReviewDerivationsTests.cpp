/*
 * Checks what is computed from a review document: the findings and the cache that holds them,
 * decisions, identifiers left in, possible misses, and the derived state shown in review. The
 * tests build a document from a line of text, edit it through its methods or fields, and read the
 * results back. Detection is watched through a run counter in the cache, which copies of a
 * document share. Word positions and start times follow from the sample text, so changing that
 * text moves the expected indices and keys.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "CoreTestSupport.hpp"
#include "PIICore/OutboundShadrelDetector.hpp"
#include "VellacordCore/Redaction/EntityDetector.hpp"
#include "VellacordCore/Review/ReviewDerived.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {
namespace {

using Decision = ReviewDocument::Decision;
using K = IdentifierKind;
using testing::texts;
using testing::transcriptOf;

// One word a second, all spoken by "A".
ReviewDocument documentOf(const std::string& text) {
    std::vector<Segment> words;
    std::istringstream stream(text);
    std::string piece;
    double t = 0;
    while (stream >> piece) {
        // Word n starts at exactly n seconds and ends 0.2 s before the next, which makes
        // time-based keys predictable in the tests below.
        words.emplace_back(t, t + 0.8, piece, "A");
        t += 1;
    }
    return ReviewDocument(transcriptOf(std::move(words)));
}

// Gives thirteen words, indices 0 to 12, with the name at 2, 6 and 10. The one capitalised mark
// also finds the lower-case spellings, so callers start from three findings.
ReviewDocument annaDocument() {
    auto document = documentOf("we met anna at nine and anna left early because Anna was tired");
    document.markForRemoval("Anna", K::person);
    return document;
}

TEST(ReviewDerivationsTest, DetectionRunsOncePerChangeOfItsInputs) {
    struct Case {
        const char* edit;
        std::function<void(ReviewDocument&)> apply;
        bool detectsAgain;
    };
    // The first four edits must reuse the stored findings, the last five must cause a second
    // detection run.
    const std::vector<Case> cases = {
        {"a decision", [](ReviewDocument& d) { d.setDecision(Decision::keep, d.findings().front()); }, false},
        {"a speaker's name", [](ReviewDocument& d) { d.renameSpeaker("A", "Interviewer"); }, false},
        {"leaving an identifier in", [](ReviewDocument& d) { d.leaveIn(d.findings().front()); }, false},
        {"the pauses and a word's end",
         [](ReviewDocument& d) {
             // Neither pauses nor a word's end count as detection input, whereas a word's start
             // does, as the later case that moves word 1 to 1.1 shows.
             d.setPauses({3});
             d.transcript.words[0].end = 0.9;
         },
         false},
        {"a word's text", [](ReviewDocument& d) { d.transcript.words[0].text = "They"; }, true},
        {"a word's start", [](ReviewDocument& d) { d.transcript.words[1].start = 1.1; }, true},
        {"a phrase marked for removal", [](ReviewDocument& d) { d.markForRemoval("nine", K::date); }, true},
        {"a text always kept", [](ReviewDocument& d) { d.alwaysKeep(d.findings().front()); }, true},
        {"the kinds", [](ReviewDocument& d) { d.kinds.erase(K::phone); }, true},
    };
    for (const auto& c : cases) {
        ReviewDocument document = annaDocument();
        ASSERT_EQ(document.findings().size(), 3u);
        // Marking the phrase ran no detection by itself; the single run comes from the findings()
        // call just above.
        ASSERT_EQ(document.cache->runs, 1u);
        const auto before = document.detectionSignature();
        c.apply(document);
        (void)ReviewDerived(document);
        (void)document.reviewSummary();
        // Deriving and summarising both need the findings, yet a changed input costs one further
        // run, not two, because the second reader takes the first one's result from the cache.
        EXPECT_EQ(document.cache->runs, c.detectsAgain ? 2u : 1u) << c.edit;
        EXPECT_EQ(document.detectionSignature() != before, c.detectsAgain) << c.edit;
    }
}

TEST(ReviewDerivationsTest, CopiesShareOneRunEvenWhenTheyAskAtOnce) {
    // Nobody has asked for findings yet, so the first detection happens inside the threads and
    // they compete for it.
    const ReviewDocument document = annaDocument();
    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(8);
    // The copy is made in the capture, on this thread, and each worker writes its own slot of
    // counts, so the test needs no lock.
    for (std::size_t i = 0; i < counts.size(); ++i)
        threads.emplace_back([copy = document, &counts, i] { counts[i] = ReviewDerived(copy).findings.size(); });
    // Joining orders the workers' writes before the reads below.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(document.cache->runs, 1u);
    EXPECT_EQ(counts, std::vector<std::size_t>(8, 3u));

    DetectionCache cache;
    int computed = 0;
    const auto compute = [&] {
        ++computed;
        return std::vector<Finding>{Finding(K::place, {0, 1}, "Oslo")};
    };
    // The key decides: 7 computes once and is then answered from the store, while 8 computes
    // again.
    EXPECT_EQ(cache.lookup(7, compute).size(), 1u);
    EXPECT_EQ(cache.lookup(7, compute).size(), 1u);
    EXPECT_EQ(computed, 1);
    cache.lookup(8, compute);
    EXPECT_EQ(computed, 2);
}

TEST(ReviewDerivationsTest, DecisionsAreKeptPerOccurrenceAndCounted) {
    ReviewDocument document = annaDocument();
    // Plain auto takes a copy, so these findings stay usable through the edits that follow.
    const auto findings = document.findings();
    ASSERT_EQ(findings.size(), 3u);
    // The key is the start time in hundredths of a second, then the kind and the lower-cased text:
    // word 2 starts at 2.0 s, which gives 200. The id leaves out the time, so the three
    // occurrences share it.
    EXPECT_EQ(document.occurrenceKey(findings[0]), "200|person:anna");
    EXPECT_EQ(ReviewDocument::id(findings[2]), "person:anna");

    document.setDecision(Decision::keep, findings[1]);
    // Fills in findings without a decision and must leave the kept one alone.
    document.redactAllRemaining();
    // The figures are findings, replaced, kept and still open: one kept and two filled in give 3,
    // 2, 1, 0.
    EXPECT_EQ(document.reviewSummary(), (ReviewDocument::ReviewSummary{3, 2, 1, 0}));
    EXPECT_EQ(document.decision(findings[1]), Decision::keep);
    document.setDecision(std::nullopt, findings[0]);
    EXPECT_EQ(document.reviewSummary(), (ReviewDocument::ReviewSummary{3, 1, 1, 1}));
    // Goes by id and overwrites earlier decisions, so the occurrence replaced before now counts as
    // kept.
    document.setDecisionForAllLike(Decision::keep, findings[2]);
    EXPECT_EQ(document.reviewSummary(), (ReviewDocument::ReviewSummary{3, 0, 3, 0}));
    document.resetDecisions();
    EXPECT_EQ(document.reviewSummary(), (ReviewDocument::ReviewSummary{3, 0, 0, 3}));

    // A decision whose occurrence moved matches nothing and counts nowhere.
    document.setDecision(Decision::redact, findings[0]);
    // The occurrence's key moves from 200 to 250, while the entry stored under 200 stays in the
    // map. That is why one decision exists beside three open findings.
    document.transcript.words[2].start = 2.5;
    EXPECT_EQ(document.reviewSummary(), (ReviewDocument::ReviewSummary{3, 0, 0, 3}));
    EXPECT_EQ(document.decisions.size(), 1u);

    // Start times outside the words, or not numbers, give the key 0.
    EXPECT_EQ(document.occurrenceKey(Finding(K::place, {99, 100}, "Oslo")), "0|place:oslo");
    // Converting NaN to an integer is undefined in C++, so this value cannot go through the usual
    // calculation.
    document.transcript.words[0].start = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(document.occurrenceKey(Finding(K::place, {0, 1}, "we")), "0|place:we");
}

TEST(ReviewDerivationsTest, LeftInIdentifiersLeaveFindingsAndDecisionsButStayCovered) {
    ReviewDocument document = annaDocument();
    document.markForRemoval("Berg", K::person);
    // Replaces "tired", so there are now four findings: three of the first name and one of this
    // one.
    document.transcript.words[12].text = "Berg";
    const auto anna = document.findings().front();
    document.leaveIn(anna);
    ASSERT_EQ(document.findings().size(), 1u);
    EXPECT_EQ(document.findings().front().text, "Berg");
    document.redactAllRemaining();
    // The name has no findings while it is left in, so there is no occurrence to decide and the
    // map keeps its single entry.
    document.setDecisionForAllLike(Decision::keep, anna);
    EXPECT_EQ(document.decisions.size(), 1u);
    EXPECT_EQ(document.reviewSummary(), (ReviewDocument::ReviewSummary{1, 1, 0, 0}));
    // "Anna" is still covered by the dismissed finding, so it is not a possible miss.
    EXPECT_TRUE(document.possibleMisses().empty());

    document.undoLeaveIn(ReviewDocument::id(anna));
    EXPECT_EQ(document.findings().size(), 4u);
}

TEST(ReviewDerivationsTest, PossibleMissesAreUncoveredCapitalisedWords) {
    struct Case {
        const char* text;
        std::vector<ReviewDocument::PossibleMiss> expected;
    };
    // A capital counts in mid-sentence: after a comma it does, but at the start of the text or
    // after a question mark it does not. Weekdays, months, forms of "I" and single letters are
    // passed over. In the Zed case the lower-case spelling is not counted, which leaves 2, and Bo
    // is listed first although Zed is spoken first.
    const std::vector<Case> cases = {
        {"Hello did you see Maria?", {{"Maria", 1}}},
        {"where was it? Maria said", {}},
        {"where was it, Maria said", {{"Maria", 1}}},
        {"on Monday in May I and I'm and I'd X said", {}},
        {"ask Zed, ZED and zed then Bo and Bo", {{"Bo", 2}, {"Zed", 2}}},
        {"ask Zed and Anna", {{"Zed", 1}}},
        {"ask Kept and Marked", {}},
        {"ask \u00c9mile then \u00e9mile", {{"\u00c9mile", 1}}},
    };
    for (const auto& c : cases) {
        ReviewDocument document = documentOf(c.text);
        document.markForRemoval("anna", K::person);
        // Word 0 reads "anna" in none of these texts; the kind and the text identify what is left
        // in.
        document.leaveIn(Finding(K::person, {0, 1}, "anna"));
        document.keep.insert("kept");
        document.remove["MARKED"] = K::organization;
        // With no kinds to look for, an installed identifier model cannot cover Maria or Zed and
        // change the expected misses.
        document.kinds.clear();
        EXPECT_EQ(document.possibleMisses(), c.expected) << c.text;
    }
}

TEST(ReviewDerivationsTest, DerivedStateMapsWordsToFindingsAndPreviewsCodes) {
    ReviewDocument document = documentOf("Anna Berg met Tom in Oslo today");
    // Findings as the library's own computation might store them, overlapping on word 1.
    document.cache->lookup(document.detectionSignature(), [] {
        // Stored under the document's current signature, these are what findings() returns,
        // without a detection run.
        return std::vector<Finding>{Finding(K::person, {0, 2}, "Anna Berg", false, 1),
                                    Finding(K::place, {1, 2}, "Berg", false, 0),
                                    Finding(K::person, {3, 4}, "Tom", false, 1),
                                    Finding(K::place, {5, 6}, "Oslo", false, 0),
                                    Finding(K::organization, {5, 6}, "Oslo", false, 0)};
    });
    const ReviewDerived derived(document);
    EXPECT_EQ(derived.turns.size(), 1u);
    EXPECT_EQ(derived.findings.size(), 5u);
    // Word 1 lies in two findings and goes to the one listed later, while at word 5, where two
    // start together, findingStarts holds the one listed first.
    EXPECT_EQ(derived.wordKinds.at(1), K::place);
    EXPECT_EQ(derived.findingByWord.at(1).text, "Berg");
    EXPECT_EQ(derived.findingByWord.at(0).text, "Anna Berg");
    EXPECT_EQ(derived.findingStarts.at(5).kind, K::place);
    EXPECT_FALSE(derived.findingStarts.contains(2));
    EXPECT_EQ(derived.summary, (ReviewDocument::ReviewSummary{5, 0, 0, 5}));
    // Numbers count within a kind in order of appearance, so the second person gets 2 although a
    // place is listed between them.
    EXPECT_EQ(derived.previewKey.codes.at("person:anna berg"), "[PERSON 1]");
    EXPECT_EQ(derived.previewKey.codes.at("person:tom"), "[PERSON 2]");

    // Decisions do not alter the signature, so the stored findings stay in use throughout the
    // loop. Once all are kept, nothing is left to replace and the key has no codes.
    for (const auto& finding : document.findings()) document.setDecision(Decision::keep, finding);
    EXPECT_TRUE(ReviewDerived(document).previewKey.codes.empty());
    EXPECT_EQ(ReviewDerived(documentOf("")), ReviewDerived());
}

TEST(ReviewDerivationsTest, TheDocumentSaysWhichDetectorsRan) {
    const auto report = annaDocument().detectionReport();
    EXPECT_TRUE(report.ran(IdentifierDetector::rules));
    EXPECT_TRUE(report.ran(IdentifierDetector::dataDetector));
    // Without an installed identifier model the review is told so.
    if (sharedEntityDetector()->hasModel()) GTEST_SKIP() << "an identifier model is installed";
    // Reached when no model is installed; otherwise the skip above ends the test after the first
    // two checks.
    EXPECT_FALSE(report.ran(IdentifierDetector::identifierModel));
    const ReviewDerived derived(annaDocument());
    // The next line dereferences the notice, so its absence has to end the test here.
    ASSERT_TRUE(derived.detection.notice());
    EXPECT_NE(derived.detection.notice()->find("the identifier model"), std::string::npos);
}

} // namespace
} // namespace vellacord
