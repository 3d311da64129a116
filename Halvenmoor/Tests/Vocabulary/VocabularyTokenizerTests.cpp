// The byte-pair tokenizer of vocabulary terms and the CTC tokenizer around it.

#include "Halvenmoor/Tests/Vocabulary/VocabularyFixtures.hpp"
#include "Halvenmoor/Vocabulary/BpeTokenizer.hpp"
#include "Halvenmoor/Vocabulary/CtcTokenizer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace {

using halvenmoor::BpeTokenizer;
using halvenmoor::CtcTokenizer;
using Ids = std::vector<std::int64_t>;

// Loads the fixture tokenizer and runs a table of texts through `encode`. The last argument says
// whether the text itself starts at a word boundary; a word after a space gets its boundary mark
// either way, which is why "York" is 42 in both "New York" cases.
TEST(VocabularyTokenizer, MergesByRankAndFallsBackToUnknown) {
    testsupport::TemporaryDirectory folder;
    halvenmoor::testing::writeBpeTokenizer(folder.path());
    const auto tokenizer = BpeTokenizer::load(folder.path());
    // "x" alone, "  " and "" do not give two parts and are dropped.
    EXPECT_EQ(tokenizer->merges().size(), 8u);
    EXPECT_EQ(tokenizer->addedTokens().size(), 1u);

    struct Case {
        std::string text;
        bool boundary;
        Ids ids;
    };
    // With a boundary "New" is the single id 40. Without one, joining "n" and "e" first uses up
    // the "e" that "ew" would need, so the word stays in two pieces, 43 and 32. Empty text still
    // yields the boundary id 1 when a boundary is asked for, and nothing otherwise.
    const std::vector<Case> cases = {
        {"", false, {}},
        {"", true, {1}},
        {"New York", true, {40, 42}},
        {"New York", false, {43, 32, 42}},  // "ne", "w", "▁york": "ne" ranks before "ew"
        {"NEW", true, {40}},
        {"\uFF4E\uFF45\uFF57", true, {40}},  // full-width letters are compatibility forms
        {"ab!", false, {10, 11, 2}},           // "!" is unknown: the added "<unk>" wins over the vocabulary's
    };
    for (const auto& c : cases) EXPECT_EQ(tokenizer->encode(c.text, true, c.boundary), c.ids) << c.text;
}

// A merge rule is split at its first space only, so "a  b" with two spaces gives the parts "a" and
// " b".
TEST(VocabularyTokenizer, MergeRulesKeepFurtherSpacesAndUnknownFallsToZero) {
    testsupport::TemporaryDirectory folder;
    auto json = halvenmoor::testing::bpeTokenizerJson();
    json["model"]["merges"] = {"a  b", "c d"};
    // The unknown id can come from the vocabulary or from the added tokens, so both entries have
    // to go before the fallback to 0 shows.
    json["model"]["vocab"].erase("<unk>");
    json.erase("added_tokens");
    // The two joined forms get different ids: "a" with " b" makes "a b" (51), while dropping the
    // extra space would make "ab" (50).
    json["model"]["vocab"]["ab"] = 50;
    json["model"]["vocab"]["a b"] = 51;
    halvenmoor::testing::writeBpeTokenizer(folder.path(), json);
    const auto tokenizer = BpeTokenizer::load(folder.path());
    ASSERT_EQ(tokenizer->merges().size(), 2u);
    EXPECT_EQ(tokenizer->merges()[0], (std::pair<std::string, std::string>{"a", " b"}));
    // "a" keeps its vocabulary id 10, and "!" has no entry and no unknown token left, so it
    // becomes 0.
    EXPECT_EQ(tokenizer->encode("a!", false, false), (Ids{10, 0}));
}

