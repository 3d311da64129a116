#pragma once
// The complete tokenizer, assembled from a model's tokenizer description ("tokenizer.json") and
// tokenizer configuration ("tokenizer_config.json"): added tokens are cut out first, every other
// section is normalized, pre-tokenized and tokenized by the model, special tokens are added, and
// tokens become ids; decoding maps ids back, runs the decoder and cleans up spaces.

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "QuorbelCore/Tokenizers/Config.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace platform {
class RegularExpression;
}

namespace quorbel {

class Normalizer;
class PreTokenizer;
class PostProcessor;
class Decoder;

/// A tokenizer class name with every "Fast" in it removed ("LlamaTokenizerFast" → "LlamaTokenizer").
std::string tokenizerClassWithoutFast(std::string name);

/// The model a configuration's "tokenizer_class" names ("Fast" removed anywhere in it). Throws
/// TokenizerError (missingTokenizerClassInConfig, unsupportedTokenizer when strict) or the
/// model's own error; an unknown class without `strict` prints a warning and uses byte-pair.
std::unique_ptr<TokenizingModel> selectTokenizerModel(const Config& tokenizerConfig, const Config& tokenizerData,
                                                      const AddedTokens& addedTokens, bool strict);

class PreTrainedTokenizer : public Tokenizer {
public:
    /// Throws the errors of the model selection, of the model and of the components
    /// (TokenizerBuildError with the component's message).
    PreTrainedTokenizer(const Config& tokenizerConfig, const Config& tokenizerData, bool strict);
    ~PreTrainedTokenizer() override;

    std::vector<std::string> tokenize(const std::string& text) const override;
    using Tokenizer::encode;
    /// Throws TokenizerError (mismatchedConfig) naming a token that has no id in the model.
    std::vector<std::int64_t> encode(const std::string& text, bool addSpecialTokens) const override;
    using Tokenizer::decode;
    std::string decode(const std::vector<std::int64_t>& tokens, bool skipSpecialTokens) const override;
    std::optional<std::int64_t> convertTokenToId(const std::string& token) const override;
    std::optional<std::string> convertIdToToken(std::int64_t id) const override;
    std::optional<std::string> bosToken() const override { return model_->bosToken(); }
    std::optional<std::int64_t> bosTokenId() const override { return model_->bosTokenId(); }
    std::optional<std::string> eosToken() const override { return model_->eosToken(); }
    std::optional<std::int64_t> eosTokenId() const override { return model_->eosTokenId(); }
    std::optional<std::string> unknownToken() const override { return model_->unknownToken(); }
    std::optional<std::int64_t> unknownTokenId() const override { return model_->unknownTokenId(); }

    const TokenizingModel& model() const { return *model_; }
    const Config& tokenizerConfig() const { return tokenizerConfig_; }

    /// The sections of a text around its added tokens (the whole text without a matcher).
    std::vector<std::string> addedTokenSections(const std::string& text) const;

protected:
    /// The added tokens marked special: text to id.
    const std::unordered_map<std::string, std::int64_t>& specialTokens() const { return specialTokens_; }

private:
    std::unique_ptr<TokenizingModel> model_;
    std::set<std::string> addedTokens_;
    std::unordered_map<std::string, std::int64_t> specialTokens_;
    std::shared_ptr<const platform::RegularExpression> addedTokensRegex_;
    std::shared_ptr<const PreTokenizer> preTokenizer_;
    std::shared_ptr<const Normalizer> normalizer_;
    std::shared_ptr<const PostProcessor> postProcessor_;
    std::shared_ptr<const Decoder> decoder_;
    Config tokenizerConfig_;
    bool cleanUpTokenizationSpaces_ = true;
};

} // namespace quorbel
