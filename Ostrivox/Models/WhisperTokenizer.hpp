#pragma once
// The tokenizer the Whisper decoder works with: conversions between text and ids, the ids of
// Whisper's special tokens, the language-token ids, and the grouping of a decoded token list
// into words (by complete characters for the languages written without spaces, otherwise at
// spaces and punctuation).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorbelCore/Tokenizers/TokenizerWrapper.hpp"

namespace ostrivox {

struct SpecialTokens {
    std::int64_t endToken = 0;
    std::int64_t englishToken = 0;
    std::int64_t noSpeechToken = 0;
    std::int64_t noTimestampsToken = 0;
    /// Every id at or above it is special; every id below it is text.
    std::int64_t specialTokenBegin = 0;
    std::int64_t startOfPreviousToken = 0;
    std::int64_t startOfTranscriptToken = 0;
    /// The timestamp token of 0.00 s; the following ids step by 0.02 s.
    std::int64_t timeTokenBegin = 0;
    std::int64_t transcribeToken = 0;
    std::int64_t translateToken = 0;
    std::int64_t whitespaceToken = 0;

    bool operator==(const SpecialTokens&) const = default;
};

/// Words and, for each, the ids whose decoded text it is.
struct WordTokens {
    std::vector<std::string> words{};
    std::vector<std::vector<std::int64_t>> wordTokens{};

    bool operator==(const WordTokens&) const = default;
};

class WhisperTokenizer {
public:
    virtual ~WhisperTokenizer() = default;
    virtual std::vector<std::int64_t> encode(const std::string& text) const = 0;
    virtual std::string decode(const std::vector<std::int64_t>& tokens) const = 0;
    virtual std::optional<std::int64_t> convertTokenToId(const std::string& token) const = 0;
    virtual std::optional<std::string> convertIdToToken(std::int64_t id) const = 0;
    virtual const SpecialTokens& specialTokens() const = 0;
    virtual const std::set<std::int64_t>& allLanguageTokens() const = 0;
    virtual WordTokens splitToWordTokens(const std::vector<std::int64_t>& tokenIds) const = 0;
};

class WhisperTokenizerWrapper final : public WhisperTokenizer {
public:
    /// Resolves the special ids (a token string missing from the vocabulary, including one the
    /// tokenizer maps to its unknown token, falls back to its id in the standard multilingual
    /// vocabulary) and the language ids above the special range's start.
    WhisperTokenizerWrapper(quorbel::TokenizerWrapper tokenizer, std::optional<std::filesystem::path> tokenizerFolder);

    std::vector<std::int64_t> encode(const std::string& text) const override { return tokenizer_.encode(text); }
    std::string decode(const std::vector<std::int64_t>& tokens) const override { return tokenizer_.decode(tokens); }
    std::optional<std::int64_t> convertTokenToId(const std::string& token) const override {
        return tokenizer_.convertTokenToId(token);
    }
    std::optional<std::string> convertIdToToken(std::int64_t id) const override { return tokenizer_.convertIdToToken(id); }
    const SpecialTokens& specialTokens() const override { return specialTokens_; }
    const std::set<std::int64_t>& allLanguageTokens() const override { return allLanguageTokens_; }

    /// Groups by complete characters when the text tokens' dominant language is Chinese
    /// (Cantonese included), Japanese, Thai, Lao or Burmese; otherwise at spaces and punctuation.
    /// Special tokens take part in the grouping; only the language detection leaves them out.
    WordTokens splitToWordTokens(const std::vector<std::int64_t>& tokenIds) const override;

    const quorbel::TokenizerWrapper& tokenizer() const { return tokenizer_; }
    const std::optional<std::filesystem::path>& tokenizerFolder() const { return tokenizerFolder_; }

private:
    /// The id of a string that is itself in the vocabulary; none for one the tokenizer maps to
    /// its unknown token.
    std::optional<std::int64_t> vocabularyId(const std::string& token) const;
    WordTokens splitByDecodedCharacters(const std::vector<std::int64_t>& tokenIds) const;
    WordTokens splitBySpaces(const std::vector<std::int64_t>& tokenIds) const;

    quorbel::TokenizerWrapper tokenizer_;
    std::optional<std::filesystem::path> tokenizerFolder_;
    SpecialTokens specialTokens_;
    std::set<std::int64_t> allLanguageTokens_;
};

/// The language code of the text's dominant language ("zh" for Chinese in either script), or
/// none when no language is recognised.
std::optional<std::string> dominantLanguageCode(const std::string& text);

} // namespace ostrivox
