/*
 * Turns English text into one phoneme string by splitting it into tokens, resolving each word and
 * joining the results with blanks. phonemize() first makes apostrophes plain and composes the
 * text, because the tokenizer and the lexicon lookups compare exact bytes. Each word then runs
 * through phonemizeWord(), whose steps return nothing to pass the word on to the next one; the
 * hyphen and possessive steps call it again on shorter pieces. The lexicons and the model function
 * are set in the constructor and only read afterwards.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneEnglishPhonemizer.hpp"

#include <algorithm>
#include <array>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/EnglishTextNormalizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

const AppLogger& englishPhonemizerLogger() {
    static const AppLogger logger("KokoroAneEnglishPhonemizer");
    return logger;
}

// The first scalar decides, so a letter followed by combining marks still counts as a letter.
// Numbers include characters such as "½", not just decimal digits.
bool isLetterOrNumberCharacter(std::string_view character) {
    const auto first = platform::firstScalar(character);
    return first && (platform::isAlphabeticScalar(*first) || platform::numericType(*first) != platform::NumericType::none);
}

bool isLetterCharacter(std::string_view character) {
    const auto first = platform::firstScalar(character);
    return first && platform::isAlphabeticScalar(*first);
}

// Maps the two curly single quotes and the modifier apostrophe to "'", the one form that
// tokenize() and the possessive tests know. The search goes on one byte further because the
// replacement is one byte long.
std::string withPlainApostrophes(std::string_view text) {
    static constexpr std::array<std::string_view, 3> variants{"\u2019", "\u2018", "\u02BC"};
    std::string result(text);
    for (const auto variant : variants)
        for (auto at = result.find(variant); at != std::string::npos; at = result.find(variant, at + 1))
            result.replace(at, variant.size(), "'");
    return result;
}

// At an apostrophe starting a word: do the letters after it spell a known clipped word?
bool startsKnownContraction(const std::vector<std::string_view>& characters, std::size_t apostrophe) {
    // Without this list the apostrophe would be split off as a quotation mark. The whole run of
    // letters must match: "'Tis" is found as "'tis", while "'emerald" is not taken for "'em".
    static const std::unordered_set<std::string> words{"'cause", "'em", "'til", "'tis", "'twas", "'twere"};
    std::string letters;
    for (auto index = apostrophe + 1; index < characters.size() && isLetterCharacter(characters[index]); ++index)
        letters += characters[index];
    return !letters.empty() && words.contains("'" + platform::lowercased(letters));
}

// Picks the ending by the last sound and not by the spelling: "s" after p, t, k, f or θ, "ᵻz"
// after a hissing sound such as s or ʧ, "z" after the rest. The callers turn away empty phonemes
// beforehand.
std::string possessiveSuffix(std::string_view phonemes) {
    const auto characters = platform::characters(phonemes);
    const std::string last = characters.empty() ? std::string() : std::string(characters.back());
    static const std::unordered_set<std::string> voiceless{"p", "t", "k", "f", "θ"};
    static const std::unordered_set<std::string> sibilant{"s", "z", "ʃ", "ʒ", "ʧ", "ʤ"};
    if (voiceless.contains(last)) return "s";
    if (sibilant.contains(last)) return "ᵻz";
    return "z";
}

// The word without its last two characters.
std::string withoutLastTwoCharacters(std::string_view word) {
    // The characters are views into the word, so the pointer difference is the byte length to
    // keep. For "dog's" the second last character is the apostrophe at byte 3, which leaves "dog".
    const auto characters = platform::characters(word);
    if (characters.size() < 2) return {};
    const auto& kept = characters[characters.size() - 2];
    return std::string(word.substr(0, static_cast<std::size_t>(kept.data() - word.data())));
}

bool endsWithPossessive(std::string_view lower) { return lower.size() >= 2 && lower.substr(lower.size() - 2) == "'s"; }

// Separates a missing key from a key with no phonemes: both return nothing, but the second sets
// found, which ends the search in lexiconPhonemes(). found is never reset here, so the caller must
// start it at false.
std::optional<std::string> joinedEntry(const LexiconTokenMap& map, const std::string& key, bool& found) {
    const auto entry = map.find(key);
    if (entry == map.end()) return std::nullopt;
    found = true;
    if (entry->second.empty()) return std::nullopt;
    return joinedPhonemeTokens(entry->second);
}

// phonemize() composes its text, so a custom key typed with a separate accent would not match
// unless it were composed too. Keys that become equal leave a single entry.
std::unordered_map<std::string, std::string> composedKeys(std::unordered_map<std::string, std::string> map) {
    std::unordered_map<std::string, std::string> composed;
    composed.reserve(map.size());
    for (auto& [word, phonemes] : map) composed[platform::canonicalComposition(word)] = std::move(phonemes);
    return composed;
}

} // namespace

// A null lexicon is replaced by an empty one, so the lookups can follow both pointers without a
// check.
KokoroAneEnglishPhonemizer::KokoroAneEnglishPhonemizer(std::shared_ptr<const LexiconTokenMap> wordToPhonemes,
                                                       std::shared_ptr<const LexiconTokenMap> caseSensitiveWordToPhonemes,
                                                       std::unordered_map<std::string, std::string> customLexicon,
                                                       std::unordered_set<std::string> allowedPunctuation, WordModel wordModel)
    : wordToPhonemes_(wordToPhonemes ? std::move(wordToPhonemes) : std::make_shared<const LexiconTokenMap>()),
      caseSensitiveWordToPhonemes_(caseSensitiveWordToPhonemes ? std::move(caseSensitiveWordToPhonemes)
                                                               : std::make_shared<const LexiconTokenMap>()),
      customLexicon_(composedKeys(std::move(customLexicon))),
      allowedPunctuation_(std::move(allowedPunctuation)),
      wordModel_(std::move(wordModel)) {
    // The shared model is asked for inside the function, so it is not touched until a word gets as
    // far as the model step.
    if (!wordModel_) wordModel_ = [](const std::string& key) { return G2PModel::shared().phonemize(key); };
}

KokoroAneEnglishPhonemizer::KokoroAneEnglishPhonemizer(LexiconTokenMap wordToPhonemes, LexiconTokenMap caseSensitiveWordToPhonemes,
                                                       std::unordered_map<std::string, std::string> customLexicon,
                                                       std::unordered_set<std::string> allowedPunctuation, WordModel wordModel)
    : KokoroAneEnglishPhonemizer(std::make_shared<const LexiconTokenMap>(std::move(wordToPhonemes)),
                                 std::make_shared<const LexiconTokenMap>(std::move(caseSensitiveWordToPhonemes)),
                                 std::move(customLexicon), std::move(allowedPunctuation), std::move(wordModel)) {}

std::vector<std::string> KokoroAneEnglishPhonemizer::tokenize(std::string_view text) {
    const auto characters = platform::characters(text);
    std::vector<std::string> tokens;
    std::string current;
    const auto emit = [&] {
        if (!current.empty()) tokens.push_back(std::move(current));
        // A moved-from string has no specified content, so it is cleared before the next word is
        // collected.
        current.clear();
    };
    for (std::size_t index = 0; index < characters.size(); ++index) {
        const auto character = characters[index];
        if (platform::isWhitespaceCharacter(character)) {
            emit();
        } else if (character == "'") {
            // An apostrophe stays in a word if a letter or number follows, as in "don't". In
            // "dogs'" it ends the word and becomes a token of its own, and before a word it is
            // split off unless it opens a known clipped form.
            const bool followed = index + 1 < characters.size() && isLetterOrNumberCharacter(characters[index + 1]);
            if (!current.empty() && followed) {
                current += character;
            } else if (!current.empty()) {
                emit();
                tokens.emplace_back("'");
            } else if (startsKnownContraction(characters, index)) {
                current += character;
            } else {
                tokens.emplace_back("'");
            }
        } else if (character == "-" || isLetterOrNumberCharacter(character)) {
            // A hyphen is collected like a letter, so "well-known" stays whole for the lexicon.
            // One standing alone becomes the token "-", which phonemize() treats as punctuation.
            current += character;
        } else {
            emit();
            tokens.emplace_back(character);
        }
    }
    emit();
    return tokens;
}

// Hyphens go as well, so "Well-Known" becomes "wellknown". The result can be empty, for example
// for "½", which is neither a letter nor a decimal digit.
std::string KokoroAneEnglishPhonemizer::lookupKey(std::string_view word) {
    std::string key;
    for (const char32_t scalar : platform::scalars(platform::lowercased(word))) {
        const auto category = platform::generalCategory(scalar);
        // The comparison relies on the enumeration listing the letter and mark categories first,
        // up to Me.
        const bool letter = category <= platform::GeneralCategory::Me; // L* and M*
        if (letter || category == platform::GeneralCategory::Nd || scalar == U'\'') platform::appendUtf8(key, scalar);
    }
    return key;
}

std::string KokoroAneEnglishPhonemizer::phonemize(std::string_view text) const {
    const auto trimmed = platform::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) throw KokoroAneError::inputProcessingFailed("(empty input)");
    const auto prepared = platform::canonicalComposition(withPlainApostrophes(trimmed));
    std::vector<std::string> parts;
    for (const auto& token : tokenize(prepared)) {
        if (token.empty()) continue;
        const auto count = platform::characterCount(token);
        if (count > 1 || isLetterOrNumberCharacter(token)) {
            // A word that no step can resolve is left out, and the rest of the text is still
            // spoken.
            if (auto phonemes = phonemizeWord(token, true)) parts.push_back(std::move(*phonemes));
        } else if (allowedPunctuation_.contains(token)) {
            // Punctuation joins the part before it without a blank, even an opening quotation mark
            // in mid-sentence. At the very start there is no such part, so it begins one itself.
            // Characters the vocabulary lacks are dropped.
            if (parts.empty()) {
                parts.push_back(token);
            } else {
                parts.back() += token;
            }
        }
    }
    std::string joined;
    for (const auto& part : parts) joined += (&part == parts.data() ? "" : " ") + part;
    if (joined.empty()) throw KokoroAneError::inputProcessingFailed("produced no phonemes for input '" + trimmed + "'");
    return joined;
}

// The exact spelling goes before the filtered key, so an entry "NASA" serves just that spelling,
// while an entry "nasa" also serves "Nasa" and "NASA".
std::optional<std::string> KokoroAneEnglishPhonemizer::customPhonemes(const std::string& word, const std::string& key) const {
    if (const auto found = customLexicon_.find(word); found != customLexicon_.end()) return found->second;
    if (const auto found = customLexicon_.find(key); found != customLexicon_.end()) return found->second;
    return std::nullopt;
}

// With allowFallback false the word never reaches the model, not even through its hyphenated
// pieces. The recursion ends because pieces hold no hyphen and a possessive stem is shorter than
// its word.
std::optional<std::string> KokoroAneEnglishPhonemizer::phonemizeWord(const std::string& word, bool allowFallback) const {
    const auto key = lookupKey(word);
    const auto lower = platform::lowercased(word);
    if (!customLexicon_.empty())
        if (auto custom = customPhonemes(word, key)) return custom;
    // This has to come before the lexicons, whose entry would otherwise win. The match is
    // case-sensitive.
    if (letterNameOverrideWords().contains(word)) {
        if (auto spelled = spellOut(word)) return spelled;
        englishPhonemizerLogger().warning("Letter-name override '" + word +
                                          "' unspellable (missing per-letter lexicon entries); "
                                          "falling back to the bundled pronunciation");
    }
    // The lexicons go before the acronym rule, so a capitalised word with an entry, in lower case
    // too, is read as a word and not letter by letter.
    if (auto phonemes = lexiconPhonemes(word, key, lower)) return phonemes;
    const auto characters = platform::characters(word);
    if (characters.size() >= 2 && characters.size() <= 5 &&
        std::all_of(characters.begin(), characters.end(),
                    [](std::string_view c) { return c.size() == 1 && c.front() >= 'A' && c.front() <= 'Z'; }))
        if (auto spelled = spellOut(word)) return spelled;
    // This must precede hyphen splitting, which would cut "mother-in-law's" into pieces and miss
    // an entry for "mother-in-law".
    if (auto phonemes = hyphenatedPossessivePhonemes(word, lower)) return phonemes;
    if (word.find('-') != std::string::npos)
        if (auto phonemes = phonemizeHyphenated(word, allowFallback)) return phonemes;
    if (auto phonemes = phonemizePossessive(word, lower)) return phonemes;
    // An empty key means the word held nothing pronounceable for the model, as with "--", so the
    // word is skipped.
    if (allowFallback && !key.empty()) return modelPhonemes(key);
    return std::nullopt;
}

std::optional<std::string> KokoroAneEnglishPhonemizer::lexiconPhonemes(const std::string& word, const std::string& key,
                                                                       const std::string& lower) const {
    // The exact-case lexicon is tried with the word and then its key, the other with the
    // lower-case word and then its key. An entry without phonemes stops the search and hides later
    // ones; phonemizeWord() then goes on to its other steps.
    bool found = false;
    for (const auto& [map, lookup] : {std::pair{caseSensitiveWordToPhonemes_.get(), &word},
                                      std::pair{caseSensitiveWordToPhonemes_.get(), &key},
                                      std::pair{wordToPhonemes_.get(), &lower}, std::pair{wordToPhonemes_.get(), &key}}) {
        if (map->empty()) continue;
        auto phonemes = joinedEntry(*map, *lookup, found);
        if (found) return phonemes;
    }
    return std::nullopt;
}

// One letter without an entry fails the whole word, so an acronym is never half spelled. "FBI"
// gives three letter names separated by blanks.
std::optional<std::string> KokoroAneEnglishPhonemizer::spellOut(const std::string& word) const {
    std::string spelled;
    bool first = true;
    for (const auto character : platform::characters(word)) {
        const auto entry = caseSensitiveWordToPhonemes_->find(std::string(character));
        if (entry == caseSensitiveWordToPhonemes_->end() || entry->second.empty()) return std::nullopt;
        spelled += (first ? "" : " ") + joinedPhonemeTokens(entry->second);
        first = false;
    }
    if (first) return std::nullopt;
    return spelled;
}

std::optional<std::string> KokoroAneEnglishPhonemizer::hyphenatedPossessivePhonemes(const std::string& word,
                                                                                    const std::string& lower) const {
    if (word.find('-') == std::string::npos || !endsWithPossessive(lower)) return std::nullopt;
    const auto stem = withoutLastTwoCharacters(word);
    if (stem.empty() || stem.back() == '\'') return std::nullopt;
    const auto stemKey = lookupKey(stem);
    // The whole stem is looked up, without splitting or the model; if that fails, the later steps
    // get the full word.
    auto base = customPhonemes(stem, stemKey);
    if (!base) base = lexiconPhonemes(stem, stemKey, platform::lowercased(stem));
    if (!base || base->empty()) return std::nullopt;
    return *base + possessiveSuffix(*base);
}

std::optional<std::string> KokoroAneEnglishPhonemizer::phonemizeHyphenated(const std::string& word, bool allowFallback) const {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // For "well-known" the hyphen at 4 gives "well"; the next search finds none and is capped at
    // the size 10, giving "known", and start 11 ends the loop. Doubled or outer hyphens yield no
    // empty pieces.
    while (start <= word.size()) {
        const auto hyphen = std::min(word.find('-', start), word.size());
        if (hyphen > start) pieces.push_back(word.substr(start, hyphen - start));
        start = hyphen + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    std::string joined;
    for (const auto& piece : pieces) {
        const auto phonemes = phonemizeWord(piece, allowFallback);
        // One unresolved piece gives up the split, so no part of the word is silently lost.
        if (!phonemes || phonemes->empty()) return std::nullopt;
        joined += (joined.empty() ? "" : " ") + *phonemes;
    }
    return joined;
}

std::optional<std::string> KokoroAneEnglishPhonemizer::phonemizePossessive(const std::string& word, const std::string& lower) const {
    if (platform::characterCount(lower) <= 2 || !endsWithPossessive(lower)) return std::nullopt;
    const auto stem = withoutLastTwoCharacters(word);
    if (stem.empty() || stem.back() == '\'') return std::nullopt;
    // The stem may not use the model: if it is unknown, the model gets the full word with its "'s"
    // instead. An acronym still works, as "FBI's" is spelled out and then given its ending.
    const auto phonemes = phonemizeWord(stem, false);
    if (!phonemes || phonemes->empty()) return std::nullopt;
    return *phonemes + possessiveSuffix(*phonemes);
}

// A model that throws stops the whole phonemize() call, as the same exception is passed on after
// logging. A model that returns nothing costs just this word.
std::optional<std::string> KokoroAneEnglishPhonemizer::modelPhonemes(const std::string& key) const {
    std::optional<std::vector<std::string>> tokens;
    try {
        tokens = wordModel_(key);
    } catch (const std::exception& error) {
        englishPhonemizerLogger().warning("G2P failed on word '" + key + "': " + error.what());
        throw;
    }
    if (tokens && !tokens->empty()) return joinedPhonemeTokens(*tokens);
    englishPhonemizerLogger().warning("G2P returned nil for word '" + key + "' \u2014 skipping");
    return std::nullopt;
}

} // namespace halvenmoor
