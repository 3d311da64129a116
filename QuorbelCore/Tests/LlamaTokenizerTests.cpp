#include "QuorbelCore/Tokenizers/LlamaPreTrainedTokenizer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"
#include "TestSupport/ProjectPaths.hpp"

namespace quorbel {
namespace {

using Tokens = std::vector<std::string>;

Config llamaJson(const nlohmann::json& value) { return configFromJSONObject(value); }

// A byte-pair description with single letters, the word mark and two special tokens; its
// normalizer lower-cases, so whether it runs shows in the tokens.
nlohmann::json llamaDescription() {
    nlohmann::json vocab = nlohmann::json::object();
    int id = 0;
    for (const char* token : {"<unk>", "<s>", "</s>", "\u2581", "a", "b", "h", "i", "H", "I", " "}) vocab[token] = id++;
    return {{"added_tokens", {{{"id", 1}, {"content", "<s>"}, {"special", true}}, {{"id", 2}, {"content", "</s>"}, {"special", true}}}},
            {"normalizer", {{"type", "Lowercase"}}},
            {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}, {"unk_token", "<unk>"}}}};
}

nlohmann::json piece(const char* kind, const char* id, int typeId) { return {{kind, {{"id", id}, {"type_id", typeId}}}}; }

TEST(LlamaTokenizer, PostProcessorTemplateFromTheBosAndEosSettings) {
    struct Case {
        const char* name;
        nlohmann::json config;
        std::optional<nlohmann::json> processor;
        std::optional<nlohmann::json> single;  // none: the description's own processor stays
        std::optional<nlohmann::json> pair;
        const char* error = nullptr;
    };
    const nlohmann::json a = piece("Sequence", "A", 0), b = piece("Sequence", "B", 1);
    const std::vector<Case> cases = {
        {"neither set", nlohmann::json::object(), std::nullopt, nlohmann::json{a}, nlohmann::json{a, b}},
        {"bos as an object, eos as text",
         {{"add_bos_token", true}, {"bos_token", {{"content", "<s>"}}}, {"add_eos_token", true}, {"eos_token", "</s>"}},
         nlohmann::json{{"type", "ByteLevel"}},
         nlohmann::json{piece("SpecialToken", "<s>", 0), a, piece("SpecialToken", "</s>", 0)},
         nlohmann::json{piece("SpecialToken", "<s>", 0), a, piece("SpecialToken", "</s>", 0), piece("SpecialToken", "<s>", 1), b,
                        piece("SpecialToken", "</s>", 1)}},
        {"bos only, eos token given but not added", {{"add_bos_token", true}, {"bos_token", "<s>"}, {"eos_token", "</s>"}},
         std::nullopt, nlohmann::json{piece("SpecialToken", "<s>", 0), a},
         nlohmann::json{piece("SpecialToken", "<s>", 0), a, piece("SpecialToken", "<s>", 1), b}},
        {"a template stays even with inconsistent settings", {{"add_bos_token", true}, {"add_eos_token", true}},
         nlohmann::json{{"type", "TemplateProcessing"}, {"single", {a}}, {"pair", {a, b}}}, std::nullopt, std::nullopt},
        {"bos missing comes first", {{"add_bos_token", true}, {"add_eos_token", true}}, std::nullopt, std::nullopt, std::nullopt,
         "Tokenizer configuration mismatch: add_bos_token is True but bos_token is nil"},
        {"eos missing", {{"add_eos_token", true}, {"bos_token", "<s>"}}, std::nullopt, std::nullopt, std::nullopt,
         "Tokenizer configuration mismatch: add_eos_token is True but eos_token is nil"},
    };
    for (const auto& test : cases) {
        const std::optional<Config> processor = test.processor ? std::optional<Config>(llamaJson(*test.processor)) : std::nullopt;
        if (test.error) {
            try {
                LlamaPreTrainedTokenizer::updatePostProcessor(llamaJson(test.config), processor);
                ADD_FAILURE() << test.name << ": no error";
            } catch (const TokenizerError& error) {
                EXPECT_EQ(error.kind(), TokenizerError::Kind::mismatchedConfig) << test.name;
                EXPECT_STREQ(error.what(), test.error) << test.name;
            }
            continue;
        }
        const auto updated = LlamaPreTrainedTokenizer::updatePostProcessor(llamaJson(test.config), processor);
        if (!test.single) {
            EXPECT_FALSE(updated) << test.name;
            continue;
        }
        ASSERT_TRUE(updated) << test.name;
        EXPECT_EQ(encodeConfig(*updated), (nlohmann::json{{"type", "TemplateProcessing"}, {"single", *test.single}, {"pair", *test.pair}}))
            << test.name;
    }
}

