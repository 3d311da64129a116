/*
 * Checks how mentions of an identifier turn into numbered codes and how those codes replace words
 * in a transcript. The first tests work on the key alone: text is normalised, joined to its kind
 * as a map entry such as "person:anna", and given the next number for that kind. The later ones
 * pass a key and a list of findings to one shared redactor, which reads codes from the key and
 * adds new ones to it. Each test starts from its own key, because the numbers handed out depend on
 * what the key already holds.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Redaction/Redactor.hpp"
#include "VellacordCore/Tests/CoreTestSupport.hpp"

namespace vellacord {
namespace {

using testing::texts;
using testing::transcriptOf;
using testing::word;

TEST(RedactionKeyTest, NormalisedTextsDecideWhichMentionsAreOneIdentifier) {
    // Case, outer punctuation, a possessive ending and runs of whitespace don't distinguish
    // identifiers. In "\"Berg's\"" the closing quote has to go before the possessive is at the end
    // and can be dropped. "a's" keeps its ending, and text that is all punctuation normalises to
    // nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Anna's", "anna"},        {"ANNA", "anna"},          {"anna,", "anna"},
        {"Anna\u2019s", "anna"},   {"a's", "a's"},            {"  Anna \n Berg. ", "anna berg"},
        {"\"Berg's\"", "berg"},    {"ÉMILE", "émile"},        {"...", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(normalizedIdentifierText(text), expected) << text;
}

TEST(RedactionKeyTest, CodesAreNumberedPerKindAndReusedForTheSameIdentifier) {
    RedactionKey key;
    EXPECT_EQ(key.code("Anna", IdentifierKind::person), "[PERSON 1]");
    EXPECT_EQ(key.code("Anna", IdentifierKind::person), "[PERSON 1]");
    EXPECT_EQ(key.code("Anna's", IdentifierKind::person), "[PERSON 1]");
    EXPECT_EQ(key.code("Paris", IdentifierKind::place), "[PLACE 1]");
    // The kind is part of the map entry, so the same word under another kind is a new identifier.
    // It gets number 2 because "anna" already holds person 1; the place count plays no part.
    EXPECT_EQ(key.code("Paris", IdentifierKind::person), "[PERSON 2]");
    EXPECT_EQ(key.code("4242", IdentifierKind::idNumber), "[ID 1]");
    EXPECT_EQ(key.code("1 May 1980", IdentifierKind::dateOfBirth), "[DOB 1]");
    EXPECT_EQ(key.codes, (TextMap<std::string>{{"person:anna", "[PERSON 1]"},
                                               {"place:paris", "[PLACE 1]"},
                                               {"person:paris", "[PERSON 2]"},
                                               {"idNumber:4242", "[ID 1]"},
                                               {"dateOfBirth:1 may 1980", "[DOB 1]"}}));
    // The reverse map gives back the normalised text without its kind prefix, so the original
    // capital is gone.
    EXPECT_EQ(key.reverse().at("[PERSON 2]"), "paris");
}

TEST(RedactionKeyTest, AKeyReadBackOrChangedFromOutsideNumbersAfterItsCodes) {
    RedactionKey read = RedactionKey::decode(R"({"codes": {"person:anna berg": "[PERSON 1]", "person:tom": "[PERSON 2]",
                                                          "place:oslo": "[PLACE 1]"}})");
    EXPECT_EQ(read.reverse().at("[PERSON 1]"), "anna berg");
    // Numbering resumes per kind from the codes that were read: two persons lead to 3, one place
    // leads to 2.
    EXPECT_EQ(read.code("Jo", IdentifierKind::person), "[PERSON 3]");
    EXPECT_EQ(read.code("Bergen", IdentifierKind::place), "[PLACE 2]");

    RedactionKey edited;
    edited.code("Anna", IdentifierKind::person);
    // This entry goes straight into the map without passing through code(). Numbering must still
    // take it into account, or Cleo would share [PERSON 2] with ben.
    edited.codes["person:ben"] = "[PERSON 2]";
    EXPECT_EQ(edited.code("Cleo", IdentifierKind::person), "[PERSON 3]");

    // A key with a gap (an entry removed by hand) never hands out a code already in use.
    RedactionKey gapped = RedactionKey::decode(R"({"codes": {"person:x": "[PERSON 2]", "person:y": "[PERSON 3]"}})");
    // Two entries exist, so numbering by count would give 3, which "person:y" already holds. The
    // highest number in use decides instead.
    EXPECT_EQ(gapped.code("Zoe", IdentifierKind::person), "[PERSON 4]");
    EXPECT_EQ(gapped.code("Una", IdentifierKind::person), "[PERSON 5]");

    // Round trip, and the private counters take no part in equality.
    EXPECT_EQ(RedactionKey::decode(read.encoded()), read);
    // The encoded object has a single member, so nothing but the codes reaches the file.
    EXPECT_EQ(platform::decodeJson(read.encoded()).size(), 1u);
}

TEST(RedactionKeyTest, KeysWithoutCodesOrWithOtherValuesAreRefused) {
    // In turn: no codes member, codes as an array, a code that is a number, and a top level that
    // is no object. Each must throw rather than pass for an empty key, which would start numbering
    // again from 1.
    for (const char* bad : {R"({})", R"({"codes": []})", R"({"codes": {"person:anna": 1}})", R"([])"})
        EXPECT_THROW(RedactionKey::decode(bad), platform::JsonError) << bad;
}

TEST(RedactionKeyTest, TheKeyFileIsWrittenOwnerOnlyBesideTheChosenCopy) {
    testsupport::TemporaryDirectory folder;
    const auto copy = folder / "Shared.json";
    const auto keyFile = RedactionKey::keyFileLocation(copy);
    // A .json ending is replaced by .key.json; a name without an extension, as below, has it
    // appended.
    EXPECT_EQ(keyFile, folder / "Shared.key.json");
    EXPECT_EQ(RedactionKey::keyFileLocation(folder / "Redacted transcript"), folder / "Redacted transcript.key.json");

    RedactionKey key;
    key.code("Anna Berg", IdentifierKind::person);
    // An older file readable by others is already in place. A mode given at creation has no effect
    // on an existing file, so the write must also end with 0600 here.
    folder.write("Shared.key.json", "old");
    ::chmod(keyFile.c_str(), 0644);
    key.write(keyFile);
    struct stat info {};
    ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(RedactionKey::decode(platform::readFileContents(keyFile)), key);
    // Nothing but the key itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
}

const Redactor& personRedactor() {
    // Built on first use and then shared. It is const, and the numbering lives in the key passed
    // to apply, so no codes carry over between tests.
    static const Redactor redactor(IdentifierKinds::defaults(), Detection::both);
    return redactor;
}

TEST(RedactionApplyTest, FindingsBecomeOneCodedWordWithTheirPunctuationTimesAndSpeaker) {
    const Transcript transcript = transcriptOf({word(0, 0.4, "Anna", "A"), word(0.4, 0.9, "Berg", "B"),
                                                word(1.0, 1.3, "said", "A"), word(1.3, 1.6, "hello", "A"),
                                                word(2.0, 2.4, "Anna.", "A")});
    RedactionKey key;
    const auto redacted = personRedactor().apply(
        transcript, key,
        std::vector<Finding>{Finding(IdentifierKind::person, {0, 2}, "Anna Berg", false, 1),
                             Finding(IdentifierKind::person, {4, 5}, "Anna", false, 1)});
    EXPECT_EQ(texts(redacted.words), (std::vector<std::string>{"[PERSON 1]", "said", "hello", "[PERSON 1]."}));
    // The merged word starts with "Anna" at 0, ends with "Berg" at 0.9 and takes the first word's
    // speaker, although "Berg" was B's.
    EXPECT_EQ(redacted.words[0], word(0, 0.9, "[PERSON 1]", "A"));
    // The lone "Anna" borrowed the full name's code, so it leaves no entry of its own.
    EXPECT_EQ(key.codes, (TextMap<std::string>{{"person:anna berg", "[PERSON 1]"}}));
    EXPECT_TRUE(redacted.isRedacted());
    EXPECT_EQ(redacted.engine, "Parakeet TDT 0.6B (on device); identifiers removed");
    EXPECT_EQ(redacted.source, "Redacted transcript.m4a");
    EXPECT_EQ(texts(redacted.segments), (std::vector<std::string>{"[PERSON 1] said hello [PERSON 1]."}));
}

TEST(RedactionApplyTest, ALoneNameTakesAFullNameOnlyWhenExactlyOneFits) {
    struct Case {
        const char* name;
        std::vector<std::string> knownInKey;
        std::vector<Finding> findings;
        std::vector<std::string> expected;
    };
    // With both "anna berg" and "anna lind" known, "Anna" could be either, so it gets a new code,
    // 3, rather than a guess. Names that no finding covers stay in clear, as "Anna" does in the
    // first case.
    const std::vector<Case> cases = {
        {"surname of a name in the key", {"person:anna berg"}, {Finding(IdentifierKind::person, {1, 2}, "Berg")},
         {"met", "[PERSON 1]", "and", "Anna"}},
        {"two full names with the same first name",
         {"person:anna berg", "person:anna lind"},
         {Finding(IdentifierKind::person, {3, 4}, "Anna")},
         {"met", "Berg", "and", "[PERSON 3]"}},
        {"explicit finding keeps its own code", {"person:anna berg"},
         {Finding(IdentifierKind::person, {3, 4}, "Anna", true, 2)}, {"met", "Berg", "and", "[PERSON 2]"}},
        {"a place is never mapped to a person", {"person:anna berg"},
         {Finding(IdentifierKind::place, {1, 2}, "Berg")}, {"met", "[PLACE 1]", "and", "Anna"}},
    };
    const Transcript transcript = transcriptOf(
        {word(0, 0.3, "met"), word(0.3, 0.6, "Berg"), word(0.6, 0.9, "and"), word(0.9, 1.2, "Anna")});
    for (const auto& c : cases) {
        RedactionKey key;
        // The right side of an assignment is evaluated first, so the size is read before the new
        // entry is inserted and the first code is number 1.
        for (const auto& identifier : c.knownInKey) key.codes[identifier] = "[PERSON " + std::to_string(key.codes.size() + 1) + "]";
        const auto redacted = personRedactor().apply(transcript, key, c.findings);
        EXPECT_EQ(texts(redacted.words), c.expected) << c.name;
    }
}

TEST(RedactionApplyTest, OverlappingAndOutOfRangeFindingsAreHandledSafely) {
    const Transcript transcript =
        transcriptOf({word(0, 1, "a"), word(1, 2, "b"), word(2, 3, "c"), word(3, 4, "d")});
    RedactionKey key;
    const auto redacted = personRedactor().apply(
        transcript, key,
        std::vector<Finding>{Finding(IdentifierKind::place, {0, 3}, "a b c"),
                             Finding(IdentifierKind::place, {1, 2}, "b"),   // inside the first: passed over
                             Finding(IdentifierKind::place, {3, 9}, "d"),   // reaches past the words
                             Finding(IdentifierKind::place, {2, 2}, "")});  // empty
    // The range {3, 9} is dropped whole, not cut back to the four words, so "d" stays as it was.
    EXPECT_EQ(texts(redacted.words), (std::vector<std::string>{"[PLACE 1]", "d"}));
    EXPECT_EQ(redacted.words[0].end, 3);
}

} // namespace
} // namespace vellacord
