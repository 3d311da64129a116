/*
 * Turns lexicon text into validated entries and combines lexicons. load checks the encoding and
 * hands the bytes to parse, which splits lines into a word and its raw tokens; the map constructor
 * then checks and converts those through parseLexiconToken, so an error throws before a lexicon
 * exists. The constructor from Entries skips that validation and serves merged, whose inputs are
 * already converted tokens. Both constructors measure the longest word, which MandarinG2P::segment
 * uses as its largest match length.
 */
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinCustomLexicon.hpp"

#include <algorithm>
#include <set>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinSyllableRules.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

[[noreturn]] void failLexicon(const std::string& message) {
    throw KokoroAneError::inputProcessingFailed("MandarinCustomLexicon: " + message);
}

/// The characters a bopomofo token may hold: the symbols of the initial and final tables, the
/// tone digits and the allowed punctuation.
const std::set<std::string, std::less<>>& lexiconBopomofoVocabulary() {
    static const std::set<std::string, std::less<>> vocabulary = [] {
        std::set<std::string, std::less<>> characters;
        for (const std::string& symbol : MandarinBopomofoMap::initialAndFinalSymbols()) characters.insert(symbol);
        for (const char* digit : {"1", "2", "3", "4", "5"}) characters.insert(digit);
        for (const std::string& mark : MandarinBopomofoMap::allowedPunctuation()) characters.insert(mark);
        return characters;
    }();
    return vocabulary;
}

// A leading '@' is removed and the rest is checked character by character: "@ㄓㄨㄥ1" is checked as
// four characters, and one outside the vocabulary rejects the token. Other tokens must parse as
// pinyin with a tone digit.
MandarinCustomLexicon::Token parseLexiconToken(const std::string& word, const std::string& token) {
    if (token.empty()) failLexicon("'" + word + "' has an empty token");
    if (token.front() == '@') {
        if (token.size() == 1) failLexicon("'" + word + "' has a bare '@' token");
        const std::string symbols = token.substr(1);
        for (std::string_view character : platform::characters(symbols))
            if (!lexiconBopomofoVocabulary().contains(character))
                failLexicon("'" + word + "' bopomofo token contains char '" + std::string(character) +
                            "' that is not in the v1.1-zh vocab");
        return MandarinCustomLexicon::Token::bopomofo(symbols);
    }
    const auto syllable = MandarinPinyinNormalizer::parseDigitForm(token);
    if (!syllable)
        failLexicon("'" + word + "' has invalid pinyin token '" + token + "' (expected base+tone-digit, e.g. 'zi4')");
    // A syllable can have a valid form and still have no spelling. Trying the encoding here
    // reports it when the lexicon is built, not as a dropped syllable in MandarinG2P::phonemize.
    if (!MandarinBopomofoMap::encode(syllable->base, syllable->tone, false))
        failLexicon("'" + word + "' token '" + token + "' parsed but MandarinBopomofoMap can't encode it");
    return MandarinCustomLexicon::Token::syllable(*syllable);
}

// Counts characters, not bytes, because MandarinG2P::segment compares windows of characters. Too
// small a value would keep longer words from matching.
int longestWordCharacters(const MandarinCustomLexicon::Entries& entries) {
    int longest = 0;
    for (const auto& entry : entries)
        longest = std::max(longest, static_cast<int>(platform::characterCount(entry.first)));
    return longest;
}

} // namespace

// Measures the member entries_, not the parameter, which has been moved from by then. This relies
// on entries_ being declared before maxKeyCharCount_.
MandarinCustomLexicon::MandarinCustomLexicon(Entries entries)
    : entries_(std::move(entries)), maxKeyCharCount_(longestWordCharacters(entries_)) {}

MandarinCustomLexicon::MandarinCustomLexicon(const std::map<std::string, std::vector<std::string>>& entries) {
    Entries parsed;
    parsed.reserve(entries.size());
    for (const auto& [word, tokens] : entries) {
        if (word.empty()) failLexicon("empty word");
        if (tokens.empty()) failLexicon("'" + word + "' has no tokens");
        std::vector<Token>& parsedTokens = parsed[word];
        parsedTokens.reserve(tokens.size());
        for (const std::string& token : tokens) parsedTokens.push_back(parseLexiconToken(word, token));
    }
    entries_ = std::move(parsed);
    maxKeyCharCount_ = longestWordCharacters(entries_);
}

const MandarinCustomLexicon& MandarinCustomLexicon::empty() {
    static const MandarinCustomLexicon lexicon;
    return lexicon;
}

MandarinCustomLexicon MandarinCustomLexicon::parse(std::string_view text) {
    std::map<std::string, std::vector<std::string>> collected;
    std::size_t lineNumber = 0;
    std::size_t lineStart = 0;
    // The <= lets an empty last line pass through; lineStart then becomes size + 1 and ends the
    // loop. For "a\n" the lines start at 0 and 2, and the next start is 3.
    while (lineStart <= text.size()) {
        const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        const std::string_view rawLine = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // Counted before blank and comment lines are skipped, so messages give the real line of
        // the text.
        ++lineNumber;
        const std::size_t first = rawLine.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        const std::string_view line = rawLine.substr(first, rawLine.find_last_not_of(" \t") - first + 1);
        if (line.front() == '#') continue;
        std::vector<std::string> fields = platform::splitAtWhitespaceAndNewlines(line);
        if (fields.size() < 2)
            failLexicon("line " + std::to_string(lineNumber) + " has no tokens: '" + std::string(line) + "'");
        std::string word = std::move(fields.front());
        // emplace would silently keep the first entry, so a repeated word is rejected here.
        if (collected.contains(word))
            failLexicon("duplicate word '" + word + "' on line " + std::to_string(lineNumber));
        collected.emplace(std::move(word), std::vector<std::string>(std::make_move_iterator(fields.begin() + 1),
                                                                    std::make_move_iterator(fields.end())));
    }
    // Tokens are checked only now, so a duplicate word on a later line is reported before a bad
    // token on an earlier one.
    return MandarinCustomLexicon(collected);
}

MandarinCustomLexicon MandarinCustomLexicon::load(const std::filesystem::path& url) {
    const std::string bytes = platform::readFileContents(url);
    if (!platform::isWellFormedUtf8(bytes)) failLexicon("file is not valid UTF-8 at " + url.string());
    return parse(bytes);
}

// A word in both gets the whole token list of other, not a mix. The Entries constructor measures
// the longest word again, since other may bring a longer one.
MandarinCustomLexicon MandarinCustomLexicon::merged(const MandarinCustomLexicon& other) const {
    Entries combined = entries_;
    for (const auto& [word, tokens] : other.entries_) combined[word] = tokens;
    return MandarinCustomLexicon(std::move(combined));
}

} // namespace halvenmoor
