/*
 * Supplies the parts that do not depend on a particular tokenizer: the error factories, the list
 * conversions built on the virtual single-item ones, and the readers of special-token texts. Each
 * factory ties a kind to its message and, where there is one, a payload.
 */
#include "QuorbelCore/Tokenizers/Tokenizer.hpp"

namespace quorbel {

// The description becomes what(), while the payload stays apart so that a handler need not parse
// the message. For an unsupported "Foo" the payload is just "Foo".
TokenizerError::TokenizerError(Kind kind, std::string payload, const std::string& description)
    : std::runtime_error(description), kind_(kind), payload_(std::move(payload)) {}

TokenizerError TokenizerError::unsupportedTokenizer(const std::string& name) {
    return TokenizerError(Kind::unsupportedTokenizer, name, "The tokenizer type '" + name + "' is not supported.");
}
TokenizerError TokenizerError::tooLong(const std::string& text) {
    return TokenizerError(Kind::tooLong, text, "Input is too long: " + text);
}
TokenizerError TokenizerError::mismatchedConfig(const std::string& message) {
    return TokenizerError(Kind::mismatchedConfig, message, "Tokenizer configuration mismatch: " + message);
}
TokenizerError TokenizerError::missingConfig() {
    return TokenizerError(Kind::missingConfig, {}, "Tokenizer configuration is missing.");
}
TokenizerError TokenizerError::missingTokenizerClassInConfig() {
    return TokenizerError(Kind::missingTokenizerClassInConfig, {}, "The tokenizer class is not specified in the configuration.");
}
TokenizerError TokenizerError::missingVocab() {
    return TokenizerError(Kind::missingVocab, {}, "Vocabulary file is missing from the tokenizer configuration.");
}
TokenizerError TokenizerError::malformedVocab() {
    return TokenizerError(Kind::malformedVocab, {}, "The vocabulary file is malformed or corrupted.");
}

// Gives one entry per token in the same order, so results line up by index; a token without an id
// keeps its place as an empty optional.
std::vector<std::optional<std::int64_t>> Tokenizer::convertTokensToIds(const std::vector<std::string>& tokens) const {
    std::vector<std::optional<std::int64_t>> ids;
    ids.reserve(tokens.size());
    for (const auto& token : tokens) ids.push_back(convertTokenToId(token));
    return ids;
}

std::vector<std::optional<std::string>> Tokenizer::convertIdsToTokens(const std::vector<std::int64_t>& ids) const {
    std::vector<std::optional<std::string>> tokens;
    tokens.reserve(ids.size());
    for (const auto id : ids) tokens.push_back(convertIdToToken(id));
    return tokens;
}

std::optional<std::string> tokenText(const std::optional<Config>& value) {
    if (!value) return std::nullopt;
    // Plain text wins; only a value that is not text is searched for "content".
    if (const auto text = value->string()) return text;
    return (*value)["content"].string();
}

// Accepts both forms: {"content": "<unk>"} and a plain "<unk>" each give "<unk>". With neither,
// the result is empty.
std::optional<std::string> unknownTokenText(const Config& tokenizerConfig) {
    const Config member = tokenizerConfig["unkToken"];
    if (const auto content = member["content"].string()) return content;
    return member.string();
}

} // namespace quorbel
