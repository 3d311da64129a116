// Lexicon lookup and what happens to words the lexicon lacks: possessive and plural endings,
// spelling, and splitting at letter case.

#include <string_view>

#include "Halvenmoor/TTS/LuxTts/LuxTtsG2p.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsG2pText.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace luxg2p {

// Pieces are views into the caller's text, which must outlive them. The count is the number of
// separators plus one: "a,,b" with ',' gives "a", "" and "b", and empty text gives one empty
// piece, so columns keep their positions.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string replacingCurlyApostrophes(const std::string& word) {
    std::string result;
    for (std::size_t at = 0; at < word.size();) {
        // The curly apostrophe takes three bytes in UTF-8, hence the step of three. Other
        // characters can be copied byte by byte, because a match cannot begin inside a multi-byte
        // character.
        if (word.compare(at, 3, "’") == 0) {
            result += '\'';
            at += 3;
        } else {
            result += word[at++];
        }
    }
    return result;
}

// Only the first scalar decides, so combining marks after a base letter don't matter. Empty input
// has no scalar and is not a letter.
bool isLetterCharacter(std::string_view character) {
    const auto scalar = platform::firstScalar(character);
    return scalar && platform::isAlphabeticScalar(*scalar);
}

bool isUpperCharacter(std::string_view character) {
    const auto scalar = platform::firstScalar(character);
    return scalar && platform::isUppercaseScalar(*scalar);
}

bool isLowerCharacter(std::string_view character) {
    const auto scalar = platform::firstScalar(character);
    return scalar && platform::isLowercaseScalar(*scalar);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lastCharacter(const std::string& text) {
    const auto characters = platform::characters(text);
    return characters.empty() ? std::string() : std::string(characters.back());
}

std::string droppingLastCharacters(const std::string& text, std::size_t count) {
    const auto characters = platform::characters(text);
    std::string result;
    // Adding count to the index, instead of subtracting it from the size, avoids unsigned
    // wrap-around: dropping as many characters as there are, or more, gives an empty string.
    for (std::size_t index = 0; index + count < characters.size(); ++index) result += characters[index];
    return result;
}

// Compares whole characters, not bytes, so a multi-byte phoneme can't match on part of its
// encoding. An empty string is in no set.
bool inCharacterSet(std::string_view set, std::string_view character) {
    if (character.empty()) return false;
    for (const auto& member : platform::characters(set))
        if (member == character) return true;
    return false;
}

// Text without case also passes, since uppercasing leaves "12" unchanged; callers that need real
// letters pair this with isAllLetters. The minimum of two characters keeps "I" and "A" out.
bool isShoutedWord(const std::string& word) {
    return platform::characterCount(word) >= 2 && platform::uppercased(word) == word;
}

} // namespace luxg2p

// The spelling as written is tried before its lowercase form, so an entry that depends on capitals
// wins over the ordinary word. The row is returned as a copy.
std::optional<LuxTtsG2p::Row> LuxTtsG2p::lookupRow(const std::string& word) const {
    const auto spelling = luxg2p::replacingCurlyApostrophes(word);
    if (const auto found = tables_->entries.find(spelling); found != tables_->entries.end()) return found->second;
    if (const auto found = tables_->entries.find(platform::lowercased(spelling)); found != tables_->entries.end())
        return found->second;
    return std::nullopt;
}

// Tries the cheapest explanation first: a known word plus an ending, then an acronym, then a
// mixed-case compound, and last plain spelling. It calls itself only for parts of a split into two
// or more, each shorter than the word, so the recursion ends.
std::string LuxTtsG2p::phonemizeUnknown(const std::string& word) const {
    const auto key = luxg2p::replacingCurlyApostrophes(platform::lowercased(word));
    // Both endings are two bytes once the apostrophe is straight, so cutting two leaves the stem:
    // "dog's" and "dogs'" both look up "dog" and get the same suffix.
    for (const char* ending : {"'s", "s'"}) {
        if (!luxg2p::endsWith(key, ending)) continue;
        if (const auto row = lookupRow(key.substr(0, key.size() - 2))) return appendPluralSuffix(row->mid);
    }
    if (luxg2p::endsWith(key, "s"))
        if (const auto row = lookupRow(key.substr(0, key.size() - 1))) return appendPluralSuffix(row->mid);
    // Comes after the endings, so a capitalised plural of a known word is still read as a word. An
    // apostrophe prevents spelling at this point and leaves the word to the case split.
    if (luxg2p::isShoutedWord(word) && word.find('\'') == std::string::npos) return spellOut(word);
    const auto parts = splitCamelCase(word);
    if (parts.size() < 2) return spellOut(word);
    std::string joined;
    for (const auto& part : parts) {
        std::string phonemes;
        // A single letter is tested before the lexicon, so the "i" of "iPhone" gets its letter
        // name and not the pronunciation of a one-letter word.
        if (platform::characterCount(part) == 1 && luxg2p::isLetterCharacter(part)) {
            const auto letter = tables_->letters.find(platform::lowercased(part));
            phonemes = restress(letter == tables_->letters.end() ? std::string() : letter->second, "ˈ");
        } else if (const auto row = lookupRow(part)) {
            phonemes = row->mid;
        } else {
            phonemes = phonemizeUnknown(part);
        }
        joined += (joined.empty() ? "" : " ") + phonemes;
    }
    return joined;
}

