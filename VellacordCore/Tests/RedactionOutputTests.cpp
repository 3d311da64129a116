#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CoreTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

using Decision = ReviewDocument::Decision;
using K = IdentifierKind;
using testing::texts;
using testing::transcriptOf;
using testing::word;

ReviewDocument fixtureDocument() {
    const char* source = std::getenv("VELLACORD_SOURCE_DIR");
    const std::filesystem::path tests = source && *source ? std::filesystem::path(source) / "VellacordCore" / "Tests"
                                                          : std::filesystem::path(VELLACORD_CORE_FIXTURES).parent_path();
    return ReviewDocument::load(tests / "RedactionFixtures" / "interview-07.vellacord.json");
}

TEST(RedactionOutputTest, TheFixtureInterviewIsRedactedWordByWord) {
    ASSERT_FALSE(platform::NLTagger::unavailability(platform::NLTagScheme::nameType))
        << "the name tagger's word lists are missing: run scripts/setup";
    const ReviewDocument document = fixtureDocument();
    EXPECT_TRUE(document.detectionReport().ran(IdentifierDetector::nameTagger));
    RedactionKey key;
    const Transcript redacted = document.redacted(key);
    const std::vector<std::string> expected = {
        // A: So Maria, can you tell me where you grew up?
        "So", "[PERSON 1],", "can", "you", "tell", "me", "where", "you", "grew", "up?",
        // B: I grew up at 12 Baker Street in Leeds, and my card ending in 4242 was stolen there.
        "I", "grew", "up", "at", "[ADDRESS 1]", "in", "[PLACE 1],", "and", "my", "card", "ending", "in", "[ID 1]",
        "was", "stolen", "there.",
        // A: How can people reach you?
        "How", "can", "people", "reach", "you?",
        // B: Email me at m dot lopez at gmail dot com or call 415-555-0132.
        "Email", "me", "at", "[EMAIL 1]", "or", "call", "[PHONE 1].",
        // B: Maria Lopez is my full name, and Lopez is what my students at Leeds call me.
        // The name tagger finds the lone surname, which takes the full name's code; the second
        // Leeds was decided `keep`.
        "[PERSON 2]", "is", "my", "full", "name,", "and", "[PERSON 2]", "is", "what", "my", "students", "at",
        "Leeds", "call", "me."};
    EXPECT_EQ(texts(redacted.words), expected);
    EXPECT_EQ(key.codes, (TextMap<std::string>{{"address:12 baker street", "[ADDRESS 1]"},
                                               {"email:m dot lopez at gmail dot com", "[EMAIL 1]"},
                                               {"idNumber:4242", "[ID 1]"},
                                               {"person:maria", "[PERSON 1]"},
                                               {"person:maria lopez", "[PERSON 2]"},
                                               {"phone:415-555-0132", "[PHONE 1]"},
                                               {"place:leeds", "[PLACE 1]"}}));
    // The preview's codes, made without the transcript, are the copy's codes.
    RedactionKey previewKey;
    document.addRedactionCodes(previewKey);
    EXPECT_EQ(previewKey.codes, key.codes);

    // Replaced words keep the first covered word's start and speaker and the last one's end.
    const auto& words = document.transcript.words;
    EXPECT_EQ(redacted.words[14], Segment(words[14].start, words[16].end, "[ADDRESS 1]", "B"));
    // Segments are rebuilt from the new words and the copy says it is redacted.
    EXPECT_EQ(redacted.segments.front().text, "So [PERSON 1], can you tell me where you grew up?");
    EXPECT_EQ(redacted.source, "Redacted transcript.m4a");
    EXPECT_TRUE(redacted.isRedacted());
    // The document itself is unchanged.
    EXPECT_EQ(document, fixtureDocument());

    const auto exported = document.redactedForExport(key);
    EXPECT_EQ(exported.transcript, redacted);
    EXPECT_EQ(exported.speakerNames, (TextMap<std::string>{{"A", "Dr. [PERSON 3]"}, {"B", "[PERSON 2]"}}));
    EXPECT_EQ(key.codes.at("person:hansen"), "[PERSON 3]");
}

ReviewDocument smallDocument(std::vector<std::string> pieces) {
    std::vector<Segment> words;
    for (std::size_t i = 0; i < pieces.size(); ++i) words.emplace_back(i, i + 0.8, pieces[i], "1");
    return ReviewDocument(transcriptOf(std::move(words)));
}

