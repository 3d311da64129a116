#pragma once
// Post-processors add a model's special tokens around the token texts of one text (or a pair).
// They are built once from the "post_processor" description by makePostProcessor.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/Config.hpp"

namespace quorbel {

class PostProcessor {
public:
    virtual ~PostProcessor() = default;
    virtual std::vector<std::string> postProcess(const std::vector<std::string>& tokens,
                                                 const std::optional<std::vector<std::string>>& pairTokens,
                                                 bool addSpecialTokens) const = 0;
    std::vector<std::string> operator()(const std::vector<std::string>& tokens,
                                        const std::optional<std::vector<std::string>>& pairTokens = std::nullopt,
                                        bool addSpecialTokens = true) const {
        return postProcess(tokens, pairTokens, addSpecialTokens);
    }
};

/// The post-processor a description names by its "type"; none without a description or a
/// "type" text. Throws TokenizerBuildError with the component's message otherwise.
std::shared_ptr<const PostProcessor> makePostProcessor(const std::optional<Config>& config);

} // namespace quorbel
