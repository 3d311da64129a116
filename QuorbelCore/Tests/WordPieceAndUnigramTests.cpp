/*
 * Checks two ways of cutting text into vocabulary pieces, and the structures beneath the second.
 * BertTokenizer takes the longest matching piece from left to right, while UnigramTokenizer picks
 * the path with the highest total score. The tokenizers are built from inline JSON through small
 * helpers, so each table row holds its whole input and expected result. The trie and the lattice
 * are also driven directly, without a tokenizer around them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/BertTokenizer.hpp"
#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"
#include "QuorbelCore/Tokenizers/Trie.hpp"
#include "QuorbelCore/Tokenizers/UnigramTokenizer.hpp"

namespace quorbel {
namespace {

using Tokens = std::vector<std::string>;

Config json(const nlohmann::json& value) { return configFromJSONObject(value); }

BertTokenizer bert(const nlohmann::json& vocab, const nlohmann::json& config = nlohmann::json::object(),
                   const nlohmann::json& addedTokens = nlohmann::json::array(), const AddedTokens& added = {}) {
    return BertTokenizer(json(config), json({{"model", {{"vocab", vocab}}}, {"added_tokens", addedTokens}}), added);
}

TEST(WordPiece, CutsWordsIntoLongestPieces) {
    nlohmann::json vocab = {{"[UNK]", 0}, {"un", 1}, {"##aff", 2}, {"##able", 3}, {"hello", 4}, {",", 5}, {"world", 6}, {"!", 7},
                            {"[CLS]", 8}, {"[", 9}, {"cls", 10}, {"]", 11}, {"cafe", 12}, {"caf\u00e9", 17}, {"\u4F60", 13}, {"a", 14}, {"##a", 15},
                            {"x\ny", 16}};
    struct Case {
        const char* name;
        nlohmann::json config;
        std::string text;
        Tokens tokens;
    };
    // A piece inside a word carries ##, so unaffable is cut as un, then ##aff, then ##able. Text
    // is lower-cased and stripped of accents by default, but [CLS] in its exact spelling is left
    // whole while [cls] falls apart into three pieces. With lower-casing off, the decomposed cafe
    // plus accent still finds the composed entry, and the token keeps the spelling of the input.
    const std::vector<Case> cases = {
        {"pieces", {}, "unaffable", {"un", "##aff", "##able"}},
        {"lower-cased punctuation", {}, "Hello, World!", {"hello", ",", "world", "!"}},
        {"never split", {}, "[CLS] [cls]", {"[CLS]", "[", "cls", "]"}},
        {"accents folded", {}, "Caf\u00e9", {"cafe"}},
        {"canonical lookup without lower-casing", {{"do_lower_case", false}}, "cafe\u0301", {"cafe\u0301"}},
        {"case kept without lower-casing", {{"do_lower_case", false}}, "Cafe", {"[UNK]"}},
        {"line break does not cut", {}, "x\ny", {"x\ny"}},
        {"ideograph spaced", {}, "a\u4F60a", {"a", "\u4F60", "a"}},
        {"ideograph kept", {{"handle_chinese_chars", false}}, "a\u4F60", {"[UNK]"}},
        {"hundred characters", {}, std::string(100, 'a'), Tokens(100, "##a")},
        {"hundred and one", {}, std::string(101, 'a'), {"[UNK]"}},
    };
    for (auto c : cases) {
        // The row is filled with 100 copies of ##a, but the first piece of a word has no prefix.
        // The loop copies each case so that it can be changed here. A word of 101 characters is
        // over the limit and becomes [UNK] as a whole.
        if (std::string(c.name) == "hundred characters") c.tokens[0] = "a";
        EXPECT_EQ(bert(vocab, c.config).tokenize(c.text), c.tokens) << c.name;
    }
    // Once the rest of a word has no matching piece, the whole word turns into [UNK]; un and ##aff
    // are not kept.
    nlohmann::json withoutAble = vocab;
    withoutAble.erase("##able");
    EXPECT_EQ(bert(withoutAble).tokenize("unaffable"), Tokens{"[UNK]"});
}

TEST(WordPiece, LaysAddedTokensOverTheVocabulary) {
    // The text hi has id 1 in the vocabulary, 5 in added_tokens and 9 in the last argument, and 9
    // must win. The entry whose id is a text is ignored, so skip ends up at the unknown id 0.
    const auto model = bert({{"[UNK]", 0}, {"hi", 1}, {"caf\u00e9", 2}, {"</s>", 3}}, {{"eos_token", "</s>"}, {"bos_token", {{"content", "<s>"}}}},
                            {{{"id", 5}, {"content", "hi"}}, {{"id", "x"}, {"content", "skip"}}}, {{"hi", 9}});
    EXPECT_EQ(model.convertTokenToId("hi"), 9);
    EXPECT_EQ(model.convertTokenToId("cafe\u0301"), 2);  // canonically equivalent
    EXPECT_EQ(model.convertTokenToId("skip"), 0);
    EXPECT_EQ(model.unknownTokenId(), 0);
    EXPECT_EQ(model.eosTokenId(), 3);
    EXPECT_EQ(model.bosToken(), std::nullopt);
    EXPECT_EQ(model.convertIdToToken(2), "caf\u00e9");
    // A vocabulary given as an array has no token names and must be refused.
    EXPECT_THROW(BertTokenizer(json({}), json({{"model", {{"vocab", {1, 2}}}}}), {}), TokenizerError);
}

UnigramTokenizer unigram(const nlohmann::json& vocab, const nlohmann::json& unkId = 0, const nlohmann::json& config = nlohmann::json::object()) {
    return UnigramTokenizer(json(config), json({{"model", {{"vocab", vocab}, {"unk_id", unkId}}}}), {});
}

TEST(Unigram, PicksTheBestScoringPath) {
    struct Case {
        const char* name;
        const char* vocab;
        std::string text;
        Tokens pieces;
    };
    // A path scores the sum of its pieces. For ab, the pieces a and b give -2, so the whole piece
    // wins at -1.5, loses at -2.5, and also wins the tie at -2 because it starts earlier.
    const std::vector<Case> cases = {
        {"longer piece wins", R"([["<unk>", 0], ["a", -1], ["b", -1], ["ab", -1.5]])", "ab", {"ab"}},
        {"shorter pieces win", R"([["<unk>", 0], ["a", -1], ["b", -1], ["ab", -2.5]])", "ab", {"a", "b"}},
        {"tie goes to the earlier start", R"([["<unk>", 0], ["a", -1], ["b", -1], ["ab", -2]])", "ab", {"ab"}},
        {"unknown characters stay apart", R"([["<unk>", 0], ["a", -1]])", "axy\u0430", {"a", "x", "y", "\u0430"}},
        {"empty", R"([["<unk>", 0], ["a", -1]])", "", {}},
        {"piece never splits a character", R"([["<unk>", 0], ["e", -1], ["e\u0301", -5]])", "e\u0301e", {"e\u0301", "e"}},
        {"last element is the score", R"([["<unk>", 0], ["a", -1, -9], ["b", -1], ["ab", -3]])", "ab", {"ab"}},
    };
    // In the last row the score of a is -9, not -1: a and b then total -10 and ab wins with -3,
    // while a score of -1 would give -2 and split the text. In the row before it, e must not match
    // the first half of an accented character, however much better it scores.
    for (const auto& c : cases) EXPECT_EQ(unigram(nlohmann::json::parse(c.vocab)).tokenize(c.text), c.pieces) << c.name;
}

TEST(Unigram, ReadsItsVocabularyAndRefusesBadOnes) {
    const auto model = unigram(nlohmann::json::parse(R"([["<unk>", 1000], [" ", 1001], ["</s>", 1002]])"), 0, {{"eos_token", "</s>"}});
    // The smallest score listed is 1000, so the expected 999 shows that minScore() is not simply
    // the lowest entry.
    EXPECT_EQ(model.minScore(), 999.0f);
    EXPECT_EQ(model.bosToken(), " ");
    // Ids are positions in the vocabulary array, so the space at index 1 is the beginning token
    // and valid ids run from 0 to 2. A vocabulary without a space entry has no beginning id, as
    // the last check shows.
    EXPECT_EQ(model.bosTokenId(), 1);
    EXPECT_EQ(model.eosTokenId(), 2);
    EXPECT_TRUE(model.fuseUnknownTokens());
    EXPECT_EQ(model.convertIdToToken(-1), std::nullopt);
    EXPECT_EQ(model.convertIdToToken(3), std::nullopt);
    EXPECT_EQ(model.convertTokenToId("zz"), 0);
    EXPECT_EQ(unigram(nlohmann::json::parse(R"([["<unk>", 0], ["a", -1]])")).bosTokenId(), std::nullopt);

    struct Case {
        const char* name;
        nlohmann::json model;
        TokenizerError::Kind kind;
    };
    // unk_id has to be an index into the vocabulary. With one entry only 0 is valid, so both -1
    // and 1 are refused.
    const std::vector<Case> cases = {
        {"no vocabulary", nlohmann::json::parse(R"({"unk_id": 0})"), TokenizerError::Kind::missingVocab},
        {"entry without score", nlohmann::json::parse(R"({"vocab": [["a"]], "unk_id": 0})"), TokenizerError::Kind::malformedVocab},
        {"empty entry", nlohmann::json::parse(R"({"vocab": [[]], "unk_id": 0})"), TokenizerError::Kind::malformedVocab},
        {"text score", nlohmann::json::parse(R"({"vocab": [["a", "1"]], "unk_id": 0})"), TokenizerError::Kind::malformedVocab},
        {"no unknown id", nlohmann::json::parse(R"({"vocab": [["a", -1]]})"), TokenizerError::Kind::malformedVocab},
        {"negative unknown id", nlohmann::json::parse(R"({"vocab": [["a", -1]], "unk_id": -1})"), TokenizerError::Kind::malformedVocab},
        {"unknown id past the end", nlohmann::json::parse(R"({"vocab": [["a", -1]], "unk_id": 1})"), TokenizerError::Kind::malformedVocab},
    };
    for (const auto& c : cases) {
        try {
            UnigramTokenizer(json({}), json({{"model", c.model}}), {});
            ADD_FAILURE() << c.name;
        } catch (const TokenizerError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
        }
    }
}

TEST(Unigram, TrieFindsStoredPrefixesShortestFirst) {
    CharacterTrie trie;
    for (const char* text : {"ab", "a", "abcd", "b", "e\u0301x"}) trie.addText(text);
    struct Case {
        std::string text;
        Tokens prefixes;
    };
    // Walking abcde passes a, ab, abc and abcd, but abc was not stored and is left out. The
    // accented e is a single character in the trie, so plain ex finds nothing.
    const std::vector<Case> cases = {
        {"abcde", {"a", "ab", "abcd"}},
        {"abc", {"a", "ab"}},
        {"ba", {"b"}},
        {"e\u0301xy", {"e\u0301x"}},
        {"ex", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(trie.commonPrefixes(c.text), c.prefixes) << c.text;
    EXPECT_FALSE(trie.root().isLeaf);
    // An empty sequence ends at the root itself, which is why the root becomes a leaf only now.
    trie.addSequence({});
    EXPECT_TRUE(trie.root().isLeaf);

    Trie<int> numbers;
    numbers.addSequences({{1, 2}, {1, 2, 3}});
    // The matches are handed out one at a time, shortest first, until next() returns nothing. The
    // node for 1, 2 is reported although the longer sequence passes through it.
    auto leaves = numbers.leavesWithCommonPrefix({1, 2, 3, 4});
    EXPECT_EQ(leaves.next(), (std::vector<int>{1, 2}));
    EXPECT_EQ(leaves.next(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(leaves.next(), std::nullopt);
}

TEST(Unigram, LatticeNodesDescribeThemselves) {
    // The offsets 0, 1 and 2 bound the two characters, so a node at start 1 with length 1 covers
    // b.
    TokenLattice lattice("ab", {0, 1, 2}, 1, 2);
    lattice.addNode(0, 1, -1.5f, 7);
    // Checked before a path is computed, so the node has no predecessor and its backtrace score is
    // still 0.
    EXPECT_EQ(lattice.nodes().back().description(),
              "TokenLatticeNode(tokenId: 7, startOffset: 0, length: 1, score: -1.5, prev: false, backtraceScore: 0)");
    lattice.addNode(1, 1, -0.1f, 8);
    EXPECT_EQ(lattice.bestPathPieces(), (Tokens{"a", "b"}));
    // A lattice with a gap has no path.
    TokenLattice gap("ab", {0, 1, 2}, 1, 2);
    // Only a is covered, so nothing connects to the end of the text and the result is empty rather
    // than a partial path.
    gap.addNode(0, 1, -1, 7);
    EXPECT_TRUE(gap.bestPath().empty());
}

} // namespace
} // namespace quorbel
