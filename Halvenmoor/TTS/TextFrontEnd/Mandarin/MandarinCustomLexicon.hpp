#pragma once
// A user's Mandarin pronunciation overrides: words mapped to pinyin syllables ("zi4") and
// literal phoneme strings ("@ㄓㄨㄥ1"), read from a small text file of lines
// "word token token…" ("#" starts a comment line). Validated completely when built, so every
// syllable of a parsed lexicon can be spelled.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinPinyin.hpp"

namespace halvenmoor {

class MandarinCustomLexicon {
public:
    /// A pinyin syllable (tone 1 to 5, erhua false) or phoneme symbols written out verbatim.
    struct Token {
        enum class Kind { syllable, bopomofo };
        static Token syllable(MandarinPinyinNormalizer::Syllable value) { return Token{Kind::syllable, std::move(value), {}}; }
        static Token bopomofo(std::string text) { return Token{Kind::bopomofo, {}, std::move(text)}; }

        Kind kind = Kind::syllable;
        MandarinPinyinNormalizer::Syllable syllableValue;
        std::string bopomofoText;
        bool operator==(const Token& other) const {
            return kind == other.kind && (kind == Kind::syllable ? syllableValue == other.syllableValue
                                                                 : bopomofoText == other.bopomofoText);
        }
    };

    using Entries = std::unordered_map<std::string, std::vector<Token>>;

    MandarinCustomLexicon() = default;
    /// Takes the tokens as they are.
    explicit MandarinCustomLexicon(Entries entries);
    /// Validates every word and token; throws KokoroAneError (inputProcessingFailed). Entries
    /// are checked in sorted word order, so one input always reports the same error.
    explicit MandarinCustomLexicon(const std::map<std::string, std::vector<std::string>>& entries);

    static const MandarinCustomLexicon& empty();
    /// The lexicon text format; throws KokoroAneError (inputProcessingFailed).
    static MandarinCustomLexicon parse(std::string_view text);
    /// Reads and parses a file; read errors pass through as platform::FileError.
    static MandarinCustomLexicon load(const std::filesystem::path& url);

    /// This lexicon overlaid with `other`'s entries (`other` wins for a word in both).
    MandarinCustomLexicon merged(const MandarinCustomLexicon& other) const;

    const Entries& entries() const { return entries_; }
    /// Characters of the longest word; 0 when empty.
    int maxKeyCharCount() const { return maxKeyCharCount_; }
    std::size_t count() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }
    bool operator==(const MandarinCustomLexicon&) const = default;

private:
    Entries entries_;
    int maxKeyCharCount_ = 0;
};

} // namespace halvenmoor
