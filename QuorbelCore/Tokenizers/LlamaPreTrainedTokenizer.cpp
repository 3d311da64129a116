/*
 * Adapts a tokenizer description to Llama before the base class is built from it. The constructor
 * passes the base a rewritten copy, in which the post-processor may be replaced by a template made
 * from the BOS and EOS settings and, in non-legacy mode, the normalizer and pre-tokenizer are
 * changed too. In that mode tokenize also puts the word mark before the text itself, so the
 * rewriting and tokenize must agree on the mode.
 */
#include "QuorbelCore/Tokenizers/LlamaPreTrainedTokenizer.hpp"

#include "QuorbelCore/Tokenizers/PostProcessor.hpp"

namespace quorbel {
namespace {

constexpr const char* llamaWordMark = "\u2581";

Config rewrittenLlamaDescription(const Config& tokenizerConfig, const Config& tokenizerData, bool isLegacy) {
    Config::Dictionary members = tokenizerData.dictionary(Config::Dictionary{});
    if (!isLegacy) {
        members.erase(BinaryDistinctString("normalizer"));
        members.insert_or_assign(BinaryDistinctString("pre_tokenizer"),
                                 Config::dictionaryLiteral({{"type", "Metaspace"},
                                                            {"replacement", llamaWordMark},
                                                            {"add_prefix_space", true},
                                                            {"prepend_scheme", "first"}}));
    }
    // The member is looked up in camelCase, which also finds the snake_case key, and is written
    // back under the latter to replace the entry from the file. No result leaves that entry alone.
    if (auto processor = LlamaPreTrainedTokenizer::updatePostProcessor(tokenizerConfig, tokenizerData.optionalMember("postProcessor")))
        members.insert_or_assign(BinaryDistinctString("post_processor"),
                                 Config(processor->dictionary(Config::Dictionary{})));
    return Config(std::move(members));
}

Config templatePiece(const char* kind, const std::string& id, int typeId) {
    return Config::dictionaryLiteral({{kind, Config::dictionaryLiteral({{"id", id}, {"type_id", typeId}})}});
}

} // namespace

std::optional<Config> LlamaPreTrainedTokenizer::updatePostProcessor(const Config& tokenizerConfig,
                                                                    const std::optional<Config>& processorConfig) {
    // An existing template that can be built is kept, and its BOS and EOS handling wins over the
    // flags below.
    if (makePostProcessor(processorConfig) && processorConfig && (*processorConfig)["type"].string() == "TemplateProcessing")
        return std::nullopt;
    const bool addBos = tokenizerConfig["addBosToken"].boolean(false);
    const auto bos = tokenText(tokenizerConfig.optionalMember("bosToken"));
    if (addBos && !bos) throw TokenizerError::mismatchedConfig("add_bos_token is True but bos_token is nil");
    const bool addEos = tokenizerConfig["addEosToken"].boolean(false);
    const auto eos = tokenText(tokenizerConfig.optionalMember("eosToken"));
    if (addEos && !eos) throw TokenizerError::mismatchedConfig("add_eos_token is True but eos_token is nil");

    Config::Array single;
    if (addBos) single.push_back(templatePiece("SpecialToken", *bos, 0));
    single.push_back(templatePiece("Sequence", "A", 0));
    if (addEos) single.push_back(templatePiece("SpecialToken", *eos, 0));
    // The pair repeats the single template and adds the second text with type id 1. With both
    // flags set it reads BOS A EOS BOS B EOS, with type ids 0 0 0 1 1 1.
    Config::Array pair = single;
    if (addBos) pair.push_back(templatePiece("SpecialToken", *bos, 1));
    pair.push_back(templatePiece("Sequence", "B", 1));
    if (addEos) pair.push_back(templatePiece("SpecialToken", *eos, 1));
    return Config::dictionaryLiteral({{"type", "TemplateProcessing"}, {"single", Config(std::move(single))}, {"pair", Config(std::move(pair))}});
}

// The legacy flag is read twice because the base class is initialized before isLegacy_ has a
// value. It defaults to true.
LlamaPreTrainedTokenizer::LlamaPreTrainedTokenizer(const Config& tokenizerConfig, const Config& tokenizerData, bool strict)
    : PreTrainedTokenizer(tokenizerConfig,
                          rewrittenLlamaDescription(tokenizerConfig, tokenizerData, tokenizerConfig["legacy"].boolean(true)), strict),
      isLegacy_(tokenizerConfig["legacy"].boolean(true)) {}

std::vector<std::string> LlamaPreTrainedTokenizer::tokenize(const std::string& text) const {
    if (isLegacy_ || text.empty()) return PreTrainedTokenizer::tokenize(text);
    std::string marked = llamaWordMark;
    const std::string mark = llamaWordMark;
    // Marks already in the text become spaces, so "▁a" is passed on as "▁ a"; other bytes are
    // copied unchanged.
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, mark.size(), mark) == 0) {
            marked += ' ';
            at += mark.size();
        } else {
            marked += text[at++];
        }
    }
    auto tokens = PreTrainedTokenizer::tokenize(marked);
    // When a special token comes first, the mark added above stands alone before it and is
    // dropped: "▁", "<s>", "Hi" becomes "<s>", "Hi" if "<s>" is special.
    if (tokens.size() > 1 && tokens[0] == mark && specialTokens().contains(tokens[1])) tokens.erase(tokens.begin());
    return tokens;
}

} // namespace quorbel
