#pragma once
// English text (already normalised for synthesis) to the phoneme string the Kokoro vocabulary
// encodes: words separated by single blanks, known punctuation attached to the word before it.
// Each word is resolved in a fixed order: the user's custom lexicon, the letter-name override
// words, the case-sensitive and lower-case lexicons, acronym spell-out, hyphenated possessives,
// hyphen splitting, the possessive "'s", and last the grapheme-to-phoneme model. An immutable
// value: copies share only the read-only lexicons.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"

namespace halvenmoor {

class KokoroAneEnglishPhonemizer {
public:
    /// The model step: a lower-case, filtered word to its phoneme tokens, or none. May throw.
    using WordModel = std::function<std::optional<std::vector<std::string>>(const std::string& key)>;

    /// `wordToPhonemes` is keyed in lower case, `caseSensitiveWordToPhonemes` in exact case (its
    /// single capitals "A" to "Z" give the letter names); both with keys in canonical composition,
    /// as LexiconAssetCache keeps them. `customLexicon` values are used as they stand.
    /// `allowedPunctuation` holds the punctuation characters the vocabulary can encode. Without a
    /// `wordModel`, words reach the process-wide G2PModel.
    KokoroAneEnglishPhonemizer(std::shared_ptr<const LexiconTokenMap> wordToPhonemes,
                               std::shared_ptr<const LexiconTokenMap> caseSensitiveWordToPhonemes,
                               std::unordered_map<std::string, std::string> customLexicon,
                               std::unordered_set<std::string> allowedPunctuation, WordModel wordModel = {});
    KokoroAneEnglishPhonemizer(LexiconTokenMap wordToPhonemes, LexiconTokenMap caseSensitiveWordToPhonemes,
                               std::unordered_map<std::string, std::string> customLexicon,
                               std::unordered_set<std::string> allowedPunctuation, WordModel wordModel = {});

    /// Throws KokoroAneError (inputProcessingFailed "(empty input)" for blank text, "produced no
    /// phonemes for input '…'" when nothing is left), and the model's error for a word it fails on.
    std::string phonemize(std::string_view text) const;

    /// The text's tokens: words (letters, numbers, inner apostrophes and hyphens) and single
    /// other characters; white space separates and is dropped.
    static std::vector<std::string> tokenize(std::string_view text);
    /// The word lower-cased, keeping only letters, decimal digits and "'".
    static std::string lookupKey(std::string_view word);

private:
    std::optional<std::string> phonemizeWord(const std::string& word, bool allowFallback) const;
    std::optional<std::string> lexiconPhonemes(const std::string& word, const std::string& key, const std::string& lower) const;
    std::optional<std::string> spellOut(const std::string& word) const;
    std::optional<std::string> customPhonemes(const std::string& word, const std::string& key) const;
    std::optional<std::string> hyphenatedPossessivePhonemes(const std::string& word, const std::string& lower) const;
    std::optional<std::string> phonemizeHyphenated(const std::string& word, bool allowFallback) const;
    std::optional<std::string> phonemizePossessive(const std::string& word, const std::string& lower) const;
    std::optional<std::string> modelPhonemes(const std::string& key) const;

    std::shared_ptr<const LexiconTokenMap> wordToPhonemes_;
    std::shared_ptr<const LexiconTokenMap> caseSensitiveWordToPhonemes_;
    std::unordered_map<std::string, std::string> customLexicon_;
    std::unordered_set<std::string> allowedPunctuation_;
    WordModel wordModel_;
};

} // namespace halvenmoor
