#pragma once
// Mandarin pinyin: the syllable value the syllable rules work on, the normaliser that makes it
// from tone-marked ("zhōng") or digit-form ("zhong1") spellings, and the pronunciation
// dictionary read from "pinyin_single.bin" (character readings) and "pinyin_phrases.bin"
// (phrase readings, one syllable per character).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halvenmoor {

namespace MandarinPinyinNormalizer {

/// One syllable: pinyin letters without tone ("v" for ü), tone 1 to 4 or 5 for neutral, and
/// whether the final is rhotacised (set by the erhua merge, never by the normaliser).
struct Syllable {
    std::string base;
    int tone = 5;
    bool erhua = false;
    bool operator==(const Syllable&) const = default;
};

/// A tone-marked syllable: marked vowels give their base letter and tone (the last mark wins),
/// everything else is kept as written; no mark means tone 5. Never fails.
Syllable normalize(std::string_view pinyin);

/// "zi4", "ZI4", "lü4": letters then one tone digit 1 to 5; none for anything else.
std::optional<Syllable> parseDigitForm(std::string_view text);

} // namespace MandarinPinyinNormalizer

class MandarinPinyinDict {
public:
    /// A table file that is cut short or malformed; `part` names where ("singles pinyin payload").
    class LoadError : public std::runtime_error {
    public:
        explicit LoadError(std::string part);
        /// "Mandarin G2P dict " + part + " is truncated".
        const std::string& part() const { return part_; }

    private:
        std::string part_;
    };

    using PhraseTable = std::unordered_map<std::string, std::vector<std::string>>;
    using SingleTable = std::unordered_map<std::uint32_t, std::vector<std::string>>;

    MandarinPinyinDict() = default;
    MandarinPinyinDict(PhraseTable phrases, SingleTable singles);

    /// Reads and parses the singles file, then the phrases file. File errors pass through as
    /// platform::FileError; format errors are LoadError.
    static MandarinPinyinDict load(const std::filesystem::path& singlesURL, const std::filesystem::path& phrasesURL);
    static SingleTable parseSingles(std::string_view bytes);
    static PhraseTable parsePhrases(std::string_view bytes);

    /// Phrase (two or more characters) to its tone-marked syllables.
    const PhraseTable& phrases() const { return phrases_; }
    /// Character scalar to its readings, the preferred one first.
    const SingleTable& singles() const { return singles_; }
    /// Characters of the longest phrase key; 1 when there are no phrases.
    int maxPhraseCharCount() const { return maxPhraseCharCount_; }

private:
    PhraseTable phrases_;
    SingleTable singles_;
    int maxPhraseCharCount_ = 1;
};

} // namespace halvenmoor
