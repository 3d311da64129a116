#pragma once
// g2pW polyphone disambiguation: a BERT-style classifier reads the sentence and the position of
// one polyphonic character and scores every reading of the catalog; the best of that
// character's own readings wins. Assets: "vocab.txt" (one token per line, id = line number),
// "POLYPHONIC_CHARS.txt" (lines "<hanzi> <bopomofo reading>") and the model "g2pw.mlmodelc"
// with int32 inputs "input_ids", "attention_mask", "token_type_ids" ([1, L]) and
// "target_position" ([1]), and the output "logits" (one score per catalog label).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

class MandarinBertTokenizer {
public:
    static constexpr int defaultMaxLength = 512;

    class LoadError : public std::runtime_error {
    public:
        enum class Kind { missingSpecialToken, emptyVocab };
        /// "BERT vocab is missing required special token '" + token + "'".
        static LoadError missingSpecialToken(std::string token);
        /// "BERT vocab at " + path + " is empty".
        static LoadError emptyVocab(std::filesystem::path url);
        Kind kind() const { return kind_; }
        const std::string& token() const { return token_; }
        const std::filesystem::path& url() const { return url_; }

    private:
        LoadError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
        Kind kind_;
        std::string token_;
        std::filesystem::path url_;
    };

    struct Encoded {
        std::vector<std::int32_t> inputIds;
        std::vector<std::int32_t> attentionMask;
        std::vector<std::int32_t> tokenTypeIds;
        /// The token index of each character that was encoded (cut-off characters have none).
        std::vector<int> tokenPositionForChar;
        bool operator==(const Encoded&) const = default;
    };

    using Vocabulary = std::unordered_map<std::string, std::int32_t>;

    /// Reads the vocabulary file; read errors are platform::FileError.
    static MandarinBertTokenizer load(const std::filesystem::path& vocabURL);
    /// Throws LoadError naming the first missing of [CLS], [SEP], [PAD], [UNK].
    explicit MandarinBertTokenizer(Vocabulary vocab);

    /// [CLS], the first maxLength − 2 characters, [SEP], then padding to maxLength (at least 2).
    Encoded encode(const std::vector<std::string>& chars, int maxLength) const;

    const Vocabulary& vocab() const { return vocab_; }
    std::int32_t clsId() const { return clsId_; }
    std::int32_t sepId() const { return sepId_; }
    std::int32_t padId() const { return padId_; }
    std::int32_t unkId() const { return unkId_; }

private:
    Vocabulary vocab_;
    std::int32_t clsId_ = 0;
    std::int32_t sepId_ = 0;
    std::int32_t padId_ = 0;
    std::int32_t unkId_ = 0;
};

class MandarinPolyphoneCatalog {
public:
    class LoadError : public std::runtime_error {
    public:
        /// "POLYPHONIC_CHARS.txt parse error: " + message.
        explicit LoadError(std::string message);
        const std::string& message() const { return message_; }

    private:
        std::string message_;
    };

    /// Reads the file; read errors are platform::FileError, a file that is not UTF-8 too.
    static MandarinPolyphoneCatalog load(const std::filesystem::path& fileURL);
    /// Throws LoadError for a malformed line.
    explicit MandarinPolyphoneCatalog(std::string_view text);

    /// The label indices of a character, or none when it is not polyphonic.
    const std::vector<int>* candidates(std::string_view character) const;
    std::optional<std::string> bopomofo(int label) const;
    std::optional<std::string> bopomofoDigitForm(int label) const;
    /// A trailing ˊ ˇ ˋ ˙ becomes 2 3 4 5; no mark appends 1; the empty label stays empty.
    static std::string toneDigitForm(std::string_view label);

    const std::vector<std::string>& chars() const { return chars_; }
    /// Every distinct reading, sorted by code point.
    const std::vector<std::string>& labels() const { return labels_; }
    const std::unordered_map<std::string, std::vector<int>>& candidatesByChar() const { return candidatesByChar_; }
    const std::unordered_map<std::string, int>& charIndex() const { return charIndex_; }

private:
    std::vector<std::string> chars_;
    std::vector<std::string> labels_;
    std::unordered_map<std::string, std::vector<int>> candidatesByChar_;
    std::unordered_map<std::string, int> charIndex_;
};

class MandarinG2pwModel {
public:
    class InferenceError : public std::runtime_error {
    public:
        enum class Kind { missingOutput, shapeMismatch };
        /// "g2pW model output '" + name + "' is missing".
        static InferenceError missingOutput(std::string name);
        /// "g2pW shape mismatch: " + detail.
        static InferenceError shapeMismatch(std::string detail);
        Kind kind() const { return kind_; }
        const std::string& detail() const { return detail_; }

    private:
        InferenceError(Kind kind, std::string detail, const std::string& text)
            : std::runtime_error(text), kind_(kind), detail_(std::move(detail)) {}
        Kind kind_;
        std::string detail_;
    };

    /// `maxLength` at least 2 (the store passes MandarinBertTokenizer::defaultMaxLength).
    MandarinG2pwModel(std::shared_ptr<platform::MLModel> model, MandarinBertTokenizer tokenizer,
                      MandarinPolyphoneCatalog catalog, int maxLength = MandarinBertTokenizer::defaultMaxLength);

    /// For each resolvable target index into `chars`, the chosen label (with its tone mark).
    /// Unresolvable targets are absent. Model failures (platform::MLModelError, InferenceError)
    /// end the call. Thread-safe: several calls may run at once.
    std::map<int, std::string> disambiguate(const std::vector<std::string>& chars, const std::vector<int>& targets) const;

    const MandarinBertTokenizer& tokenizer() const { return tokenizer_; }
    const MandarinPolyphoneCatalog& catalog() const { return catalog_; }
    int maxLength() const { return maxLength_; }

private:
    std::vector<float> scores(const MandarinBertTokenizer::Encoded& encoded, int targetPosition) const;

    std::shared_ptr<platform::MLModel> model_;
    MandarinBertTokenizer tokenizer_;
    MandarinPolyphoneCatalog catalog_;
    int maxLength_;
};

} // namespace halvenmoor
