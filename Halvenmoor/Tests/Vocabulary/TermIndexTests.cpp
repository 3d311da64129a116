// Edit distance, similarity and the BK-tree over vocabulary terms.

#include "Halvenmoor/Vocabulary/BKTree.hpp"
#include "Halvenmoor/Vocabulary/StringUtils.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using halvenmoor::BKTree;
using halvenmoor::CustomVocabularyTerm;
namespace StringUtils = halvenmoor::StringUtils;

// Checks the edit distance first, then the similarity derived from it, then the tree that searches
// vocabulary terms by that distance. The order matters when reading a failure: the tree test
// computes its expected answers with the same distance function, so it shows only that the tree
// agrees with a plain scan. The distances themselves are pinned by the literal cases in the first
// test.
TEST(TermIndex, EditDistanceOverCharactersAndLists) {
    struct Case {
        std::string a;
        std::string b;
        std::int64_t distance;
    };
    // A swap costs two edits, as "ab" to "ba" shows. Distance counts characters, not bytes: "café"
    // to "cafe" is 1, where UTF-8 bytes would give 2, and the composed and decomposed forms of é
    // are equal.
    for (const auto& c : std::vector<Case>{{"", "abc", 3},
                                           {"abc", "", 3},
                                           {"flaw", "lawn", 2},
                                           {"ab", "ba", 2},
                                           {"kitten", "sitting", 3},
                                           {"\u00e9", "e\u0301", 0},
                                           {"caf\u00e9", "cafe", 1},
                                           {"\U0001F44D\U0001F3FD", "\U0001F44D", 1}})
        EXPECT_EQ(StringUtils::levenshteinDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(StringUtils::levenshteinDistance(std::vector<int>{}, std::vector<int>{}), 0);
    EXPECT_EQ(StringUtils::levenshteinDistance(std::vector<int>{1, 2, 3}, std::vector<int>{1, 3}), 1);
}

TEST(TermIndex, SimilarityIgnoresCase) {
    EXPECT_EQ(StringUtils::stringSimilarity("", ""), 1.0f);
    EXPECT_EQ(StringUtils::stringSimilarity("Hello", "hello"), 1.0f);
    // One edit over three characters gives 1 - 1/3 = 0.6667. The tolerance is there because the
    // expected value is rounded.
    EXPECT_NEAR(StringUtils::stringSimilarity("abc", "abd"), 0.6667f, 1e-3);
    EXPECT_EQ(StringUtils::stringSimilarity("a", ""), 0.0f);
}

// Turns results into sorted "text:distance" strings, so that a comparison covers the term, its
// distance and repeated hits but not the order in which the tree returns them.
std::vector<std::string> textsOf(std::vector<BKTree::SearchResult> results) {
    std::vector<std::string> texts;
    for (const auto& result : results) texts.push_back(result.term.text + ":" + std::to_string(result.distance));
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST(TermIndex, TreeFindsEveryTermWithinTheDistance) {
    const BKTree empty({});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.count(), 0);
    EXPECT_TRUE(empty.search("x", 3).empty());

    // The two terms are at distance 0 once case is ignored. Both must stay in the tree and both
    // must be found, each with its own spelling.
    const BKTree duplicates({CustomVocabularyTerm("Alpha"), CustomVocabularyTerm("alpha")});
    EXPECT_EQ(duplicates.count(), 2);
    EXPECT_EQ(textsOf(duplicates.search("ALPHA", 0)), (std::vector<std::string>{"Alpha:0", "alpha:0"}));

    std::vector<CustomVocabularyTerm> terms;
    for (const char* text : {"Kubernetes", "kubectl", "Docker", "dock", "duck", "Marlow", "marrow", "Harlow", "book", "back"})
        terms.emplace_back(text);
    const BKTree tree(terms);
    EXPECT_EQ(tree.count(), 10);
    for (const std::string query : {"dock", "MARLOW", "bock", "kubernetis", "zzzz", "marlow "}) {
        // Starts at -1, which no distance can satisfy, so the scan expects nothing and the tree
        // must return nothing as well.
        for (std::int64_t distance = -1; distance <= 3; ++distance) {
            // The tree's answer equals a scan of every term.
            std::vector<std::string> expected;
            for (const auto& term : terms) {
                // The query is lowercased here because the scan compares with the lowercased term,
                // while the tree gets the query as written and has to ignore case itself. For
                // "bock" within 1 the scan finds dock, book and back.
                const auto d = StringUtils::levenshteinDistance(platform::lowercased(query), term.textLowercased);
                if (d <= distance) expected.push_back(term.text + ":" + std::to_string(d));
            }
            // Must be the same ordering that textsOf applies, or equal sets would compare as
            // different.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(textsOf(tree.search(query, distance)), expected) << query << " within " << distance;
        }
    }
    // Not trimmed: the trailing space is one edit.
    EXPECT_EQ(textsOf(tree.search("marlow ", 0)), std::vector<std::string>{});
    EXPECT_EQ(textsOf(tree.search("marlow ", 1)), (std::vector<std::string>{"Marlow:1"}));
}

} // namespace