TEST(LlamaTokenizer, LegacyKeepsTheDescriptionAndNonLegacyRewritesIt) {
    const nlohmann::json config = {{"tokenizer_class", "LlamaTokenizer"}, {"add_bos_token", true}, {"bos_token", "<s>"}};
    // Legacy (absent): the lower-casing normalizer runs, no pre-tokenizer, the template adds <s>.
    const LlamaPreTrainedTokenizer legacy(llamaJson(config), llamaJson(llamaDescription()), true);
    EXPECT_TRUE(legacy.isLegacy());
    EXPECT_EQ(legacy.tokenize("Hi"), (Tokens{"h", "i"}));
    EXPECT_EQ(legacy.encode("Hi"), (std::vector<std::int64_t>{1, 6, 7}));

    nlohmann::json nonLegacyConfig = config;
    nonLegacyConfig["legacy"] = false;
    auto description = llamaDescription();
    description["pre_tokenizer"] = {{"type", "Whitespace"}};
    const LlamaPreTrainedTokenizer rewritten(llamaJson(nonLegacyConfig), llamaJson(description), true);
    EXPECT_FALSE(rewritten.isLegacy());
    struct Case {
        std::string text;
        Tokens tokens;
    };
    const std::vector<Case> cases = {
        {"Hi", {"\u2581", "H", "i"}},                          // normalizer dropped; the mark in front
        {"a\u2581b", {"\u2581", "a", "\u2581", "b"}},           // a mark in the text is a blank
        {"<s>hi", {"<s>", "h", "i"}},                           // a leading mark before a special goes
    };
    for (const auto& test : cases) EXPECT_EQ(rewritten.tokenize(test.text), test.tokens) << test.text;
    // The empty text goes to the general tokenizer as it is.
    EXPECT_EQ(rewritten.tokenize(""), rewritten.PreTrainedTokenizer::tokenize(""));
    EXPECT_EQ(rewritten.encode("<s>hi"), (std::vector<std::int64_t>{1, 1, 6, 7}));
}

TEST(LlamaTokenizer, ConstructionFailsOnAMismatchedConfiguration) {
    const nlohmann::json config = {{"tokenizer_class", "LlamaTokenizer"}, {"add_eos_token", true}};
    EXPECT_THROW(LlamaPreTrainedTokenizer(llamaJson(config), llamaJson(llamaDescription()), true), TokenizerError);
}

nlohmann::json llamaFile(const char* name) {
    std::ifstream file(testsupport::depsDirectory() / "tokenizers/llama" / name);
    return nlohmann::json::parse(file);
}

// The LLaMA vocabulary and merges that scripts/setup brings, in the description form LLaMA 2
// models publish (legacy off, a template adding "<s>").
TEST(LlamaTokenizer, RealLlamaDescription) {
    const auto config = llamaFile("tokenizer_config.json");
    const auto description = llamaFile("tokenizer.json");
    const LlamaPreTrainedTokenizer tokenizer(llamaJson(config), llamaJson(description), true);
    using Ids = std::vector<std::int64_t>;
    EXPECT_EQ(tokenizer.tokenize("Hello world"), (Tokens{"\u2581Hello", "\u2581world"}));
    EXPECT_EQ(tokenizer.encode("Hello world"), (Ids{1, 15043, 3186}));
    EXPECT_EQ(tokenizer.encode("Hello world", false), (Ids{15043, 3186}));
    EXPECT_EQ(tokenizer.bosTokenId(), 1);
    // A character outside the vocabulary falls back to its bytes and decodes back whole.
    const auto llama = tokenizer.encode("\U0001F999 llama", false);
    EXPECT_EQ(tokenizer.convertIdToToken(llama.at(1)), "<0xF0>");
    EXPECT_EQ(tokenizer.decode(llama), "\U0001F999 llama");
    EXPECT_EQ(tokenizer.decode(tokenizer.encode("Hello world"), true), "Hello world");

    // Without the description's template, the settings build one: <s> in front, </s> behind.
    auto withEos = config;
    withEos["add_eos_token"] = true;
    auto withoutTemplate = description;
    withoutTemplate.erase("post_processor");
    const LlamaPreTrainedTokenizer both(llamaJson(withEos), llamaJson(withoutTemplate), true);
    EXPECT_EQ(both.encode("Hello world"), (Ids{1, 15043, 3186, 2}));
    // With the description's template in place, add_eos_token changes nothing.
    EXPECT_EQ(LlamaPreTrainedTokenizer(llamaJson(withEos), llamaJson(description), true).encode("Hello world"),
              (Ids{1, 15043, 3186}));

    // Legacy mode keeps the description's normalizer, which marks the word starts itself.
    auto legacyConfig = config;
    legacyConfig.erase("legacy");
    const LlamaPreTrainedTokenizer legacy(llamaJson(legacyConfig), llamaJson(description), true);
    EXPECT_TRUE(legacy.isLegacy());
    EXPECT_EQ(legacy.encode("Hello world"), (Ids{1, 15043, 3186}));
    // Non-legacy, a leading special token loses the word mark the tokenizer put before it.
    EXPECT_EQ(tokenizer.tokenize("</s>Hi").front(), "</s>");
}

} // namespace
} // namespace quorbel
