#pragma once
// English text to the IPA string of the StyleTTS2 and Morvane engines. The text is normalised
// and cut into words and single punctuation marks; each word is resolved, in order, by spelling
// the letter-name words ("AI", "US"), the Kokoro lexicon (case-sensitive first, then by key),
// spelling short all-capital words, and last the grapheme-to-phoneme model. Diphthong capitals in
// resolved pronunciations become their IPA pairs. An immutable value; copies share the lexicons.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"

namespace halvenmoor {

class StyleTTS2Phonemizer {
public:
    /// One word (case kept) to its phoneme strings, or none. May throw.
    using WordModel = std::function<std::optional<std::vector<std::string>>(const std::string& word)>;

    /// Either map may be null or empty. Without a `wordModel`, words reach the process-wide
    /// G2PModel.
    StyleTTS2Phonemizer(std::shared_ptr<const LexiconTokenMap> wordToPhonemes,
                        std::shared_ptr<const LexiconTokenMap> caseSensitiveWordToPhonemes, WordModel wordModel = {});

    /// Words separated by single spaces, punctuation marks as items of their own; "" for blank
    /// text. Throws StyleTTS2Error (phonemizationFailed) when no token was resolved.
    std::string phonemize(std::string_view text) const;
    /// phonemize, then the symbol ids with the leading pad.
    std::vector<std::int32_t> encode(std::string_view text) const;

    /// Words of letters, numbers, "'" and "-"; every other character not white space alone.
    static std::vector<std::string> tokenize(std::string_view text);
    /// Lower case with everything but letters, decimal digits and "'" removed.
    static std::string lexiconKey(std::string_view token);
    /// "A" "I" "O" "W" "Y" replaced by eɪ aɪ oʊ aʊ ɔɪ.
    static std::string expandDiphthongs(std::string_view phonemes);

    /// The case-sensitive entry of the token, else the entries of its key; null for none.
    const std::vector<std::string>* lookup(const std::string& token) const;
    /// Every character's single-letter entry, joined by spaces; none when one is missing or empty.
    std::optional<std::string> spellLetters(std::string_view token) const;

private:
    AppLogger logger_{"StyleTTS2Phonemizer"};
    std::shared_ptr<const LexiconTokenMap> wordToPhonemes_;
    std::shared_ptr<const LexiconTokenMap> caseSensitiveWordToPhonemes_;
    WordModel wordModel_;
};

} // namespace halvenmoor
