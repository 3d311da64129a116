// Vocabulary files in both formats, sanitising with its warnings, and the term record.

#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Vocabulary/VocabularyFixtures.hpp"
#include "Halvenmoor/Vocabulary/CustomVocabulary.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace {

using halvenmoor::CustomVocabularyContext;
using halvenmoor::CustomVocabularyTerm;
using Aliases = std::optional<std::vector<std::string>>;

// Sanitising both changes the text and reports on it, and the two are independent: most warnings
// leave the text as it was.
TEST(CustomVocabulary, SanitisingWarnsInOrderAndRemovesOnlyWhiteSpaceControls) {
    struct Case {
        std::string text;
        std::string cleaned;
        std::vector<std::string> warnings;
    };
    const std::string diacritics = "contains diacritics - consider adding ASCII alias";
    // White space such as a tab or no-break space is deleted, not replaced by a space, so
    // "New\tYork" becomes "NewYork". U+0007 and the zero-width space are reported but stay.
    // Ordinary spaces stay without a warning, even at the ends. Where several warnings apply,
    // control characters come first, and numbers come before unusual characters.
    const std::vector<Case> cases = {
        {"Marlow", "Marlow", {}},
        {"O'Brien", "O'Brien", {}},
        {"co-op", "co-op", {}},
        {"Caf\u00e9", "Caf\u00e9", {diacritics}},
        {"COVID-19", "COVID-19", {"contains numbers", "contains unusual characters"}},
        {"R&D", "R&D", {"contains unusual characters"}},
        {"O\u2019Brien", "O\u2019Brien", {"contains unusual characters"}},
        {"New\tYork", "NewYork", {"contains control characters"}},
        {" New York ", " New York ", {}},
        {"\t", "", {"contains control characters"}},
        {"a\u00a0b\u0007c", "ab\u0007c", {"contains control characters", "contains unusual characters"}},
        {"zero\u200Bwidth", "zero\u200Bwidth", {"contains control characters", "contains unusual characters"}},
    };
    for (const auto& c : cases) {
        const auto [cleaned, warnings] = CustomVocabularyContext::sanitize(c.text);
        EXPECT_EQ(cleaned, c.cleaned) << c.text;
        EXPECT_EQ(warnings, c.warnings) << c.text;
    }
}

