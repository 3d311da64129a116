#pragma once
// The tokenizer for configurations naming "LlamaTokenizer": the description is rewritten before
// the ordinary assembly (a template post-processor from the bos/eos settings and, outside legacy
// mode, no normalizer and a Metaspace pre-tokenizer), and outside legacy mode a text is split with
// the word mark in front.

#include <optional>

#include "QuorbelCore/Tokenizers/PreTrainedTokenizer.hpp"

namespace quorbel {

class LlamaPreTrainedTokenizer : public PreTrainedTokenizer {
public:
    /// Throws TokenizerError (mismatchedConfig) for add_bos_token/add_eos_token without their token,
    /// and the errors of the ordinary assembly.
    LlamaPreTrainedTokenizer(const Config& tokenizerConfig, const Config& tokenizerData, bool strict);

    /// None when the description's own post-processor is a template one (it stays); otherwise the
    /// template description built from add_bos_token/bos_token and add_eos_token/eos_token.
    static std::optional<Config> updatePostProcessor(const Config& tokenizerConfig, const std::optional<Config>& processorConfig);

    std::vector<std::string> tokenize(const std::string& text) const override;
    bool isLegacy() const { return isLegacy_; }

private:
    bool isLegacy_;
};

} // namespace quorbel
