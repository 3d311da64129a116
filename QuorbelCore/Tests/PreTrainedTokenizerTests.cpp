/*
 * Builds complete tokenizers and checks encoding, decoding and token lookup from end to end. Some
 * tests read a pair of JSON fixtures from the source tree; others lay a few JSON keys over a tiny
 * in-memory byte-pair model, so the ids they hard-code can be read off its vocabulary list. The
 * later tests pin down that text is cut at added tokens before the normalizer sees it, how decoded
 * spaces are cleaned up, and how the class name selects a model.
 */
#include "QuorbelCore/Tokenizers/PreTrainedTokenizer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"
#include "TestSupport/ProjectPaths.hpp"

namespace quorbel {
namespace {

using Tokens = std::vector<std::string>;
using Ids = std::vector<std::int64_t>;

Config fixture(const std::string& name) {
    // A file that can't be opened leaves the stream failed, and parsing it throws, so a missing
    // fixture ends the test with a parse error.
    std::ifstream file(testsupport::sourceDirectory() / "QuorbelCore/Tests/Fixtures" / name);
    return configFromJSONObject(nlohmann::json::parse(file));
}

PreTrainedTokenizer loaded(const std::string& folder) {
    return PreTrainedTokenizer(fixture(folder + "/tokenizer_config.json"), fixture(folder + "/tokenizer.json"), true);
}

// A small description around a byte-pair model whose vocabulary holds every letter and space.
PreTrainedTokenizer inline_(const nlohmann::json& extra, const nlohmann::json& config = {{"tokenizer_class", "GPT2Tokenizer"}},
                            bool strict = true) {
    nlohmann::json vocab = nlohmann::json::object();
    int id = 0;
    for (const char* token : {"x", "y", "a", "b", "X", " ", "<|a|>", "<|ab|>", "<s>", ",", "\u2581"}) vocab[token] = id++;
    nlohmann::json data = {{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}};
    // An argument of {} arrives as JSON null, which update would reject by throwing. Keys in extra
    // replace whole top-level entries, so passing "model" would discard the vocabulary above.
    if (extra.is_object()) data.update(extra);
    return PreTrainedTokenizer(configFromJSONObject(config), configFromJSONObject(data), strict);
}

TEST(PreTrainedTokenizer, EncodesAndDecodesAByteLevelDescription) {
    const auto tokenizer = loaded("bytelevel");
    struct Case {
        std::string text;
        Tokens tokens;
    };
    const std::vector<Case> cases = {
        {"hello world", {"hello", "\u0120world"}},
        {"<|endoftext|>hello", {"<|endoftext|>", "hello"}},
        {"hi <|endoftext|> \u00e9", {"h", "i", "\u0120", "<|endoftext|>", "\u0120", "\u00c3", "\u00a9"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenizer.tokenize(c.text), c.tokens) << c.text;
    const Ids ids = tokenizer.encode("hello world<|endoftext|>");
    EXPECT_EQ(tokenizer.decode(ids), "hello world<|endoftext|>");
    EXPECT_EQ(tokenizer.decode(ids, true), "hello world");
    EXPECT_EQ(tokenizer.eosTokenId(), tokenizer.convertTokenToId("<|endoftext|>"));
    // Any text comes back as it was with clean-up off, bytes outside the merges included.
    for (const std::string text : {"  tabs\tand\nlines ", "\u00e9t\u00e9 \U0001F600 \u4F60\u597D", "a , b . c !"})
        EXPECT_EQ(tokenizer.decode(tokenizer.encode(text)), text) << text;
}

TEST(PreTrainedTokenizer, EncodesAWordPieceDescription) {
    const auto tokenizer = loaded("wordpiece");
    EXPECT_EQ(tokenizer.tokenize("Hello, unaffable World!"), (Tokens{"hello", ",", "un", "##aff", "##able", "world", "!"}));
    const Ids ids = tokenizer.encode("Hello, world!");
    EXPECT_EQ(tokenizer.convertIdsToTokens(ids),
              (std::vector<std::optional<std::string>>{"[CLS]", "hello", ",", "world", "!", "[SEP]"}));
    // The lower-casing is not undone, but the spaces before "," and "!" are closed up and the two
    // bracketed tokens are skipped.
    EXPECT_EQ(tokenizer.decode(ids, true), "hello, world!");
    // With false as second argument, [CLS] and [SEP] are not added.
    EXPECT_EQ(tokenizer.encode("Hello", false), (Ids{*tokenizer.convertTokenToId("hello")}));
}

TEST(PreTrainedTokenizer, EncodesAUnigramDescriptionWithMetaspace) {
    const auto tokenizer = loaded("unigram");
    EXPECT_EQ(tokenizer.tokenize("the cat"), (Tokens{"\u2581the", "\u2581cat"}));
    // Unknown characters in a row fuse into one unknown token.
    EXPECT_EQ(tokenizer.tokenize("the qq"), (Tokens{"\u2581the", "\u2581", "q"}));
    const Ids ids = tokenizer.encode("the cat");
    EXPECT_EQ(ids.back(), *tokenizer.eosTokenId());
    EXPECT_EQ(tokenizer.decode(ids, true), "the cat");
}

TEST(PreTrainedTokenizer, CutsAddedTokensFirst) {
    // The "<s>" entry swallows blanks to its right, so "<s>   y" gives "<s>" and "y". The "X"
    // entry has a text where an id belongs, and "X" is still lower-cased like ordinary text.
    const nlohmann::json added = {
        {{"id", 6}, {"content", "<|a|>"}, {"special", true}},
        {{"id", 7}, {"content", "<|ab|>"}},
        {{"id", 8}, {"content", "<s>"}, {"rstrip", true}},
        {{"id", "none"}, {"content", "X"}},
    };
    const auto tokenizer = inline_({{"added_tokens", added}, {"normalizer", {{"type", "Lowercase"}}}});
    struct Case {
        std::string text;
        Tokens sections;
        Tokens tokens;
    };
    const std::vector<Case> cases = {
        {"x<|ab|>y", {"x", "<|ab|>", "y"}, {"x", "<|ab|>", "y"}},
        {"<s>   y", {"<s>", "y"}, {"<s>", "y"}},
        {"A<s>", {"A", "<s>"}, {"a", "<s>"}},
        {"X", {"X"}, {"x"}},
        {"X<|A|>", {"X", "<|A|>"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tokenizer.addedTokenSections(c.text), c.sections) << c.text;
        // The empty token list of this row is no expectation: only its sections are compared here,
        // and the encode call below covers its failure.
        if (c.text != "X<|A|>") {
            EXPECT_EQ(tokenizer.tokenize(c.text), c.tokens) << c.text;
        }
    }
    // "<" is in no merge or vocabulary entry and falls back to a byte token, which has no id
    // either; the model has no unknown token, so encoding fails naming it.
    try {
        (void)tokenizer.encode("<|A|>");
        FAIL();
    } catch (const TokenizerError& error) {
        // 3C is the ASCII code of "<", the first character that has no id.
        EXPECT_NE(std::string(error.what()).find("\"<0x3C>\""), std::string::npos);
    }
    EXPECT_EQ(tokenizer.decode({2, 6, 3}, true), "ab");
    // Id 99 lies beyond the vocabulary's 0 to 10 and adds nothing to the text, while the special
    // token stays because skipping is off.
    EXPECT_EQ(tokenizer.decode({2, 6, 99, 3}), "a<|a|>b");
    // A value that is not a list gives no cuts, even though the vocabulary itself holds "<|a|>".
    EXPECT_EQ(inline_({{"added_tokens", "not a list"}}).addedTokenSections("x<|a|>"), Tokens{"x<|a|>"});
}

TEST(PreTrainedTokenizer, OnlyTheFirstSectionIsMarkedFirst) {
    const auto tokenizer = inline_({{"added_tokens", {{{"id", 8}, {"content", "<s>"}}}},
                                    {"pre_tokenizer", {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"add_prefix_space", true},
                                                       {"prepend_scheme", "first"}}}});
    EXPECT_EQ(tokenizer.tokenize("a<s>b"), (Tokens{"\u2581", "a", "<s>", "b"}));
    // The added token is itself the first section here, so the "a" after it gets no mark.
    EXPECT_EQ(tokenizer.tokenize("<s>a"), (Tokens{"<s>", "a"}));
}

TEST(PreTrainedTokenizer, CleansUpDecodedSpaces) {
    const auto on = inline_({});
    // The other tokenizer leaves the setting out, which shows that clean-up is on by default.
    const auto off = inline_({}, {{"tokenizer_class", "GPT2Tokenizer"}, {"clean_up_tokenization_spaces", false}});
    // Without a decoder the tokens are joined as they are.
    const auto idsOf = [&](const std::string& text) {
        Ids ids;
        // Works byte by byte and dereferences the id unchecked, so the text may hold only
        // single-byte characters from the vocabulary.
        for (const char c : text) ids.push_back(*on.convertTokenToId(std::string(1, c)));
        return ids;
    };
    EXPECT_EQ(on.decode(idsOf("a , b")), "a, b");
    EXPECT_EQ(off.decode(idsOf("a , b")), "a , b");
}

TEST(PreTrainedTokenizer, SelectsItsModelByClassName) {
    struct Case {
        std::string className;
        bool strict;
        std::string error;
    };
    // "Fast" is ignored inside the name as well as at its end, as "GPT2FastTokenizer" shows.
    const std::vector<Case> cases = {
        {"GPT2TokenizerFast", true, ""},
        {"LlamaTokenizerFast", true, ""},
        {"GPT2FastTokenizer", true, ""},
        {"NoSuchTokenizer", true, "The tokenizer type 'NoSuchTokenizer' is not supported."},
        {"NoSuchTokenizer", false, ""},
    };
    for (const auto& c : cases) {
        try {
            // GoogleTest allows one stdout capture at a time, so both the normal path and the
            // handler must end it before the next row starts.
            testing::internal::CaptureStdout();
            inline_({}, {{"tokenizer_class", c.className}}, c.strict);
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(c.error, "") << c.className;
            // The warning must appear exactly when strict is off; this holds because the one
            // non-strict row also has the unknown name.
            EXPECT_EQ(printed.find("Warning: Tokenizer model class NoSuchTokenizer is not registered, falling back to a standard BPE implementation.\n") !=
                          std::string::npos,
                      !c.strict)
                << c.className;
        } catch (const TokenizerError& error) {
            (void)testing::internal::GetCapturedStdout();
            EXPECT_EQ(error.what(), c.error) << c.className;
        }
    }
    EXPECT_THROW(inline_({}, nlohmann::json::object()), TokenizerError);
    try {
        inline_({{"pre_tokenizer", {{"type", "Nope"}}}});
        FAIL();
    } catch (const TokenizerBuildError& error) {
        // Both sides are C strings, so EXPECT_EQ would compare addresses instead of text.
        EXPECT_STREQ(error.what(), "Unsupported PreTokenizer type: Nope");
    }
}

} // namespace
} // namespace quorbel