TEST(CustomVocabulary, JsonFileDefaultsClampingAndLoggedWarnings) {
    testsupport::TemporaryDirectory folder;
    const auto file = folder.path() / "vocabulary.json";
    // In this raw string the escapes are read by the JSON parser, not by C++, so the terms really
    // contain a tab and an accented letter.
    halvenmoor::testing::writeTextFile(file, R"({"terms": [
        {"text": "Marlow"},
        {"text": "Caf\u00e9", "weight": -3, "minSimilarity": 1.5, "aliases": ["Cafe", "\n", ""]},
        {"text": "COVID-19", "minSimilarity": -0.2, "tokenIds": [1, 2], "ctcTokenIds": [], "aliases": []},
        {"text": "New\tYork", "aliases": ["\n"]},
        {"text": "\t"},
        {"text": "Marlow", "unknownKey": true}
    ], "ignored": 1})");
    halvenmoor::testing::LogCapture logs;
    const auto context = CustomVocabularyContext::loadVocabularyFile(file);
    // The file sets none of these, so they are the defaults of the context.
    EXPECT_EQ(context.alpha, 0.5f);
    EXPECT_EQ(context.minCtcScore, -12.0f);
    EXPECT_EQ(context.minSimilarity, 0.52f);
    EXPECT_EQ(context.minCombinedConfidence, 0.54f);
    EXPECT_EQ(context.minTermLength, 3);
    // Six entries minus the one that is a lone tab, which is empty once sanitised. Unknown keys
    // are ignored, both in a term and at the top level.
    ASSERT_EQ(context.terms.size(), 5u);
    EXPECT_EQ(context.terms[0], CustomVocabularyTerm("Marlow"));
    EXPECT_EQ(context.terms[0].textLowercased, "marlow");
    // The weight is taken as given, even when negative, while the similarity is clamped to 0…1:
    // 1.5 becomes 1 and −0.2 becomes 0.
    EXPECT_EQ(context.terms[1].weight, -3.0f);
    EXPECT_EQ(context.terms[1].minSimilarity, 1.0f);
    // The alias "\n" is empty after sanitising and is dropped together with "".
    EXPECT_EQ(context.terms[1].aliases, (Aliases{{"Cafe"}}));
    EXPECT_EQ(context.terms[2].minSimilarity, 0.0f);
    // An alias list that is empty, or becomes empty as for "New\tYork", is stored as absent. Id
    // lists differ: the empty ctcTokenIds below stays present, and the keyword spotter treats such
    // a list differently from a missing one.
    EXPECT_EQ(context.terms[2].aliases, std::nullopt);
    EXPECT_EQ(context.terms[2].tokenIds, (std::optional<std::vector<std::int64_t>>{{1, 2}}));
    EXPECT_EQ(context.terms[2].ctcTokenIds, (std::optional<std::vector<std::int64_t>>{std::vector<std::int64_t>{}}));
    EXPECT_EQ(context.terms[3].text, "NewYork");
    EXPECT_EQ(context.terms[3].aliases, std::nullopt);
    EXPECT_EQ(context.terms[4], context.terms[0]);  // duplicates stay

    // One line per term, with its warnings joined by commas and its text quoted as it was before
    // cleaning. Dropped aliases are not logged. The lone tab gets two lines, the warning and then
    // the notice that it is skipped.
    EXPECT_EQ(logs.messages("CustomVocabulary"),
              (std::vector<std::string>{"Term 'Caf\u00e9': contains diacritics - consider adding ASCII alias",
                                        "Term 'COVID-19': contains numbers, contains unusual characters",
                                        "Term 'New\tYork': contains control characters",
                                        "Term '\t': contains control characters",
                                        "Term '\t' is empty after sanitization, skipping"}));

    // The leading space does not stop the file from being recognised as JSON.
    halvenmoor::testing::writeTextFile(file, R"( {"terms": [], "alpha": 2, "minCtcScore": -3.5,
        "minSimilarity": 0.7, "minCombinedConfidence": 0.1, "minTermLength": 5})");
    const auto tuned = CustomVocabularyContext::loadVocabularyFile(file);
    // An alpha of 2 is kept, so the context's own values are not clamped the way a term's
    // similarity is.
    EXPECT_EQ(tuned, (CustomVocabularyContext{{}, 2.0f, -3.5f, 0.7f, 0.1f, 5}));
}

TEST(CustomVocabulary, BrokenJsonFilesFail) {
    testsupport::TemporaryDirectory folder;
    const auto file = folder.path() / "vocabulary.json";
    // In order: cut-off JSON, no "terms", a term without text, text that is not a string, aliases
    // that are not a list, a fractional id and a fractional length. One bad member rejects the
    // whole file.
    for (const std::string text : {R"({"terms": [)", R"({"alpha": 1})", R"({"terms": [{"weight": 1}]})",
                                   R"({"terms": [{"text": 5}]})", R"({"terms": [{"text": "a", "aliases": "b"}]})",
                                   R"({"terms": [{"text": "a", "tokenIds": [1.5]}]})", R"({"terms": [], "minTermLength": 2.5})"}) {
        halvenmoor::testing::writeTextFile(file, text);
        EXPECT_THROW(CustomVocabularyContext::loadVocabularyFile(file), platform::JsonError) << text;
    }
    // A missing file is reported with a different exception type from one with bad content.
    EXPECT_THROW(CustomVocabularyContext::loadVocabularyFile(folder.path() / "absent.txt"), platform::FileError);

    // A term of white space only would stand for no word: the file is refused, naming the term.
    for (const std::string blank : {R"("   ")", R"(" 　")"}) {
        // Unlike a lone tab, which is cleaned to nothing and skipped with a warning, plain spaces
        // survive sanitising and would remain as a term, so loading fails. The index in the
        // message counts from 0.
        halvenmoor::testing::writeTextFile(file, R"({"terms": [{"text": "Marlow"}, {"text": )" + blank + "}]}");
        try {
            CustomVocabularyContext::loadVocabularyFile(file);
            ADD_FAILURE() << "loaded " << blank;
        } catch (const platform::JsonError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The vocabulary file " + file.string() + " holds a term of white space only at terms[1].");
        }
    }
}

