/*
 * Checks the byte-pair tokenizer from three sides: which tokens a text becomes, which ids and
 * special tokens the configuration and vocabulary yield, and how construction fails. Most models
 * come from makeModel, which wraps a merge list and a vocabulary in the JSON layout the
 * constructor reads. A slow merge loop kept here, referenceMerges, serves as the oracle for the
 * tokenizer's own applyMerges. The last test feeds both of them the same random merges and texts
 * and expects identical strings.
 */
#include "QuorbelCore/Tokenizers/BPETokenizer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"

namespace quorbel {
namespace {

using Tokens = std::vector<std::string>;

BPETokenizer makeModel(const nlohmann::json& merges, const nlohmann::json& vocab, const nlohmann::json& config = nlohmann::json::object(),
                       const AddedTokens& added = {}) {
    // Merges and vocabulary must sit under "model"; the configuration is a separate object, and
    // added tokens bypass the JSON altogether.
    const nlohmann::json data = {{"model", {{"merges", merges}, {"vocab", vocab}}}};
    return BPETokenizer(configFromJSONObject(config), configFromJSONObject(data), added);
}

// The merge loop exactly as written: every pass collects the adjacent pairs, merges every
// non-overlapping occurrence of the best-ranked one from the left, until none is ranked.
std::string referenceMerges(const std::string& text, const std::map<std::pair<std::string, std::string>, int>& ranks) {
    // One symbol per user-perceived character, so "e" followed by U+0301 starts as a single symbol
    // and no merge can split it.
    std::vector<std::string> symbols;
    for (const auto character : platform::characters(text)) symbols.emplace_back(character);
    // With no pair to merge the text is its own result; this also covers the empty text.
    if (symbols.size() < 2) return text;
    while (true) {
        std::optional<std::pair<std::string, std::string>> best;
        int bestRank = 0;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const auto found = ranks.find({symbols[i], symbols[i + 1]});
            // The strict comparison keeps the leftmost pair on equal rank. A lower number is a
            // better rank, and bestRank counts only once best is set, so its initial 0 never
            // competes.
            if (found != ranks.end() && (!best || found->second < bestRank)) {
                best = found->first;
                bestRank = found->second;
            }
        }
        // The loop ends here because each pass with a best pair merges at least its first
        // occurrence, so the symbol list shrinks every time.
        if (!best) break;
        std::vector<std::string> next;
        std::size_t i = 0;
        while (i < symbols.size()) {
            // Seek the next symbol equal to the pair's first half. For the pair (a, a) over a a a,
            // the first round emits "aa" and moves i to 2; the second finds the last a without a
            // partner and emits it alone, giving "aa a".
            std::size_t j = i;
            while (j < symbols.size() && symbols[j] != best->first) ++j;
            // The run before the match is copied untouched; when there is no further match, this
            // copies the whole tail and the loop is done.
            next.insert(next.end(), symbols.begin() + static_cast<std::ptrdiff_t>(i), symbols.begin() + static_cast<std::ptrdiff_t>(j));
            if (j == symbols.size()) break;
            if (j + 1 < symbols.size() && symbols[j + 1] == best->second) {
                next.push_back(best->first + best->second);
                i = j + 2;
            } else {
                // The first half stands without its partner, so only one symbol is consumed. For
                // the pair (a, b) over a a b this emits a, then looks again from the second a and
                // finds ab.
                next.push_back(symbols[j]);
                i = j + 1;
            }
        }
        symbols = std::move(next);
        // Only a shortcut: another pass would find no pair and stop as well.
        if (symbols.size() == 1) break;
    }
    std::string joined;
    for (const auto& symbol : symbols) joined += (joined.empty() ? "" : " ") + symbol;
    return joined;
}

TEST(BPETokenizer, MergesByRankAndFallsBackToBytes) {
    struct Case {
        const char* name;
        nlohmann::json merges;
        nlohmann::json vocab;
        std::string text;
        Tokens tokens;
    };
    // In "later duplicate wins" the second "x y" moves that pair from rank 0 to rank 2, so "y z"
    // at rank 1 merges first and x is left alone. In "array entries" the 5 is ignored and the
    // entry reads as xy, z. The character é is not in its vocabulary and comes out as its two
    // UTF-8 bytes, C3 and A9.
    const std::vector<Case> cases = {
        {"two passes", {"a b", "ab c"}, {{"abc", 0}}, "abc", {"abc"}},
        {"first merge only", {"a b"}, {{"ab", 0}, {"c", 1}}, "abc", {"ab", "c"}},
        {"empty text", {"a b"}, {{"a", 0}}, "", {}},
        {"one character", {"a b"}, {{"a", 0}}, "a", {"a"}},
        {"unknown character", {"a b"}, {{"a", 0}}, "\u00e9", {"<0xC3>", "<0xA9>"}},
        {"space dropped", {"a b"}, {{"a", 0}, {"b", 1}}, "a b", {"a", "b"}},
        {"later duplicate wins", {"x y", "y z", "x y"}, {{"x", 0}, {"yz", 1}, {"xy", 2}, {"z", 3}}, "xyz", {"x", "yz"}},
        {"array entries", {{"x", "y"}, {"xy", 5, "z"}}, {{"xyz", 0}}, "xyz", {"xyz"}},
        {"short entries skipped", {"abc", {"a"}, "a b"}, {{"ab", 0}}, "ab", {"ab"}},
        {"non-entries skipped", {7, "a b"}, {{"ab", 0}}, "ab", {"ab"}},
        {"overlapping occurrences", {"a a"}, {{"aa", 0}, {"a", 1}}, "aaa", {"aa", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(makeModel(c.merges, c.vocab).tokenize(c.text), c.tokens) << c.name;
}

TEST(BPETokenizer, ReadsSpecialTokensAndAddedIds) {
    // The special tokens are given both as plain strings and as objects with a "content" member,
    // since both forms must be read. "ab" has id 0 in the vocabulary and 7 among the added tokens,
    // which shows which of the two wins.
    const auto model = makeModel({"a b"}, {{"ab", 0}, {"<unk>", 1}, {"</s>", 2}, {"<s>", 3}},
                                 {{"unk_token", {{"content", "<unk>"}}}, {"eos_token", "</s>"}, {"bos_token", {{"content", "<s>"}}}, {"fuse_unk", true}},
                                 {{"ab", 7}, {"<extra>", 8}});
    EXPECT_EQ(model.unknownToken(), "<unk>");
    EXPECT_EQ(model.unknownTokenId(), 1);
    EXPECT_EQ(model.eosTokenId(), 2);
    EXPECT_EQ(model.bosTokenId(), 3);
    EXPECT_TRUE(model.fuseUnknownTokens());
    EXPECT_EQ(model.convertTokenToId("ab"), 7);
    EXPECT_EQ(model.convertTokenToId("<extra>"), 8);
    // A token found nowhere gets the unknown token's id, while an id found nowhere gives no token
    // at all.
    EXPECT_EQ(model.convertTokenToId("zz"), 1);
    EXPECT_EQ(model.convertIdToToken(8), "<extra>");
    EXPECT_EQ(model.convertIdToToken(99), std::nullopt);
    // The unknown token's own text is emitted as bytes.
    EXPECT_EQ(model.tokenize("<unk>"), (Tokens{"<0x3C>", "<0x75>", "<0x6E>", "<0x6B>", "<0x3E>"}));
}

TEST(BPETokenizer, RefusesDescriptionsWithoutMergesOrVocabulary) {
    const auto build = [](const nlohmann::json& model) {
        BPETokenizer(Config(), configFromJSONObject({{"model", model}}), {});
    };
    // The handler names one exception type, so any other type escapes to the test framework and
    // counts as a failure, as does a build that succeeds.
    try {
        build({{"vocab", {{"a", 0}}}});
        FAIL();
    } catch (const TokenizerBuildError& error) {
        EXPECT_STREQ(error.what(), "BPETokenizer requires merges");
    }
    try {
        // Two plain strings in braces make a JSON array, so the vocabulary is present here but is
        // not a dictionary; that must be reported like a missing one.
        build({{"merges", {"a b"}}, {"vocab", {"a", "b"}}});
        FAIL();
    } catch (const TokenizerError& error) {
        EXPECT_EQ(error.kind(), TokenizerError::Kind::missingVocab);
    }
}

TEST(BPETokenizer, FastMergeLoopMatchesThePlainLoop) {
    // A fixed seed repeats the same generator output on every run, so a mismatch can be
    // reproduced.
    std::mt19937 random(20261216);
    // The two spellings of é are canonically equivalent but differ in bytes, so a merge for one
    // must not fire on the other. The space stays last because the texts below are drawn from all
    // entries but the last.
    const std::vector<std::string> alphabet = {"a", "b", "c", "d", "e\u0301", "\u00e9", " "};
    for (int round = 0; round < 60; ++round) {
        // Merges over random pieces, including pieces that only later merges can build, so a
        // merge can rank below the merges it depends on.
        std::vector<std::string> pool = alphabet;
        nlohmann::json merges = nlohmann::json::array();
        std::map<std::pair<std::string, std::string>, int> ranks;
        std::set<std::pair<std::string, std::string>> seen;
        const int count = 5 + static_cast<int>(random() % 25);
        std::vector<std::pair<std::string, std::string>> planned;
        for (int m = 0; m < count; ++m) {
            const auto& a = pool[random() % pool.size()];
            const auto& b = pool[random() % pool.size()];
            // A space separates the halves of a merge entry, so a piece that is a space could not
            // be written as one. Repeated pairs are dropped to keep one rank for each pair.
            if (a == " " || b == " " || !seen.insert({a, b}).second) continue;
            planned.emplace_back(a, b);
            // Growing the pool may move its strings and leave a and b dangling, so this has to be
            // their last use in the round.
            pool.push_back(a + b);
        }
        std::shuffle(planned.begin(), planned.end(), random);
        for (const auto& [a, b] : planned) {
            // The rank is the entry's position in the list, so it is taken before the entry is
            // appended.
            ranks[{a, b}] = static_cast<int>(merges.size());
            merges.push_back(a + " " + b);
        }
        const auto model = makeModel(merges, {{"a", 0}});
        for (int t = 0; t < 20; ++t) {
            std::string text;
            const int length = static_cast<int>(random() % 24);
            // Lengths run from 0 to 23, so empty and one-character texts, which skip the merge
            // loop, are compared too.
            for (int i = 0; i < length; ++i) text += alphabet[random() % (alphabet.size() - 1)];
            EXPECT_EQ(model.applyMerges(text), referenceMerges(text, ranks)) << text << " with " << merges.dump();
        }
    }
}

} // namespace
} // namespace quorbel