// Picks the ending by the last phoneme: "ɪz" after a sibilant, "s" after a voiceless sound, "z"
// otherwise, as in "kæt" to "kæts". The sibilant test must come first because s and ʃ are in both
// sets.
std::string LuxTtsG2p::appendPluralSuffix(const std::string& phonemes) {
    if (phonemes.empty()) return phonemes;
    const auto last = luxg2p::lastCharacter(phonemes);
    if (luxg2p::inCharacterSet("szʃʒ", last)) return phonemes + "ɪz";
    if (luxg2p::inCharacterSet("ptkfθsʃ", last)) return phonemes + "s";
    return phonemes + "z";
}

// Cuts before a capital that starts a lowercase tail and keeps runs of capitals together: "iPhone"
// gives "i" and "Phone", "HTMLParser" gives "HTML" and "Parser", "MP3" gives "MP" and "3". Every
// branch consumes at least one character, so the loop ends.
std::vector<std::string> LuxTtsG2p::splitCamelCase(const std::string& word) {
    const auto characters = platform::characters(word);
    const auto lowerOrApostrophe = [](std::string_view c) { return luxg2p::isLowerCharacter(c) || c == "'"; };
    std::vector<std::string> parts;
    std::size_t index = 0;
    const auto takeLowerTail = [&](std::string part) {
        while (index < characters.size() && lowerOrApostrophe(characters[index])) part += characters[index++];
        parts.push_back(std::move(part));
    };
    while (index < characters.size()) {
        if (luxg2p::isUpperCharacter(characters[index])) {
            std::size_t runEnd = index;
            while (runEnd < characters.size() && luxg2p::isUpperCharacter(characters[runEnd])) ++runEnd;
            if (runEnd == characters.size()) {
                std::string run;
                for (; index < runEnd; ++index) run += characters[index];
                parts.push_back(run);
                break;
            }
            if (lowerOrApostrophe(characters[runEnd])) {
                std::string head;
                // Stops one short of the run's end, because the last capital belongs to the
                // lowercase tail: in "HTMLParser" the run is "HTMLP" and the head "HTML". A run of
                // one capital leaves the head empty.
                for (; index + 1 < runEnd; ++index) head += characters[index];
                if (!head.empty()) parts.push_back(head);
                std::string part(characters[index++]);
                takeLowerTail(std::move(part));
            } else {
                std::string run;
                for (; index < runEnd; ++index) run += characters[index];
                parts.push_back(run);
            }
        } else {
            std::string part(characters[index++]);
            takeLowerTail(std::move(part));
        }
    }
    std::erase_if(parts, [](const std::string& part) { return part.empty(); });
    return parts;
}

// Letters are collected before any are spoken, so the primary stress falls on the last real letter
// even when digits or signs follow it. The earlier letters get secondary stress, and the names are
// joined without spaces.
std::string LuxTtsG2p::spellOut(const std::string& word) const {
    std::vector<std::string> letters;
    // The characters are views into the lowered word, which must outlive the loop.
    const std::string lowered = platform::lowercased(word);
    for (const auto& character : platform::characters(lowered))
        if (luxg2p::isLetterCharacter(character)) letters.emplace_back(character);
    std::string result;
    for (std::size_t index = 0; index < letters.size(); ++index) {
        const auto found = tables_->letters.find(letters[index]);
        result += restress(found == tables_->letters.end() ? std::string() : found->second,
                           index + 1 == letters.size() ? "ˈ" : "ˌ");
    }
    return result;
}

// Removes the stress marks already present and puts the given one directly before the first vowel,
// or at the front when there is no vowel.
std::string LuxTtsG2p::restress(const std::string& phonemes, const std::string& mark) {
    std::string bare;
    std::size_t vowelAt = std::string::npos;
    for (const auto& character : platform::characters(phonemes)) {
        if (character == "ˈ" || character == "ˌ") continue;
        // The position is a byte offset into the text without marks, which is what substr needs
        // below; an index into the original would be shifted by the marks dropped.
        if (vowelAt == std::string::npos && luxg2p::inCharacterSet(luxg2p::vowelSet, character)) vowelAt = bare.size();
        bare += character;
    }
    if (vowelAt == std::string::npos) return mark + bare;
    return bare.substr(0, vowelAt) + mark + bare.substr(vowelAt);
}

} // namespace halvenmoor