TEST(CustomVocabulary, SimpleFormatReadsTermsAndAliasesPerLine) {
    testsupport::TemporaryDirectory folder;
    const auto file = folder.path() / "vocabulary.txt";
    // Each line ends differently: CR LF, LF, CR, vertical tab, form feed, U+2028, U+2029 and
    // U+0085 all separate terms. An indented "#" line and an empty one are skipped, as is " :x",
    // which has no term before the colon.
    halvenmoor::testing::writeTextFile(file, "Kubernetes: k8s, kube, \r\n"
                                             "   # note\r\n"
                                             "\n"
                                             "Foo:\r"
                                             "a:b:c\v"
                                             " :x\f"
                                             "Caf\u00e9\u2028"
                                             "New\tYork: Big\tApple\u2029"
                                             "Marlow\u0085"
                                             "Marlow");
    const auto context = CustomVocabularyContext::loadVocabularyFile(file);
    // Only the first colon splits, so "a:b:c" has the single alias "b:c". The empty piece after
    // the last comma and the empty list after "Foo:" leave no alias. Terms here get weight 10,
    // whereas a JSON term without a weight has none.
    const std::vector<CustomVocabularyTerm> expected = {
        CustomVocabularyTerm("Kubernetes", 10.0f, Aliases{{"k8s", "kube"}}),
        CustomVocabularyTerm("Foo", 10.0f),
        CustomVocabularyTerm("a", 10.0f, Aliases{{"b:c"}}),
        CustomVocabularyTerm("Caf\u00e9", 10.0f),
        CustomVocabularyTerm("NewYork", 10.0f, Aliases{{"BigApple"}}),
        CustomVocabularyTerm("Marlow", 10.0f),
        CustomVocabularyTerm("Marlow", 10.0f),
    };
    EXPECT_EQ(context.terms, expected);
    EXPECT_EQ(context.alpha, 0.5f);
    EXPECT_EQ(context.minTermLength, 3);

    // A byte-order mark before "{" means the line format; so does an empty file.
    halvenmoor::testing::writeTextFile(file, "\xEF\xBB\xBF{\"terms\": []}");
    // With the mark in front, the text no longer starts with "{", so the whole line is taken as
    // one term.
    EXPECT_EQ(CustomVocabularyContext::loadVocabularyFile(file).terms.size(), 1u);
    halvenmoor::testing::writeTextFile(file, "");
    EXPECT_EQ(CustomVocabularyContext::loadVocabularyFile(file), CustomVocabularyContext{});
    halvenmoor::testing::writeTextFile(file, " \n\t\r\n");
    EXPECT_EQ(CustomVocabularyContext::loadVocabularyFile(file), CustomVocabularyContext{});
    // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 cannot continue it. The file is refused as a
    // whole although its first line is valid.
    halvenmoor::testing::writeTextFile(file, "ok\n\xC3\x28\n");
    EXPECT_THROW(CustomVocabularyContext::loadVocabularyFile(file), platform::FileError);
}

TEST(CustomVocabulary, TermJsonRoundTripWritesOnlyPresentMembers) {
    const CustomVocabularyTerm plain("Marlow");
    // Absent members are left out instead of being written as null.
    EXPECT_EQ(plain.encodedJson(), R"({"text":"Marlow"})");
    const CustomVocabularyTerm full("Caf\u00e9", 2.5f, Aliases{{"Cafe"}}, std::vector<std::int64_t>{1},
                                    std::vector<std::int64_t>{4, 5}, 7.0f);
    // The constructor clamps 7 to 1, so the clamped value is what gets written, and the decoded
    // term can equal the original.
    EXPECT_EQ(full.minSimilarity, 1.0f);
    const auto decoded = CustomVocabularyTerm::decodeJson(full.encodedJson());
    EXPECT_EQ(decoded, full);
    // The lower-case text is not among the six members written; decoding derives it again from the
    // text.
    EXPECT_EQ(decoded.textLowercased, "caf\u00e9");
    EXPECT_EQ(nlohmann::json::parse(full.encodedJson()).size(), 6u);
}

} // namespace
