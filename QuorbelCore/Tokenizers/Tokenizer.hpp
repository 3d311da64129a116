#pragma once
// The contracts that tie a tokenizer together: the complete tokenizer, the tokenizing models
// (byte-pair, WordPiece, Unigram) and their construction, the tokenizer errors, and the readers
// of special-token texts in a tokenizer configuration.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "QuorbelCore/Tokenizers/Config.hpp"

namespace quorbel {

class TokenizerError : public std::runtime_error {
public:
    enum class Kind {
        unsupportedTokenizer,
        tooLong,
        mismatchedConfig,
        missingConfig,
        missingTokenizerClassInConfig,
        missingVocab,
        malformedVocab,
    };

    /// The tokenizer class name (after "Fast" is removed) that has no model.
    static TokenizerError unsupportedTokenizer(const std::string& name);
    static TokenizerError tooLong(const std::string& text);
    static TokenizerError mismatchedConfig(const std::string& message);
    static TokenizerError missingConfig();
    static TokenizerError missingTokenizerClassInConfig();
    static TokenizerError missingVocab();
    static TokenizerError malformedVocab();

    Kind kind() const { return kind_; }
    /// The case's text payload; empty for cases without one.
    const std::string& payload() const { return payload_; }
    std::string errorDescription() const { return what(); }

private:
    TokenizerError(Kind kind, std::string payload, const std::string& description);
    Kind kind_;
    std::string payload_;
};

/// A tokenizer component that cannot be built from its description; the message is the
/// component's own ("Unsupported Normalizer type: X", "BPETokenizer requires merges" …).
class TokenizerBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The members of a Sequence component: each description in the list `member` built by `make`,
/// those that describe nothing skipped; throws TokenizerBuildError(`missing`) without a list.
template <class Component, class Make>
std::vector<std::shared_ptr<const Component>> sequenceMembers(const Config& config, const char* member, const char* missing, Make make) {
    const auto* descriptions = config[member].arrayElements();
    if (!descriptions) throw TokenizerBuildError(missing);
    std::vector<std::shared_ptr<const Component>> members;
    for (const auto& description : *descriptions)
        if (auto made = make(description)) members.push_back(std::move(made));
    return members;
}

/// Text to ids and back.
class Tokenizer {
public:
    virtual ~Tokenizer() = default;
    virtual std::vector<std::string> tokenize(const std::string& text) const = 0;
    virtual std::vector<std::int64_t> encode(const std::string& text) const { return encode(text, true); }
    virtual std::vector<std::int64_t> encode(const std::string& text, bool addSpecialTokens) const = 0;
    virtual std::string decode(const std::vector<std::int64_t>& tokens) const { return decode(tokens, false); }
    virtual std::string decode(const std::vector<std::int64_t>& tokens, bool skipSpecialTokens) const = 0;
    virtual std::optional<std::int64_t> convertTokenToId(const std::string& token) const = 0;
    virtual std::vector<std::optional<std::int64_t>> convertTokensToIds(const std::vector<std::string>& tokens) const;
    virtual std::optional<std::string> convertIdToToken(std::int64_t id) const = 0;
    virtual std::vector<std::optional<std::string>> convertIdsToTokens(const std::vector<std::int64_t>& ids) const;
    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<std::int64_t> bosTokenId() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    virtual std::optional<std::int64_t> eosTokenId() const = 0;
    virtual std::optional<std::string> unknownToken() const = 0;
    virtual std::optional<std::int64_t> unknownTokenId() const = 0;
};

/// A model that cuts one pre-tokenized piece into tokens.
class TokenizingModel {
public:
    virtual ~TokenizingModel() = default;
    virtual std::vector<std::string> tokenize(const std::string& text) const = 0;
    virtual std::optional<std::int64_t> convertTokenToId(const std::string& token) const = 0;
    virtual std::optional<std::string> convertIdToToken(std::int64_t id) const = 0;
    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<std::int64_t> bosTokenId() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    virtual std::optional<std::int64_t> eosTokenId() const = 0;
    virtual std::optional<std::string> unknownToken() const = 0;
    virtual std::optional<std::int64_t> unknownTokenId() const = 0;
    virtual bool fuseUnknownTokens() const = 0;
};

/// The added tokens of a description: token text to id.
using AddedTokens = std::unordered_map<std::string, std::int64_t>;

/// A model built from a tokenizer configuration and description; a model type provides a
/// constructor (tokenizerConfig, tokenizerData, addedTokens) that throws on a bad description.
class PreTrainedTokenizerModel : public TokenizingModel {};

/// The special-token text a configuration member holds: the member itself when it is text, else
/// its "content" when that is text.
std::optional<std::string> tokenText(const std::optional<Config>& value);
/// The unknown-token text of a tokenizer configuration: "unkToken"'s "content", else
/// "unkToken" itself when it is text.
std::optional<std::string> unknownTokenText(const Config& tokenizerConfig);

} // namespace quorbel
