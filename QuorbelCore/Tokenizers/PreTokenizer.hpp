#pragma once
// Pre-tokenizers cut a normalized text into the pieces the model tokenizes one by one. They are
// built once from the "pre_tokenizer" description by makePreTokenizer and are immutable.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/Config.hpp"

namespace quorbel {

enum class PreTokenizerOption { firstSection };
using PreTokenizerOptions = std::set<PreTokenizerOption>;

class PreTokenizer {
public:
    virtual ~PreTokenizer() = default;
    virtual std::vector<std::string> preTokenize(const std::string& text, const PreTokenizerOptions& options) const = 0;
    /// Every text cut in turn, the pieces concatenated in order.
    std::vector<std::string> preTokenize(const std::vector<std::string>& texts, const PreTokenizerOptions& options) const;
    std::vector<std::string> operator()(const std::string& text, const PreTokenizerOptions& options = {}) const {
        return preTokenize(text, options);
    }
    std::vector<std::string> operator()(const std::vector<std::string>& texts, const PreTokenizerOptions& options = {}) const {
        return preTokenize(texts, options);
    }
};

/// The pre-tokenizer a description names by its "type"; none without a description or a
/// "type" text. Throws TokenizerBuildError for an unsupported type or a Sequence without a list.
std::shared_ptr<const PreTokenizer> makePreTokenizer(const std::optional<Config>& config);

} // namespace quorbel
