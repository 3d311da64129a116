/*
 * Checks the two text tokenizers, from punctuation clean-up to token ids. The grapheme tokenizer
 * loads one JSON file and encodes text behind a language tag, and the Nano tokenizer loads a
 * vocabulary, a merge list and added tokens from three files and works on byte characters. The
 * fixtures write small files into a temporary folder and construct a tokenizer from them, so load
 * errors surface in the make helpers. Range checks on ids are a separate step, validate, which is
 * called with the vocabulary size after loading.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ChatterboxFixtures.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoTokenizer.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTokenizer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fx = chatterbox_fixtures;
using halvenmoor::ChatterboxError;
using halvenmoor::ChatterboxNanoTokenizer;
using halvenmoor::ChatterboxTokenizer;
using Ids = std::vector<std::int64_t>;

// An empty result means that the body did not throw. Exceptions other than ChatterboxError pass
// through, which is why JSON parse errors are tested with EXPECT_THROW instead.
std::string tokenizerMalformedDetail(const std::function<void()>& body) {
    try {
        body();
    } catch (const ChatterboxError& error) {
        return error.detail();
    }
    return "";
}

TEST(ChatterboxTokenizerCleanUp, BothRuleSets) {
    struct Case {
        const char* input;
        const char* multilingual;
        const char* nano;
    };
    // The order of the steps shows in the results. Leading spaces hide the first letter from
    // capitalising, so "wait" stays small in both. The multilingual rules replace "..." by a comma
    // and a space after runs of spaces are collapsed, which leaves two spaces in "wait,  what."
    // They also turn " - " into a comma before the en dash becomes a hyphen, so the en dash case
    // keeps its hyphen. Blank text still gets a full stop there but stays empty under the Nano
    // rules, which also do not accept the ideographic full stop as an ending.
    const Case cases[] = {
        {"hello world", "Hello world.", "Hello world."},
        {"Ready?", "Ready?", "Ready?"},
        {"   ", ".", ""},
        {"", "You need to add some text for me to talk.", "You need to add some text for me to talk."},
        {"  wait...  what ", "wait,  what.", "wait... what."},
        {"a - b", "A, b.", "A - b."},
        {"a \u2013 b", "A - b.", "A - b."},
        {"one; two: three\u2026", "One,  two, three,", "One; two, three,"},
        {"\u201Cquoted\u201D \u2018x\u2019", "\"quoted\" 'x'.", "\"quoted\" 'x'."},
        {"\u00E9t\u00E9 \u3002", "\u00C9t\u00E9 \u3002", "\u00C9t\u00E9 \u3002."},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(ChatterboxTokenizer::normalizePunctuation(item.input), item.multilingual) << item.input;
        EXPECT_EQ(ChatterboxNanoTokenizer::normalizePunctuation(item.input), item.nano) << item.input;
    }
}

class ChatterboxGraphemeTokenizerTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder;

    // Writes the JSON and loads it at once, so a malformed file throws out of this helper and the
    // fault tests can wrap the call.
    ChatterboxTokenizer make(const nlohmann::json& json) {
        const auto path = folder.path() / "tokenizer.json";
        fx::writeText(path, json.dump());
        return ChatterboxTokenizer(path);
    }
    ChatterboxTokenizer fixture() {
        fx::writeMultilingualAux(folder.path(), fx::multilingualTestDimensions());
        return ChatterboxTokenizer(folder.path() / "tokenizer/grapheme_mtl_merged_expanded_v1.json");
    }
};

TEST_F(ChatterboxGraphemeTokenizerTest, EncodesTaggedLowerCasedDecomposedText) {
    const auto tokenizer = fixture();
    // '[en]hi[SPACE]there': tag and space marker are special tokens, "h i" merges, "r" is unknown.
    EXPECT_EQ(tokenizer.encode("Hi there", "EN"), (Ids{3, 7, 4, 9, 5, 10, 1, 10}));
    // 'É' becomes 'e' and a combining accent, which the vocabulary lacks.
    EXPECT_EQ(tokenizer.encode("\u00C9", "en"), (Ids{3, 10, 1}));
    // A tag that is no special token is plain text; "[" starting no token is a punctuation piece.
    EXPECT_EQ(tokenizer.encode("h[i", "fr"), (Ids{1, 1, 1, 1, 5, 1, 6}));
    // Tabs that reach the encoder are dropped by the pre-split.
    EXPECT_EQ(tokenizer.encode("hi\thi", "en"), (Ids{3, 7, 7}));
    EXPECT_EQ(tokenizer.unkId(), 1);
}

TEST_F(ChatterboxGraphemeTokenizerTest, MergeTableAndUnknownId) {
    // The merge list mixes both accepted forms, a pair in an array and a string with a space, with
    // two malformed entries, a triple and a number, that are skipped.
    const auto tokenizer = make({{"model",
                                  {{"vocab", {{"[UNK]", 0}, {"a", 2}, {"b", 3}, {"c", 4}, {"ab", 5}, {"abc", 6}}},
                                   {"merges", {nlohmann::json::array({"x", "y", "z"}), nlohmann::json::array({"ab", "c"}), "a b", 7}}}}});
    // The rank is the position in the list, counting skipped entries: the triple takes 0, so "ab
    // c" has 1 and "a b" has 2.
    EXPECT_EQ(tokenizer.mergeRank().at("ab c"), 1);
    EXPECT_EQ(tokenizer.mergeRank().at("a b"), 2);
    EXPECT_EQ(tokenizer.mergeRank().size(), 2u);
    // "ab c" ranks first but cannot apply until "a b" has produced "ab"; then "abc" becomes 6.
    // With no added tokens, the tag gives four unknown ids, and the space marker with the final d
    // gives eight.
    EXPECT_EQ(tokenizer.encode("abc d", "en"), (Ids{0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tokenizer.unkId(), 0);
    const auto withoutUnknown = make({{"model", {{"vocab", {{"a", 2}}}}}});
    // Without an "[UNK]" entry the id falls back to 1, whereas the tokenizer above took 0 from its
    // vocabulary.
    EXPECT_EQ(withoutUnknown.unkId(), 1);
    EXPECT_TRUE(withoutUnknown.addedTokens().empty());
}

TEST_F(ChatterboxGraphemeTokenizerTest, AddedTokensLongestFirst) {
    const auto tokenizer = make({{"model", {{"vocab", {{"a", 2}}}}},
                                 {"added_tokens",
                                  {{{"content", "[a]"}, {"id", 10}}, {{"content", "[ab]"}, {"id", 11}},
                                   {{"content", "[b]"}, {"id", 12}}, {{"content", "[en]"}, {"id", 13}, {"special", true}}}}});
    std::vector<std::string> order;
    for (const auto& token : tokenizer.addedTokens()) order.push_back(token.content);
    // Longer tokens come first, so that a short one cannot claim text that belongs to a longer
    // one. Tokens of equal length stand as they do in the file.
    EXPECT_EQ(order, (std::vector<std::string>{"[ab]", "[en]", "[a]", "[b]"}));
    // The tokens without a "special" flag are matched whole just like "[en]", and the trailing
    // letter goes through the vocabulary.
    EXPECT_EQ(tokenizer.encode("[ab][a]a", "en"), (Ids{13, 11, 10, 2}));
}

TEST_F(ChatterboxGraphemeTokenizerTest, FileFaultsAndValidation) {
    const std::pair<nlohmann::json, std::string> cases[] = {
        {nlohmann::json::array(), "tokenizer json missing model.vocab"},
        {{{"model", nlohmann::json::object()}}, "tokenizer json missing model.vocab"},
        {{{"model", {{"vocab", {{"a", "1"}}}}}}, "tokenizer json: non-integer id for vocab entry 'a'"},
        {{{"model", {{"vocab", {{"a", 1}}}}}, {"added_tokens", {{{"content", "[x]"}}}}},
         "tokenizer json: malformed added_tokens entry"},
    };
    for (const auto& [json, detail] : cases) EXPECT_EQ(tokenizerMalformedDetail([&] { make(json); }), detail) << json.dump();

    const auto tokenizer = fixture();
    // The highest id in the fixture is 10 and the bound is exclusive, so 11 passes and 10 fails.
    EXPECT_NO_THROW(tokenizer.validate(11));
    EXPECT_EQ(tokenizerMalformedDetail([&] { tokenizer.validate(10); }), "tokenizer vocab id 10 for 'e' outside 0..<10");
    const auto added = make({{"model", {{"vocab", {{"a", 1}}}}}, {"added_tokens", {{{"content", "[x]"}, {"id", 9}}}}});
    EXPECT_EQ(tokenizerMalformedDetail([&] { added.validate(5); }), "tokenizer added-token id 9 for '[x]' outside 0..<5");
    // The id of "a" fits a size of 1, but the unknown id that falls back to 1 does not, so it
    // needs a check of its own.
    const auto unknown = make({{"model", {{"vocab", {{"a", 0}}}}}});
    EXPECT_EQ(tokenizerMalformedDetail([&] { unknown.validate(1); }), "tokenizer [UNK] id 1 out of range");
    fx::writeText(folder.path() / "broken.json", "{");
    EXPECT_THROW(ChatterboxTokenizer(folder.path() / "broken.json"), nlohmann::json::parse_error);
}

class ChatterboxNanoTokenizerTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder;

    // The added tokens default to an empty object, which loads without error, unlike the empty
    // array in the fault test.
    ChatterboxNanoTokenizer make(const nlohmann::json& vocab, const std::string& merges,
                                 const nlohmann::json& added = nlohmann::json::object()) {
        fx::writeText(folder.path() / "vocab.json", vocab.dump());
        fx::writeText(folder.path() / "merges.txt", merges);
        fx::writeText(folder.path() / "added_tokens.json", added.dump());
        return ChatterboxNanoTokenizer(folder.path() / "vocab.json", folder.path() / "merges.txt",
                                       folder.path() / "added_tokens.json");
    }
};

TEST_F(ChatterboxNanoTokenizerTest, PiecesAndByteCharacters) {
    const auto tokenizer = make({{"a", 0}}, "");
    EXPECT_EQ(tokenizer.pieces("Hello world"), (std::vector<std::string>{"Hello", " world"}));
    EXPECT_EQ(tokenizer.pieces("it's"), (std::vector<std::string>{"it", "'s"}));
    // Of two spaces the second joins the following word and the first stays a piece of its own.
    // Digits take their leading space along as well.
    EXPECT_EQ(tokenizer.pieces("a  b 42!?"), (std::vector<std::string>{"a", " ", " b", " 42", "!?"}));
    const auto& bytes = ChatterboxNanoTokenizer::byteChars();
    // Printable bytes such as 65 stand for themselves, and the others are numbered upward from
    // U+0100 in byte order. Bytes 0 to 32 come first, so 32 becomes U+0120; 127 to 160 follow,
    // which makes 173 the 68th, U+0143.
    EXPECT_EQ(bytes[32], "\u0120");
    EXPECT_EQ(bytes[10], "\u010A");
    EXPECT_EQ(bytes[173], "\u0143");
    EXPECT_EQ(bytes[65], "A");
    EXPECT_EQ(bytes[0xC3] + bytes[0xA9], "\u00C3\u00A9"); // 'é' starts as two byte characters
}

TEST_F(ChatterboxNanoTokenizerTest, EncodesWithMergesAndDropsUnknownSymbols) {
    const nlohmann::json vocab{{"H", 1}, {"e", 2}, {"He", 3}, {"\u0120", 4}, {"w", 5}, {"\u0120w", 6}};
    // Neither the version line nor the blank line uses up a rank, so the two merges get 0 and 1.
    // This differs from the JSON merge list, where skipped entries are counted.
    const auto tokenizer = make(vocab, "#version: 0.2\nH e\n\n\u0120 w\n", {{"<x>", 9}});
    EXPECT_EQ(tokenizer.mergeRank().at("H e"), 0);
    EXPECT_EQ(tokenizer.mergeRank().at("\u0120 w"), 1);
    // "llo" and "orld" have no vocabulary entries and give nothing.
    EXPECT_EQ(tokenizer.encode("Hello world"), (Ids{3, 6}));
    // A special token inside a word is still split out.
    EXPECT_EQ(tokenizer.encode("He<x>w"), (Ids{3, 9, 5}));
    EXPECT_TRUE(tokenizer.encode(ChatterboxNanoTokenizer::normalizePunctuation("   ")).empty());
    EXPECT_NO_THROW(tokenizer.validate(10));
    EXPECT_EQ(tokenizerMalformedDetail([&] { tokenizer.validate(9); }), "added-token id 9 for '<x>' outside 0..<9");
}

TEST_F(ChatterboxNanoTokenizerTest, CarriageReturnMergesReadAsTheirLineFeedTwins) {
    const nlohmann::json vocab{{"H", 1}, {"e", 2}, {"He", 3}, {"\u0120", 4}, {"w", 5}, {"\u0120w", 6}};
    const auto unix = make(vocab, "#version: 0.2\nH e\n\u0120 w\n").encode("He we");
    // If the carriage return stayed on the line, the pair would read "e\r" and never match, and
    // "He we" would come out unmerged as 1, 2, 4, 5, 2.
    const auto windows = make(vocab, "#version: 0.2\r\nH e\r\n\u0120 w\r\n").encode("He we");
    EXPECT_EQ(unix, (Ids{3, 6, 2}));
    EXPECT_EQ(windows, unix);
}

TEST_F(ChatterboxNanoTokenizerTest, FileFaultsNameTheFile) {
    // A non-empty array is refused as a whole. Ids must be JSON integers, so the fraction 1.5 and
    // the string "9" fail below, and each message starts with the name of the file at fault.
    EXPECT_EQ(tokenizerMalformedDetail([&] { make(nlohmann::json::array({1}), ""); }), "vocab.json: not an object");
    EXPECT_EQ(tokenizerMalformedDetail([&] { make({{"a", 1.5}}, ""); }), "vocab.json: non-integer id for 'a'");
    EXPECT_EQ(tokenizerMalformedDetail([&] { make({{"a", 1}}, "", {{"<x>", "9"}}); }), "added_tokens.json: non-integer id for '<x>'");
    EXPECT_EQ(tokenizerMalformedDetail([&] { make({{"a", 1}}, "", nlohmann::json::array()); }), "added_tokens.json: not an object");
}

} // namespace
