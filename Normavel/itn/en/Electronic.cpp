/*
 * Writes spoken e-mail and web addresses in their usual form. The parser first looks for a single
 * "at" with a later "dot", then for a spoken scheme or "w w w" opening, and last for any "dot"
 * between words. The part before the "at" and the address part have separate readers, because they
 * treat digit words, symbols and ordinary words differently. Searches run on lower-case text, and
 * the positions found are mapped back so that the output is built from the original spelling.
 */
#include <algorithm>
#include <array>
#include <string>

#include "Normavel/Text.hpp"
#include "Normavel/itn/en/WebAndPhone.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"

namespace normavel::itn::en {
namespace {

// Words that end an address. From the first of them on, the text is kept as ordinary words.
constexpr std::array<std::string_view, 39> address_stop_words = {
    "or",   "an",   "is",   "in",   "on",   "at",   "to",   "of",    "by",    "as",    "it",    "be",    "do",
    "and",  "the",  "for",  "but",  "not",  "are",  "was",  "has",   "had",   "did",   "may",   "can",   "with",
    "from", "this", "that", "were", "been", "have", "does", "will",  "would", "could", "might", "shall", "should"};

bool is_address_stop_word(std::string_view word) {
    return std::find(address_stop_words.begin(), address_stop_words.end(), word) != address_stop_words.end();
}

std::optional<char> address_symbol(std::string_view word) {
    if (word == "dot") return '.';
    if (word == "dash" || word == "hyphen") return '-';
    if (word == "slash") return '/';
    if (word == "colon") return ':';
    return std::nullopt;
}

// Digit words of the address part: "o" is a letter there.
std::optional<char> address_digit(std::string_view word) {
    if (word == "o") return std::nullopt;
    return digit_of_word(word);
}

std::size_t scalar_count(std::string_view text) {
    // UTF-8 continuation bytes have the top bits 10 and are skipped, so "é" counts as one although
    // it takes two bytes.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Joins words into an address until one cannot belong to it, then adds that word and the rest
// after a space. "a b c dot com" gives "abc.com".
std::string assemble_spoken_address(std::string_view text) {
    const auto words = split_words(text);
    std::string out;
    const auto end_with_rest = [&](std::size_t from) {
        if (!out.empty()) out += ' ';
        out += join_words(words, from, words.size());
    };
    for (std::size_t i = 0; i < words.size();) {
        const std::string& word = words[i];
        const std::string lowered = lower(word);
        if (is_address_stop_word(lowered)) {
            end_with_rest(i);
            return out;
        }
        if (const auto symbol = address_symbol(lowered)) {
            out += *symbol;
            ++i;
            continue;
        }
        std::optional<char> single;
        if (word.size() == 1 && (ascii_letter(word[0]) || ascii_digit(word[0])))
            single = word[0];
        else if (const auto digit = address_digit(lowered))
            single = *digit;
        if (single) {
            // A lone letter takes the following word with it and is put in lower case. That word
            // is not examined further, so "x one" gives "xone" and not a digit. Symbol words are
            // excluded, or "c dot com" would become "cdotcom".
            if (ascii_letter(*single) && i + 1 < words.size() && words[i + 1].size() >= 2 &&
                is_ascii_letters(words[i + 1]) && !address_symbol(lower(words[i + 1]))) {
                out += ascii_lowered(std::string(1, *single)) + words[i + 1];
                i += 2;
            } else {
                out += *single;
                ++i;
            }
            continue;
        }
        // A word with other characters in it, such as its own punctuation or a non-ASCII letter,
        // ends the address here.
        if (word.size() == 1 || !is_ascii_letters(word)) {
            end_with_rest(i);
            return out;
        }
        out += word;
        ++i;
    }
    return out;
}

// Joins the words before the "at" without spaces, so "a b c dot five" gives "abc.5". Unlike the
// address part it has no stop words, knows the underscore, and leaves "o" to digit_of_word.
std::string spoken_local_part(std::string_view text) {
    std::string out;
    bool blank_pending = false;
    const auto words = split_words(text);
    for (std::size_t j = 0; j < words.size(); ++j) {
        const std::string& word = words[j];
        const std::string lowered = lower(word);
        std::optional<char> mark;
        // A leading "dot" has nothing to separate, so it stays a word with a space after it.
        if (lowered == "dot" && j > 0) mark = '.';
        else if (lowered == "dash" || lowered == "hyphen") mark = '-';
        else if (lowered == "underscore") mark = '_';
        if (mark) {
            out += *mark;
            blank_pending = false;
            continue;
        }
        if (blank_pending) out += ' ';
        blank_pending = false;
        if (const auto digit = digit_of_word(lowered)) {
            out += *digit;
        } else if (lowered == "dot") {
            out += word + " ";
        } else {
            out += word;
            // A longer word that already contains a dot is set off from the next word by a space;
            // a mark in between cancels the space.
            blank_pending = scalar_count(word) >= 2 && word.find('.') != std::string::npos;
        }
    }
    return out;
}

// Counts without overlap, so " at at " holds one " at " because the middle space is shared. The
// needle must not be empty, or the search would not advance.
std::size_t count_occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

// The phrases are in lower case and end in a space, so they match whole words and the address
// starts right after them.
constexpr std::pair<std::string_view, std::string_view> spoken_schemes[] = {
    {"h t t p s colon slash slash ", "https://"},
    {"h t t p colon slash slash ", "http://"},
    {"https colon slash slash ", "https://"},
    {"http colon slash slash ", "http://"},
    {"w w w dot ", "www."},
    {"w w w. ", "www."},
    {"w w w . ", "www."},
};

} // namespace

namespace electronic {

// Expects lower-case text. Both "dot" routes of the parser need " dot " and the remaining route
// needs a listed opening, so this test covers the three of them.
bool may_read(std::string_view lowered) {
    if (lowered.find(" dot ") != std::string_view::npos) return true;
    for (const auto& scheme : spoken_schemes)
        if (lowered.starts_with(scheme.first)) return true;
    return false;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    const LoweredText lt = lower_with_origins(t);
    const std::string_view l = lt.lowered;
    const std::string_view tv = t;
    if (const auto at = l.find(" at "); at != std::string_view::npos && count_occurrences(l, " at ") == 1 &&
                                        l.find(" dot ", at + 4) != std::string_view::npos) {
        const std::string local = spoken_local_part(tv.substr(0, lt.original_offset(at)));
        return local + "@" + assemble_spoken_address(tv.substr(lt.original_offset(at + 4)));
    }
    for (const auto& [spoken, written] : spoken_schemes)
        if (l.starts_with(spoken))
            return std::string(written) + assemble_spoken_address(tv.substr(lt.original_offset(spoken.size())));
    if (l.find(" dot ") != std::string_view::npos) {
        std::string address = assemble_spoken_address(t);
        // Assembly may stop at a stop word before it writes any symbol: "see the page dot com"
        // comes back unchanged. Without a written dot the text is not an address.
        if (address.find('.') != std::string::npos) return address;
    }
    return std::nullopt;
}

} // namespace electronic
} // namespace normavel::itn::en
