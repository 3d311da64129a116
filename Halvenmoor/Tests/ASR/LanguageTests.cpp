// Language codes and scripts, the script test of vocabulary pieces, and the token filters that
// keep a language's tokens inside its script.

#include "Halvenmoor/ASR/Languages/Language.hpp"

#include <gtest/gtest.h>

#include <cmath>

using halvenmoor::Language;
using halvenmoor::Script;

namespace {

TEST(Language, CodesAreExactAndNameTheScript) {
    // The count and the two ends pin the order of the enumeration; adding or moving a language at
    // either end has to be reflected here.
    EXPECT_EQ(halvenmoor::allCases<Language>().size(), 28u);
    EXPECT_EQ(halvenmoor::allCases<Language>().front(), Language::english);
    EXPECT_EQ(halvenmoor::allCases<Language>().back(), Language::greek);
    // Every language must survive the trip to its code and back, which fails if two languages
    // share a code.
    for (const Language language : halvenmoor::allCases<Language>()) {
        EXPECT_EQ(halvenmoor::fromRawValue<Language>(halvenmoor::rawValue(language)), language);
    }
    EXPECT_EQ(halvenmoor::fromRawValue<Language>("sr"), Language::serbian);
    EXPECT_EQ(halvenmoor::script(Language::serbian), Script::cyrillic);
    EXPECT_EQ(halvenmoor::script(Language::greek), Script::greek);
    EXPECT_EQ(halvenmoor::script(Language::maltese), Script::latin);
    EXPECT_EQ(halvenmoor::rawValue(Language::greek), "el");
    // Lookup does not normalize: upper case, a three-letter code, the empty string and a trailing
    // blank are all refused.
    for (const char* code : {"EN", "eng", "", "en "}) {
        EXPECT_FALSE(halvenmoor::fromRawValue<Language>(code).has_value()) << code;
    }
}

TEST(Language, PiecesMatchTheirScriptScalarByScalar) {
    struct Case {
        const char* piece;
        bool latin;
        bool cyrillic;
        bool greek;
    };
    // Commas, digits and blanks are neutral, but one letter of another script spoils the whole
    // piece. U+1E9E and U+1F00 lie outside the basic Latin and Greek blocks, so the accepted
    // ranges must reach beyond those.
    const Case cases[] = {
        {"\u2581\u043f\u0440\u0438", false, true, false}, // ▁при
        {"\u2581hello", true, false, false},
        {"\u2581", true, true, true},                      // empty once stripped
        {"", true, true, true},
        {"\u0432\u0435\u0442, 5", false, true, false},     // Cyrillic with a comma and a digit
        {"\u0432\u0435a", false, false, false},            // Cyrillic with a Latin a
        {"\u03bb\u03cc\u03b3\u03bf\u03c2", false, false, true},
        {"\u1f00", false, false, true},
        {"caf\u00e9 \u0301", true, false, false},          // Latin-1 and a combining accent
        {"\u1e9e", true, false, false},
        {"tab\t", false, false, false},                    // control characters belong to no script
        {"\xc3", false, false, false},                     // malformed UTF-8
    };
    for (const Case& item : cases) {
        // The marker is removed before matching. A bare marker thereby becomes empty, and an empty
        // piece matches all three scripts.
        const std::string stripped = halvenmoor::strippedPiece(item.piece);
        EXPECT_EQ(halvenmoor::pieceMatchesScript(stripped, Script::latin), item.latin) << item.piece;
        EXPECT_EQ(halvenmoor::pieceMatchesScript(stripped, Script::cyrillic), item.cyrillic) << item.piece;
        EXPECT_EQ(halvenmoor::pieceMatchesScript(stripped, Script::greek), item.greek) << item.piece;
    }
}

// Id 8, the blank in the filter tests, and id 77 are left out on purpose of the lookups below. Ids
// 506 and 1502 are on the French block list.
const std::unordered_map<int, std::string> vocabulary{
    {0, "\u2581the"}, {1, "\u2581\u043f\u0440\u0438"}, {2, "\u0432\u0435\u0442"}, {3, "\u2581"},
    {4, "\u2581oui"}, {506, "\u2581le"}, {1502, "\u2581la"}, {9, "\u2581\u03bb"}};

TEST(ScriptFilter, ReplacesAForeignTokenByTheBestCandidateInScript) {
    const std::vector<int> ids{0, 2, 1, 3};
    const std::vector<float> logits{5, 3, 3, 1};
    // Softmax denominator relative to the largest logit, 5: the differences 0, -2, -2 and -4 give
    // 1 + 2 * 0.1353 + 0.0183 = 1.289. Foreign candidates count in it too.
    const float sum = 1 + 2 * std::exp(-2.0f) + std::exp(-4.0f);

    auto best = halvenmoor::bestScriptCandidate(ids, logits, vocabulary, Script::cyrillic);
    ASSERT_TRUE(best);
    // Ids 2 and 1 both have logit 3; position in the list decides, not the smaller id.
    EXPECT_EQ(best->first, 2) << "the first of two equal logits";
    EXPECT_NEAR(best->second, std::exp(-2.0f) / sum, 1e-6);
    // Having no candidate in the script gives an empty result, and so does a vocabulary without
    // pieces, as no id can then be matched.
    EXPECT_FALSE(halvenmoor::bestScriptCandidate(std::vector<int>{0, 4}, std::vector<float>{1, 2}, vocabulary, Script::greek));
    EXPECT_FALSE(halvenmoor::bestScriptCandidate(ids, logits, {}, Script::cyrillic));
    const std::vector<float> infinite{INFINITY, 1, 1, 1};
    // An infinite logit would turn the softmax into NaN; the candidate is still chosen, but with
    // probability 0.
    EXPECT_EQ(halvenmoor::bestScriptCandidate(ids, infinite, vocabulary, Script::latin), std::make_pair(0, 0.0f));

    struct Case {
        int token;
        std::optional<Language> language;
        bool withTopK;
        int expectedToken;
        float expectedProbability;
    };
    // The first row replaces "the" by id 2 with 0.1353 / 1.289 = 0.105. For Greek, ids 0, 2 and 1
    // all fail and the marker, empty once stripped, is taken with 0.0183 / 1.289 = 0.014.
    const Case cases[] = {
        {0, Language::russian, true, 2, std::exp(-2.0f) / sum},
        {0, Language::english, true, 0, 0.9f},      // already in script
        {8, Language::russian, true, 8, 0.9f},      // blank
        {0, std::nullopt, true, 0, 0.9f},           // no language
        {0, Language::russian, false, 0, 0.9f},     // no top-K
        {77, Language::russian, true, 77, 0.9f},    // no piece
        {3, Language::russian, true, 3, 0.9f},      // marker only
        {0, Language::greek, true, 3, std::exp(-4.0f) / sum}, // only the bare marker qualifies
    };
    for (const Case& item : cases) {
        // The filter changes both variables in place, so each case starts from fresh ones; 0.9
        // surviving means that nothing was replaced.
        int token = item.token;
        float probability = 0.9f;
        const std::optional<std::vector<int>> topKIds = item.withTopK ? std::optional(ids) : std::nullopt;
        const std::optional<std::vector<float>> topKLogits = item.withTopK ? std::optional(logits) : std::nullopt;
        halvenmoor::applyScriptFilter(token, probability, topKIds, topKLogits, item.language, &vocabulary, 8);
        EXPECT_EQ(token, item.expectedToken) << item.token;
        EXPECT_NEAR(probability, item.expectedProbability, 1e-6) << item.token;
    }
}

TEST(FrenchBlockList, ReplacesABlockedTokenByTheBestLatinTokenNeitherBlankNorBlocked) {
    EXPECT_EQ(halvenmoor::frenchBlockedTokenIds().size(), 44u);
    const std::vector<int> ids{506, 8, 1502, 1, 4, 0};
    const std::vector<float> logits{6, 5, 4, 3, 2, 2};
    // The rejected candidates stay in the denominator, so the probability is relative to the whole
    // list: 0.0183 / 1.590 = 0.0115 for the replacement.
    const float sum = 1 + std::exp(-1.0f) + std::exp(-2.0f) + std::exp(-3.0f) + 2 * std::exp(-4.0f);

    int token = 506;
    float probability = 0.9f;
    halvenmoor::applyFrenchBlockList(token, probability, ids, logits, vocabulary, 8);
    // In order of logit, 506 is blocked, 8 is blank, 1502 is blocked and 1 is Cyrillic. Ids 4 and
    // 0 tie at 2, and the earlier one wins.
    EXPECT_EQ(token, 4);
    EXPECT_NEAR(probability, std::exp(-4.0f) / sum, 1e-6);

    // Neither an unblocked token nor the blank is touched, although better-scoring candidates are
    // on offer; the probability must therefore be exactly equal.
    for (const int unchanged : {0, 8}) {
        token = unchanged;
        probability = 0.9f;
        halvenmoor::applyFrenchBlockList(token, probability, ids, logits, vocabulary, 8);
        EXPECT_EQ(token, unchanged);
        EXPECT_EQ(probability, 0.9f);
    }
    // The sole other candidate is Cyrillic, so the blocked token stays: the list never leaves the
    // caller without a token.
    token = 1502;
    halvenmoor::applyFrenchBlockList(token, probability, std::vector<int>{1502, 1}, std::vector<float>{1, 0}, vocabulary, 8);
    EXPECT_EQ(token, 1502) << "no Latin candidate";
}

} // namespace
