/*
 * Holds two readers built on fixed tables. The first looks the whole trimmed text up among
 * abbreviations and, failing that, joins single capitals separated by dots. The second splits one
 * unspaced token into letter runs, digit runs and symbols and speaks them as separate words,
 * refusing the token as soon as a character fits none of these. Both return nothing for text they
 * do not cover.
 */
#include "Normavel/tn/en/WordClasses.hpp"

#include <unordered_map>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace normavel::tn::en {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The table is built once, on the first call, and its views refer to string literals. Keys match
// exactly, including case and the final dot: "Prof." is found, while "Prof" and "prof." are not.
const std::unordered_map<std::string_view, std::string_view>& abbreviations() {
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"Dr.", "doctor"}, {"Dr", "doctor"}, {"Mrs.", "misses"}, {"Mrs", "misses"}, {"Mr.", "mister"},
        {"Mr", "mister"}, {"Ms.", "miss"}, {"Ms", "miss"}, {"St.", "saint"}, {"St", "saint"},
        {"Prof.", "professor"}, {"Jr.", "junior"}, {"Sr.", "senior"}, {"Gen.", "general"}, {"Gov.", "governor"},
        {"Sgt.", "sergeant"}, {"Capt.", "captain"}, {"Lt.", "lieutenant"}, {"Rev.", "reverend"},
        {"e.g.", "for example"}, {"i.e.", "that is"}, {"etc.", "et cetera"}, {"vs.", "versus"}, {"vs", "versus"},
        {"ft.", "feet"}, {"in.", "inches"}, {"oz.", "ounces"}, {"lb.", "pounds"}, {"lbs.", "pounds"},
        {"Ave.", "avenue"}, {"Blvd.", "boulevard"}, {"Dept.", "department"}, {"Inc.", "incorporated"},
        {"Corp.", "corporation"}, {"Ltd.", "limited"}, {"Co.", "company"}, {"No.", "number"},
        {"approx.", "approximately"}, {"tv", "TV"}, {"ssn", "SSN"}, {"401(k)", "four oh one k"},
    };
    return table;
}

// A character without a name here makes word::parse refuse the whole token. The hyphen has none,
// so hyphenated tokens are never read by it.
std::optional<std::string_view> symbol_name(char32_t c) {
    switch (c) {
    case U'#': return "hash";
    case U'$': return "dollar";
    case U'%': return "percent";
    case U'&': return "and";
    case U'*': return "asterisk";
    case U'+': return "plus";
    case U'/': return "slash";
    case U'=': return "equal sign";
    case U'@': return "at";
    case U'^': return "circumflex";
    case U'_': return "underscore";
    case U'|': return "vertical bar";
    case U'~': return "tilde";
    case U'\u00A3': return "pound";
    case U'\u00A5': return "yen";
    case U'\u00A7': return "section";
    case U'\u00A9': return "copyright";
    case U'\u00AE': return "registered trademark";
    case U'\u00B0': return "degree";
    case U'\u00BA': return "degree";
    case U'\u20A9': return "won";
    case U'\u20AC': return "euro";
    case U'\u2122': return "trademark";
    default: return std::nullopt;
    }
}

} // namespace

namespace whitelist {

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    if (const auto found = abbreviations().find(t); found != abbreviations().end()) return std::string(found->second);
    // Spaces also separate the letters below, so at least one dot is required; without this test
    // "U S A" would be joined too.
    if (t.find('.') == std::string::npos) return std::nullopt;
    std::string letters;
    std::size_t pieces = 0;
    std::size_t start = 0;
    // The bound lets start equal the length, which happens after a final dot. For "U.S.A." the
    // pieces are U, S, A and an empty one at position 6; start then becomes 7 and the loop ends.
    while (start <= t.size()) {
        std::size_t end = t.find_first_of(". ", start);
        if (end == std::string::npos) end = t.size();
        const std::string_view piece = std::string_view(t).substr(start, end - start);
        // Empty pieces come from a final dot or from a dot followed by a space, and are skipped.
        if (!piece.empty()) {
            // Each piece must be a single capital, so "U.S.Army" is refused as a whole.
            if (piece.size() != 1 || piece[0] < 'A' || piece[0] > 'Z') return std::nullopt;
            letters += piece;
            ++pieces;
        }
        start = end + 1;
    }
    // A lone initial such as "A." is not an acronym and stays unread.
    if (pieces < 2) return std::nullopt;
    return letters;
}

} // namespace whitelist

namespace word {

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    const std::vector<char32_t> chars = platform::scalars(t);
    bool has_lower = false;
    for (const char32_t c : chars) {
        // Only single tokens are read; inner white space of any kind that the platform knows ends
        // the attempt.
        if (platform::isWhiteSpaceScalar(c)) return std::nullopt;
        if (c >= U'a' && c <= U'z') has_lower = true;
    }
    // The slash has a name in the table, so without this exception the text would be spoken as
    // "and slash or".
    if (t.size() == 6 && lower(t) == "and/or") return std::nullopt;
    std::vector<std::string> parts;
    bool symbol = false;
    bool letters = false;
    bool digits = false;
    // Each branch moves i itself: the run loops pass over all their characters, the symbol branch
    // over one.
    for (std::size_t i = 0; i < chars.size();) {
        if (is_ascii_letter(chars[i])) {
            std::string run;
            for (; i < chars.size() && is_ascii_letter(chars[i]); ++i) run += static_cast<char>(chars[i]);
            parts.push_back(std::move(run));
            letters = true;
        } else if (is_ascii_digit(chars[i])) {
            std::string run;
            for (; i < chars.size() && is_ascii_digit(chars[i]); ++i) run += static_cast<char>(chars[i]);
            // Digits next to letters are spoken one by one, whatever their count: "abc123" gives
            // "abc one two three".
            parts.push_back(spell_digits(run));
            digits = true;
        } else if (const auto name = symbol_name(chars[i])) {
            // Every symbol becomes a part of its own, so "C++" gives "C plus plus".
            parts.emplace_back(*name);
            symbol = true;
            ++i;
        } else {
            return std::nullopt;
        }
    }
    // A token without symbols needs letters, digits and a lower-case letter among them. "mp3" is
    // read here, while "AB12" and plain words are turned down.
    if (!symbol && !(letters && digits && has_lower)) return std::nullopt;
    std::string result = join_words(parts, 0, parts.size());
    if (result == t) return std::nullopt;
    return result;
}

} // namespace word
} // namespace normavel::tn::en
