// The real tokenizer files fetched by scripts/setup, checked against independent tokenizers from
// npm run as black boxes on about 100 KB of Debian's licence texts and a multilingual paragraph.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"
#include "QuorbelCore/bench/PeerTexts.hpp"
#include "QuorbelCore/Tokenizers/PreTrainedTokenizer.hpp"
#include "TestSupport/ProjectPaths.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace quorbel {
namespace {

using peertexts::readFile;

PreTrainedTokenizer realTokenizer(const std::string& name) {
    const auto folder = testsupport::depsDirectory() / "tokenizers" / name;
    return PreTrainedTokenizer(configFromJSONObject(nlohmann::json::parse(readFile(folder / "tokenizer_config.json"))),
                               configFromJSONObject(nlohmann::json::parse(readFile(folder / "tokenizer.json"))), true);
}

// The licence texts and, for the byte-level files, a multilingual paragraph. The WordPiece peer
// departs from the model on accented words after the start of its input (unknown, where the
// model folds the accents away), on CJK ideographs (continued with "##", where the model makes
// each a word) and on curly quotation marks (unknown, where the model splits them off), so its
// comparison keeps to the licence texts.
std::string licenceTexts() { return peertexts::licences({"Apache-2.0", "GPL-2", "GPL-3", "MPL-2.0", "BSD", "Artistic"}); }

std::vector<std::int64_t> peerIds(const std::string& peer, const std::string& text) {
    testsupport::TemporaryDirectory folder;
    const auto file = folder.write("text.txt", text);
    const auto result = testsupport::runCommand({"node", (testsupport::sourceDirectory() / "QuorbelCore/bench/peer-encode.js").string(), peer,
                                                 (testsupport::depsDirectory() / "node_modules").string(), file.string()});
    if (!result.succeeded()) throw std::runtime_error("the peer failed: " + result.summary());
    return nlohmann::json::parse(result.standardOutput).at("ids").get<std::vector<std::int64_t>>();
}

// Where the ids part, the tokens around the first difference, for the failure message.
std::string firstDifference(const PreTrainedTokenizer& tokenizer, const std::vector<std::int64_t>& ours, const std::vector<std::int64_t>& theirs) {
    std::size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
    std::string message = "first difference at " + std::to_string(at) + ":";
    for (std::size_t i = at > 3 ? at - 3 : 0; i < at + 4; ++i) {
        message += "\n  ours " + (i < ours.size() ? tokenizer.convertIdToToken(ours[i]).value_or("?") : std::string("-")) + " | theirs " +
                   (i < theirs.size() ? tokenizer.convertIdToToken(theirs[i]).value_or("?") : std::string("-"));
    }
    return message;
}

TEST(PeerAgreement, ByteLevelGpt2MatchesTiktoken) {
    const auto tokenizer = realTokenizer("gpt2");
    const std::string text = licenceTexts() + peertexts::multilingual();
    const auto ours = tokenizer.encode(text);
    const auto theirs = peerIds("gpt2", text);
    EXPECT_TRUE(ours == theirs) << firstDifference(tokenizer, ours, theirs);
    EXPECT_EQ(tokenizer.decode(ours), text);
}

TEST(PeerAgreement, WordPieceMatchesBertTokenizer) {
    const auto tokenizer = realTokenizer("bert");
    // Words only, as the peer sees them: it adds no [CLS] and [SEP].
    const std::string text = peertexts::wordPieceComparable(licenceTexts());
    const auto ours = tokenizer.encode(text, false);
    const auto theirs = peerIds("bert", text);
    EXPECT_TRUE(ours == theirs) << firstDifference(tokenizer, ours, theirs);
}

TEST(PeerAgreement, GeneratedUnigramCutsWordsWhole) {
    const auto tokenizer = realTokenizer("unigram");
    EXPECT_EQ(tokenizer.tokenize("The quick brown fox"),
              (std::vector<std::string>{"\u2581the", "\u2581quick", "\u2581brown", "\u2581fox"}));
    const auto ids = tokenizer.encode("The quick brown fox");
    EXPECT_EQ(ids.back(), *tokenizer.eosTokenId());
    EXPECT_EQ(tokenizer.decode(ids, true), "the quick brown fox");
}

} // namespace
} // namespace quorbel
