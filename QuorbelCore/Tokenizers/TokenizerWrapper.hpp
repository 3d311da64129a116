#pragma once
// The entry points through which the Whisper library obtains and uses a tokenizer: loading from a
// hub repository or a local folder (AutoTokenizerWrapper), and the value handed back
// (TokenizerWrapper), which forwards every operation to the tokenizer it holds.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorbelCore/Hub/HubApiWrapper.hpp"
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace quorbel {

struct TokenizerWrapper {
    std::shared_ptr<const Tokenizer> impl;

    std::vector<std::string> tokenize(const std::string& text) const { return impl->tokenize(text); }
    std::vector<std::int64_t> encode(const std::string& text) const { return impl->encode(text); }
    std::vector<std::int64_t> encode(const std::string& text, bool addSpecialTokens) const { return impl->encode(text, addSpecialTokens); }
    std::string decode(const std::vector<std::int64_t>& tokens) const { return impl->decode(tokens); }
    std::string decode(const std::vector<std::int64_t>& tokens, bool skipSpecialTokens) const { return impl->decode(tokens, skipSpecialTokens); }
    std::optional<std::int64_t> convertTokenToId(const std::string& token) const { return impl->convertTokenToId(token); }
    std::vector<std::optional<std::int64_t>> convertTokensToIds(const std::vector<std::string>& tokens) const {
        return impl->convertTokensToIds(tokens);
    }
    std::optional<std::string> convertIdToToken(std::int64_t id) const { return impl->convertIdToToken(id); }
    std::vector<std::optional<std::string>> convertIdsToTokens(const std::vector<std::int64_t>& ids) const {
        return impl->convertIdsToTokens(ids);
    }
    std::optional<std::string> bosToken() const { return impl->bosToken(); }
    std::optional<std::int64_t> bosTokenId() const { return impl->bosTokenId(); }
    std::optional<std::string> eosToken() const { return impl->eosToken(); }
    std::optional<std::int64_t> eosTokenId() const { return impl->eosTokenId(); }
    std::optional<std::string> unknownToken() const { return impl->unknownToken(); }
    std::optional<std::int64_t> unknownTokenId() const { return impl->unknownTokenId(); }
};

namespace AutoTokenizerWrapper {

/// Loads the tokenizer of hub repository `pretrained` at revision "main": the class follows the
/// configuration's "tokenizer_class" (filled in from the model type when missing; "Fast" removed;
/// "LlamaTokenizer" gives the Llama tokenizer, anything else the general one). Blocks. Throws
/// TokenizerError (missingConfig without a tokenizer configuration, and the construction errors)
/// and the errors of configuration loading.
TokenizerWrapper fromPretrained(const std::string& pretrained, const HubApiWrapper& hubApi, bool strict);
/// Loads the tokenizer of a local folder, always with the general tokenizer class.
TokenizerWrapper fromModelFolder(const std::filesystem::path& modelFolder, const HubApiWrapper& hubApi, bool strict);

} // namespace AutoTokenizerWrapper

} // namespace quorbel