TEST(RedactionOutputTest, DecisionsAndLeftInIdentifiersDecideWhatIsReplaced) {
    ReviewDocument document = smallDocument({"Tom", "met", "Tom", "and", "TOM", "in", "Oslo"});
    document.markForRemoval("Tom", K::person);
    document.markForRemoval("Oslo", K::place);
    const auto findings = document.findings();
    ASSERT_EQ(findings.size(), 4u);
    document.setDecision(Decision::keep, findings[0]);
    document.setDecision(Decision::redact, findings[2]);
    RedactionKey key;
    EXPECT_EQ(texts(document.redacted(key).words),
              (std::vector<std::string>{"Tom", "met", "[PERSON 1]", "and", "[PERSON 1]", "in", "[PLACE 1]"}));

    document.leaveIn(findings[3]);
    RedactionKey fresh;
    EXPECT_EQ(texts(document.redacted(fresh).words).back(), "Oslo");
    EXPECT_FALSE(fresh.codes.contains("place:oslo"));
}

TEST(RedactionOutputTest, SpeakerNamesAreRedactedOrWithheld) {
    ReviewDocument document = smallDocument({"Anna", "Berg", "spoke", "to", "Lund"});
    document.markForRemoval("Anna Berg", K::person);
    document.markForRemoval("Lund", K::place);
    // "berg" alone is always kept, so detection finds nothing in the names "Berg" and "Dr Berg",
    // though Berg is part of a name coded in the text.
    document.keep.insert("berg");
    document.speakerNames = {{"1", "Anna  Berg"}, {"2", "Berg"},      {"You", "Dr Berg"},
                             {"4", "   "},         {"5", "the   team"}, {"6", "Lund"}};
    RedactionKey key;
    key.codes["person:someone else"] = "[PERSON 1]";
    key.codes["place:bergen"] = "[PLACE 1]";
    const auto exported = document.redactedForExport(key);
    EXPECT_EQ(texts(exported.transcript.words), (std::vector<std::string>{"[PERSON 2]", "spoke", "to", "[PLACE 2]"}));
    EXPECT_EQ(exported.speakerNames, (TextMap<std::string>{{"1", "[PERSON 2]"},
                                                           {"2", "Speaker 2"},
                                                           {"You", "Speaker You"},
                                                           {"5", "the team"},
                                                           {"6", "[PLACE 2]"}}));
}

// A name the user typed for a speaker is a person's name, even one that is also an English word
// and that the tagger, seeing it without a sentence, leaves alone: it is never printed in clear.
TEST(RedactionOutputTest, SpeakerNamesThatAreAlsoWordsAreNeverPrintedInClear) {
    ReviewDocument document = smallDocument({"Good", "morning", "everyone."});
    document.speakerNames = {{"1", "Tom"}, {"2", "Grace"}, {"3", "Bill  Rose"}, {"4", "Will"}, {"5", "Hope"},
                             {"6", "Maria"}, {"7", "the team"}};
    RedactionKey key;
    const auto exported = document.redactedForExport(key);
    for (const auto& [label, name] : document.speakerNames) {
        const std::string shown = exported.speakerNames.at(label);
        if (label == "7") {
            EXPECT_EQ(shown, "the team") << "words that are no names stay";
            continue;
        }
        for (const auto& piece : splitAtWhitespace(name))
            EXPECT_EQ(shown.find(piece), std::string::npos) << label << ": " << name << " shown as " << shown;
        EXPECT_TRUE(shown.starts_with("[PERSON ") || shown == "Speaker " + label) << shown;
    }
    // Kept words stay, as in the text.
    document.keep.insert("hope");
    RedactionKey fresh;
    EXPECT_EQ(document.redactedForExport(fresh).speakerNames.at("5"), "Hope");
}

// A sentence-initial name that is also a word is left untagged, but never silently: when the
// same word names a speaker or is coded elsewhere, it is offered among the possible misses.
TEST(RedactionOutputTest, UntaggedNamesKnownElsewhereAreOfferedAsPossibleMisses) {
    ReviewDocument document = smallDocument(
        {"Jack", "was", "there.", "Maria", "works", "here.", "Yesterday", "I", "met", "Maria", "Lopez", "and", "Jack."});
    document.speakerNames = {{"1", "Jack"}};
    document.markForRemoval("Lopez", K::person);
    const auto findings = document.findings();
    const auto misses = document.possibleMisses();
    const auto offered = [&](const std::string& text) {
        return std::any_of(misses.begin(), misses.end(), [&](const auto& miss) { return miss.text == text; });
    };
    for (std::size_t index : {0u, 3u, 9u, 12u}) {
        const bool covered = std::any_of(findings.begin(), findings.end(),
                                         [&](const Finding& f) { return f.words.contains(index); });
        const std::string text = index == 0 || index == 12 ? "Jack" : "Maria";
        EXPECT_TRUE(covered || offered(text)) << "word " << index << " (" << text << ") is neither coded nor offered";
    }
    EXPECT_FALSE(offered("Yesterday")) << "an ordinary capitalised first word is still no miss";
    EXPECT_FALSE(offered("Lopez")) << "a word covered everywhere is no miss";
}

} // namespace
} // namespace vellacord
