#pragma once
// Decoders turn token texts back into text pieces (markers removed, bytes rebuilt). They are
// built once from the "decoder" description by makeDecoder and are immutable.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/Config.hpp"

namespace quorbel {

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual std::vector<std::string> decode(const std::vector<std::string>& tokens) const = 0;
    std::vector<std::string> operator()(const std::vector<std::string>& tokens) const { return decode(tokens); }
};

/// The decoder a description names by its "type"; none without a description or a "type" text.
/// `addedTokens` are passed through whole by the byte-level kind. Throws TokenizerBuildError
/// with the component's message for a description it cannot build.
std::shared_ptr<const Decoder> makeDecoder(const std::optional<Config>& config,
                                           const std::optional<std::set<std::string>>& addedTokens = std::nullopt);

} // namespace quorbel
