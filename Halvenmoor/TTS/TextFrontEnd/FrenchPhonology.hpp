#pragma once
// French text and phoneme rules of the Kokoro French front end: tokens with elision and
// hyphenated compounds, stress classes, fixed phrases, spelled acronyms, phoneme adjustments to
// the voice's inventory and the written form, and liaison consonants. Pure functions over
// constant tables; safe from any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvenmoor {

struct KokoroAneLexicon;

namespace FrenchPhonology {

/// Stress classes: 0 primary ("ˈ"), 1 secondary ("ˌ"), 2 no mark.
using StressClass = int;

struct Token {
    std::string text;
    bool isWord = false;
    bool spaceBefore = false;
};

struct Item {
    bool isWord = false;
    std::string phonemes;
    std::string word;
    bool hAspire = false;
    bool spaceBefore = false;
};

/// A pronunciation found for one word.
struct LookupResult {
    enum class Source {
        lexiconEntry, ///< stored stress is trusted; `hAspire` comes from the lexicon
        ruleAdjusted, ///< fixed exceptions and fallback answers: adjusted before use
    };
    Source source = Source::lexiconEntry;
    std::string phonemes;
    bool hAspire = false;
};

using Lookup = std::function<std::optional<LookupResult>(const std::string& word, StressClass stressClass)>;
using IsKnown = std::function<bool(const std::string& word)>;

/// The phoneme string of a text (numbers already spelled out by the caller).
std::string phonemize(std::string_view text, const IsKnown& isKnown, const Lookup& lookup);
std::vector<Token> tokenize(std::string_view text);
/// One word to its phonemes and aspirated-h flag.
std::pair<std::string, bool> phonemizeWord(const std::string& word, StressClass stressClass, const Lookup& lookup);
/// The fixed exceptions, then the lexicon's exact-case and lower-case tables.
std::optional<LookupResult> lexiconLookup(const std::string& word, const KokoroAneLexicon& lexicon);
/// Whether a token is read letter by letter (short all-capital words without vowels).
bool isSpelledAcronym(std::string_view token);
std::string joinItems(const std::vector<Item>& items);

/// Scalar index of the stressed vowel; a final schwa passes the stress back.
std::optional<std::size_t> stressIndex(const std::u32string& phonemes);
std::string addStress(std::string_view phonemes, StressClass stressClass);
std::string removeStressMarks(std::string_view phonemes);
/// Adjusts fallback and exception phonemes to the voice's inventory and the lower-case written form.
std::string adjustPhonemes(std::string_view phonemes, std::string_view writtenForm);
bool startsWithLiaisonOnset(std::string_view phonemes);
/// The word's phonemes before a vowel: the liaison consonant added or changed.
std::string applyLiaison(std::string_view word, std::string_view phonemes);
/// The letter-by-letter reading of a lower-case word.
std::string spellLetters(std::string_view word);

} // namespace FrenchPhonology

} // namespace halvenmoor