// Runs each malformed file through both loaders, because the CTC loader must keep the inner
// message behind its own prefix.
TEST(VocabularyTokenizer, LoadErrorsNameTheProblem) {
    struct Case {
        std::string contents;
        BpeTokenizer::Error::Kind kind;
        std::string message;
    };
    auto unigram = halvenmoor::testing::bpeTokenizerJson();
    unigram["model"]["type"] = "Unigram";
    auto pairMerges = halvenmoor::testing::bpeTokenizerJson();
    // This value is not a list of rule strings like the one in the test above, and is reported as
    // a missing field, not as a separate kind of error.
    pairMerges["model"]["merges"] = {{"a", "b"}};
    auto floatIds = halvenmoor::testing::bpeTokenizerJson();
    // One fractional id is enough to reject the whole vocabulary.
    floatIds["model"]["vocab"]["a"] = 1.5;
    // The type is checked before the vocabulary and the merges: an empty model lacks all three,
    // yet the message names `model.type`.
    const std::vector<Case> cases = {
        {"[]", BpeTokenizer::Error::Kind::invalidJSON, "Invalid JSON: Root is not a dictionary"},
        {"{}", BpeTokenizer::Error::Kind::missingField, "Missing required field: model"},
        {R"({"model":{}})", BpeTokenizer::Error::Kind::missingField, "Missing required field: model.type"},
        {unigram.dump(), BpeTokenizer::Error::Kind::unsupportedTokenizerType,
         "Unsupported tokenizer type: Unigram. Only 'BPE' is supported."},
        {pairMerges.dump(), BpeTokenizer::Error::Kind::missingField, "Missing required field: model.merges"},
        {floatIds.dump(), BpeTokenizer::Error::Kind::missingField, "Missing required field: model.vocab"},
    };
    for (const auto& c : cases) {
        testsupport::TemporaryDirectory folder;
        halvenmoor::testing::writeTextFile(folder.path() / "tokenizer.json", c.contents);
        try {
            BpeTokenizer::load(folder.path());
            // Reached only when loading does not throw. The failure is not fatal, so the remaining
            // checks and cases still run.
            ADD_FAILURE() << c.contents;
        } catch (const BpeTokenizer::Error& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // The CTC tokenizer wraps every such failure.
        try {
            CtcTokenizer::load(folder.path());
            ADD_FAILURE() << c.contents;
        } catch (const CtcTokenizer::Error& error) {
            EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::initializationFailed);
            EXPECT_EQ(std::string(error.what()), "Failed to initialize HuggingFace tokenizer: " + c.message);
        }
    }
    testsupport::TemporaryDirectory empty;
    // A folder without tokenizer.json must throw as well; only the error type is checked here, not
    // its kind.
    EXPECT_THROW(BpeTokenizer::load(empty.path()), BpeTokenizer::Error);
}

// Takes one folder through three states in order: empty, holding an unparsable file, and holding a
// valid tokenizer. A missing file has its own error kind, apart from a file that cannot be used.
TEST(VocabularyTokenizer, CtcTokenizerEncodesBothFormsAndNamesTheFolder) {
    testsupport::TemporaryDirectory folder;
    try {
        CtcTokenizer::load(folder.path());
        ADD_FAILURE();
    } catch (const CtcTokenizer::Error& error) {
        EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::tokenizerNotFound);
        EXPECT_EQ(std::string(error.what()), "tokenizer.json not found at " + folder.path().string());
    }
    halvenmoor::testing::writeTextFile(folder.path() / "tokenizer.json", "not json");
    try {
        CtcTokenizer::load(folder.path());
        ADD_FAILURE();
    } catch (const CtcTokenizer::Error& error) {
        EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::initializationFailed);
        EXPECT_TRUE(std::string(error.what()).starts_with("Failed to initialize HuggingFace tokenizer: "));
    }

    halvenmoor::testing::writeBpeTokenizer(folder.path());
    const auto tokenizer = CtcTokenizer::load(folder.path());
    EXPECT_EQ(tokenizer->encode("york"), (Ids{42}));
    EXPECT_EQ(tokenizer->encodeWithoutBoundary("york"), (Ids{41}));
    // The form with the boundary comes first, the one without it second.
    EXPECT_EQ(tokenizer->encodeVariants("york"), (std::vector<Ids>{{42}, {41}}));
    EXPECT_EQ(tokenizer->encodeVariants(""), (std::vector<Ids>{{1}, {}}));
    // A single list is expected here, so callers must not count on two variants for every text.
    EXPECT_EQ(tokenizer->encodeVariants("X"), (std::vector<Ids>{{33}}));
    // Only the last two path components are compared, so the test does not depend on where the
    // base folder lies.
    EXPECT_EQ(CtcTokenizer::defaultModelDirectory().filename(), "parakeet-ctc-110m-coreml");
    EXPECT_EQ(CtcTokenizer::defaultModelDirectory().parent_path().filename(), "Models");
}

} // namespace
