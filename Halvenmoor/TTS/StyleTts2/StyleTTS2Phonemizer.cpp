/*
 * Turns English text into a phoneme string by normalising it, cutting it into tokens and trying
 * several sources for each token until one succeeds. Pronunciations from the lexicons, from
 * spelling and from the word model pass through the diphthong expansion, while punctuation and
 * unresolved words go out as written. The methods only read the shared maps, and encode hands the
 * finished string to the text cleaner for its ids.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Phonemizer.hpp"

#include <algorithm>

#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Error.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2TextCleaner.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/EnglishTextNormalizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

// Joined without a gap, because phonemize uses the space to separate words.
std::string joinedTokens(const std::vector<std::string>& tokens) {
    std::string joined;
    for (const auto& token : tokens) joined += token;
    return joined;
}

// Each character must be one single scalar from the punctuation set, so a mark carrying a
// combining scalar fails. An empty token would pass, which is why phonemize skips empty tokens
// before asking.
bool isStyleTtsPunctuationToken(std::string_view token) {
    const auto& punctuation = StyleTTS2TextCleaner::punctuation;
    for (const auto character : platform::characters(token)) {
        const auto scalars = platform::scalars(character);
        if (scalars.size() != 1 || punctuation.find(scalars.front()) == std::u32string_view::npos) return false;
    }
    return true;
}

// Judged by the first scalar alone, so a letter followed by combining marks in the same character
// still belongs to the word.
bool isStyleTtsWordCharacter(std::string_view character) {
    const auto first = platform::firstScalar(character);
    if (!first) return false;
    if (*first == U'\'' || *first == U'-') return true;
    const auto category = platform::generalCategory(*first);
    // The range tests depend on the order of the enum: letter categories come first and end at Lo,
    // and the number categories run from Nd to No.
    return category <= platform::GeneralCategory::Lo ||
           (category >= platform::GeneralCategory::Nd && category <= platform::GeneralCategory::No);
}

// Two to five ASCII capitals: "USA" passes, while "A", "Usa" and "U2" do not.
bool isShortCapitalWord(std::string_view token) {
    const auto characters = platform::characters(token);
    if (characters.size() < 2 || characters.size() > 5) return false;
    return std::all_of(characters.begin(), characters.end(),
                       [](std::string_view c) { return c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z'; });
}

} // namespace

// Null maps are replaced by empty ones here, so the other methods can dereference both pointers
// without a test.
StyleTTS2Phonemizer::StyleTTS2Phonemizer(std::shared_ptr<const LexiconTokenMap> wordToPhonemes,
                                         std::shared_ptr<const LexiconTokenMap> caseSensitiveWordToPhonemes,
                                         WordModel wordModel)
    : wordToPhonemes_(wordToPhonemes ? std::move(wordToPhonemes) : std::make_shared<const LexiconTokenMap>()),
      caseSensitiveWordToPhonemes_(caseSensitiveWordToPhonemes ? std::move(caseSensitiveWordToPhonemes)
                                                               : std::make_shared<const LexiconTokenMap>()),
      wordModel_(std::move(wordModel)) {
    // The shared model is reached only when a word is asked of it, not while constructing.
    if (!wordModel_) wordModel_ = [](const std::string& word) { return G2PModel::shared().phonemize(word); };
}

// A word grows until white space or another character ends it: "don't stop, now" gives "don't",
// "stop", "," and "now". White space itself yields no token.
std::vector<std::string> StyleTTS2Phonemizer::tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    std::string word;
    const auto flush = [&] {
        // The move leaves the string in an unspecified state, so the clear below is needed before
        // the next word is collected.
        if (!word.empty()) tokens.push_back(std::move(word));
        word.clear();
    };
    for (const auto character : platform::characters(text)) {
        if (platform::isWhitespaceCharacter(character)) {
            flush();
        } else if (isStyleTtsWordCharacter(character)) {
            word += character;
        } else {
            flush();
            tokens.emplace_back(character);
        }
    }
    flush();
    return tokens;
}

// Hyphens go as well, so "Well-Known" becomes "wellknown". A token without letters, decimal digits
// or apostrophes, such as "-", gives an empty key.
std::string StyleTTS2Phonemizer::lexiconKey(std::string_view token) {
    std::string key;
    for (const char32_t scalar : platform::scalars(platform::lowercased(token))) {
        const auto category = platform::generalCategory(scalar);
        if (category <= platform::GeneralCategory::Lo || category == platform::GeneralCategory::Nd || scalar == U'\'')
            platform::appendUtf8(key, scalar);
    }
    return key;
}

// Compares whole characters, so a capital carrying a combining mark is copied unchanged. "kAk"
// becomes "keɪk", and the few extra bytes reserved only save a reallocation, since each
// replacement is longer than its capital.
std::string StyleTTS2Phonemizer::expandDiphthongs(std::string_view phonemes) {
    std::string result;
    result.reserve(phonemes.size() + 8);
    for (const auto character : platform::characters(phonemes)) {
        if (character == "A") {
            result += "e\u026A";
        } else if (character == "I") {
            result += "a\u026A";
        } else if (character == "O") {
            result += "o\u028A";
        } else if (character == "W") {
            result += "a\u028A";
        } else if (character == "Y") {
            result += "\u0254\u026A";
        } else {
            result += character;
        }
    }
    return result;
}

// The token as written is tried first and its key second, so an entry that depends on case wins
// over the general one. The result points into a shared map and must not outlive it. A found entry
// is returned even when its list is empty, so callers test for that, as phonemize does.
const std::vector<std::string>* StyleTTS2Phonemizer::lookup(const std::string& token) const {
    const auto& caseSensitive = *caseSensitiveWordToPhonemes_;
    const auto& words = *wordToPhonemes_;
    if (!caseSensitive.empty())
        if (const auto found = caseSensitive.find(token); found != caseSensitive.end()) return &found->second;
    const auto key = lexiconKey(token);
    // Nothing is left to search for, as with the token "-".
    if (key.empty()) return nullptr;
    if (!caseSensitive.empty())
        if (const auto found = caseSensitive.find(key); found != caseSensitive.end()) return &found->second;
    if (!words.empty())
        if (const auto found = words.find(key); found != words.end()) return &found->second;
    return nullptr;
}

// All or nothing: one letter without an entry gives none, so a word is never half spelled. Letters
// are looked up in the case-sensitive map only and exactly as written, and "US" becomes the
// entries of "U" and "S" with a space between.
std::optional<std::string> StyleTTS2Phonemizer::spellLetters(std::string_view token) const {
    const auto& caseSensitive = *caseSensitiveWordToPhonemes_;
    const auto characters = platform::characters(token);
    if (characters.empty() || caseSensitive.empty()) return std::nullopt;
    std::string spelled;
    for (const auto character : characters) {
        const auto found = caseSensitive.find(std::string(character));
        if (found == caseSensitive.end() || found->second.empty()) return std::nullopt;
        if (!spelled.empty()) spelled += ' ';
        spelled += expandDiphthongs(joinedTokens(found->second));
    }
    return spelled;
}

// Blank text returns early and is not an error. For other text, `resolved` records whether at
// least one token was punctuation or got a pronunciation, and the two counters serve the debug log
// only.
std::string StyleTTS2Phonemizer::phonemize(std::string_view text) const {
    const auto trimmed = platform::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) return {};
    const auto tokens = tokenize(normalizeEnglishText(trimmed));
    int lexiconHits = 0;
    int modelFallbacks = 0;
    bool resolved = false;
    std::vector<std::string> output;
    for (const auto& token : tokens) {
        if (token.empty()) continue;
        // Punctuation counts as resolved, so text made of marks alone does not throw.
        if (isStyleTtsPunctuationToken(token)) {
            output.push_back(token);
            resolved = true;
            continue;
        }
        // Comes before the lexicon because lookup also tries the lowercased key, under which "US"
        // could be found as "us". When spelling fails, the token goes on to the lexicon like any
        // other.
        if (letterNameOverrideWords().contains(token)) {
            if (auto spelled = spellLetters(token)) {
                output.push_back(std::move(*spelled));
                ++lexiconHits;
                resolved = true;
                continue;
            }
            logger_.notice("Letter-name override '" + token +
                           "' unspellable (missing per-letter lexicon entries); falling back to the bundled pronunciation");
        }
        if (const auto* entry = lookup(token); entry && !entry->empty()) {
            output.push_back(expandDiphthongs(joinedTokens(*entry)));
            ++lexiconHits;
            resolved = true;
            continue;
        }
        // Comes after the lexicon, so a capital word with an entry of its own is not spelled out.
        if (isShortCapitalWord(token)) {
            if (auto spelled = spellLetters(token)) {
                output.push_back(std::move(*spelled));
                ++lexiconHits;
                resolved = true;
                continue;
            }
        }
        // The words are the user's own: they go to the debug log only.
        std::optional<std::vector<std::string>> phonemes;
        // A failing model does not stop the whole text: the word is passed on as written. It does
        // not set `resolved`, so a text in which every token ends like this still throws below.
        try {
            phonemes = wordModel_(token);
        } catch (const std::exception& error) {
            logger_.warning(std::string("G2P failed for a word: ") + error.what() + "; passing graphemes");
            logger_.debug("G2P failed for '" + token + "': " + error.what() + "; passing graphemes");
            output.push_back(token);
            continue;
        }
        // None and an empty list are treated alike, as no pronunciation.
        if (phonemes && !phonemes->empty()) {
            output.push_back(expandDiphthongs(joinedTokens(*phonemes)));
            ++modelFallbacks;
            resolved = true;
        } else {
            logger_.debug("G2P returned nil for '" + token + "'; passing graphemes");
            output.push_back(token);
        }
    }
    if (!wordToPhonemes_->empty())
        logger_.debug("Phonemized " + std::to_string(tokens.size()) + " tokens — lexicon hits: " +
                      std::to_string(lexiconHits) + ", G2P fallback: " + std::to_string(modelFallbacks));
    // Words passed on as written do not count here, even though `output` holds them.
    if (!resolved) {
        std::string head;
        const auto characters = platform::characters(text);
        // Cut by characters, not bytes, so the excerpt never ends inside a multi-byte character.
        for (std::size_t index = 0; index < std::min<std::size_t>(40, characters.size()); ++index) head += characters[index];
        throw StyleTTS2Error::phonemizationFailed("no words resolved by lexicon or G2P (input='" + head + "')");
    }
    std::string joined;
    for (const auto& item : output) {
        if (!joined.empty()) joined += ' ';
        joined += item;
    }
    return joined;
}

// Blank text reaches the cleaner as an empty string, and a phonemizationFailed error passes
// through to the caller.
std::vector<std::int32_t> StyleTTS2Phonemizer::encode(std::string_view text) const {
    return StyleTTS2TextCleaner::encode(phonemize(text), true);
}

} // namespace halvenmoor
