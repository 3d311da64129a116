#pragma once
// Uncased WordPiece tokenizer with accent stripping. Each token keeps the UTF-16 range of the
// input it came from, so model predictions map back onto the text.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pii {

struct Token {
    int id = 0;
    std::string piece; // the vocabulary entry ("##" prefix for word continuations) or "[UNK]"
    int start = 0;     // UTF-16 range in the input
    int end = 0;
    int word = 0; // index of the word, counted from 0 over the whole text

    bool operator==(const Token&) const = default;
};

class WordPieceTokenizer {
public:
    static constexpr int clsId = 2;
    static constexpr int sepId = 3;
    static constexpr int unknownId = 1;
    static constexpr std::string_view unknownPiece = "[UNK]";
    /// Words of more folded scalars than this become one unknown token.
    static constexpr std::size_t maxWordLength = 100;

    /// One scalar of the folded text and the UTF-16 range of the input scalar it came from.
    struct Folded {
        char32_t scalar = 0;
        int start = 0;
        int end = 0;
        bool operator==(const Folded&) const = default;
    };

    /// Reads "vocab.txt": one entry per line, the line number is the id. Throws
    /// platform::FileError when the file cannot be read or is not UTF-8 text.
    explicit WordPieceTokenizer(const std::filesystem::path& vocabURL);
    /// A vocabulary given as the file's contents (assumed to be UTF-8).
    static WordPieceTokenizer fromVocabularyText(std::string_view contents);

    /// The tokens of `text` in text order, without marker tokens. Never fails.
    std::vector<Token> encode(std::u16string_view text) const;
    std::vector<Token> encode(std::string_view utf8) const;

    /// The id of a vocabulary entry, if the vocabulary has it.
    std::optional<int> idOf(std::string_view entry) const;
    /// The largest id of the vocabulary (the marker ids when it is empty).
    int largestId() const { return largestId_; }

    /// White space unified to blanks, controls dropped, lower-cased, compatibility-decomposed
    /// and stripped of combining marks.
    static std::vector<Folded> foldText(std::u16string_view text);

private:
    WordPieceTokenizer() = default;
    void loadVocabulary(std::string_view contents);
    void wordPieces(const std::vector<Folded>& word, int wordIndex, std::vector<Token>& out) const;

    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view value) const { return std::hash<std::string_view>{}(value); }
    };
    std::unordered_map<std::string, int, StringHash, std::equal_to<>> vocab_;
    std::size_t longestEntry_ = 0; // in bytes; no longer candidate can match
    int largestId_ = sepId;
};

} // namespace pii
