/*
 * Rewrites text by fixed tables and simple spelling rules, in three independent parsers that
 * return nothing when they do not apply. The whitelist replaces phrases inside a longer text or,
 * for some rows, the whole text; it searches in lower case but edits the original bytes, which is
 * why find_lowered maps a match back to a byte range. The punctuation parser looks up the entire
 * text. The word parser joins spelled letters to a number, or sets a trailing mark apart from one,
 * using the number readers of WordsToNumber.
 */
#include "Normavel/itn/en/WordClasses.hpp"

#include <array>
#include <unordered_map>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace normavel::itn::en {
namespace {

struct Phrase {
    std::string_view spoken;
    std::string_view written;
    // When set, the phrase counts only if it is the entire trimmed text; otherwise its first
    // occurrence is replaced in place.
    bool whole_text_only;
};

// Spoken forms must be lower case, as they are compared with lowered text. The array size must
// equal the number of rows: a spare slot would hold an empty phrase, which is found in any text.
constexpr std::array<Phrase, 12> phrases = {{
    {"l g a eleven fifty", "LGA 1150", false},
    {"p c i e x eight", "PCIe x8", true},
    {"s and p five hundred", "S&P 500", false},
    {"seven eleven", "7-eleven", false},
    {"cat five e", "CAT5e", true},
    {"c u d n n", "cuDNN", true},
    {"r t x", "RTX", true},
    {"for example", "e.g.", false},
    {"doctor", "dr.", false},
    {"misses", "mrs.", false},
    {"mister", "mr.", false},
    {"saint", "st.", false},
}};

struct Scalar {
    std::size_t begin;
    std::size_t end;
    std::string lowered;
};

// The scalars of a text with their byte ranges and each one's own lower-case form.
std::vector<Scalar> lowered_scalars(const std::string& text) {
    std::vector<Scalar> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Bytes of the form 10xxxxxx continue a UTF-8 scalar, so they stay with the byte that
        // opened it and a replacement cannot split a character.
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        const std::string_view piece = std::string_view(text).substr(i, next - i);
        out.push_back({i, next, lower(piece)});
        i = next;
    }
    return out;
}

// The byte range of the first run of whole scalars of `text` whose lower-case forms spell
// `phrase`; a scalar whose lower-case form only partly belongs to the phrase never matches.
std::optional<std::pair<std::size_t, std::size_t>> find_lowered(const std::string& text, std::string_view phrase) {
    const auto scalars = lowered_scalars(text);
    for (std::size_t start = 0; start < scalars.size(); ++start) {
        std::size_t matched = 0;
        for (std::size_t k = start; k < scalars.size(); ++k) {
            const std::string& piece = scalars[k].lowered;
            // substr is clipped at the end of the phrase, so a piece reaching beyond it compares
            // unequal.
            if (phrase.substr(matched, piece.size()) != piece) break;
            matched += piece.size();
            if (matched == phrase.size()) return std::make_pair(scalars[start].begin, scalars[k].end);
        }
    }
    return std::nullopt;
}

bool begins_upper_case(std::string_view text) {
    const auto first = platform::firstScalar(text);
    return first && ((*first >= U'A' && *first <= U'Z') || platform::isUppercaseScalar(*first));
}

} // namespace

namespace whitelist {

std::optional<std::string> parse(std::string_view text) {
    const std::string lowered = lower(text);
    const std::string key = trim(lowered);
    std::string current(text);
    bool changed = false;
    for (const auto& phrase : phrases) {
        if (phrase.whole_text_only) {
            // A whole-text match returns at once; finding the phrase inside a longer text changes
            // nothing.
            if (key == phrase.spoken) return std::string(phrase.written);
            continue;
        }
        if (lowered.find(phrase.spoken) == std::string::npos) continue;
        // Set before the range is known, so the text is returned even if find_lowered cannot place
        // the phrase.
        changed = true;
        // Searched in current, not in the input, because earlier replacements may have shifted the
        // offsets.
        const auto range = find_lowered(current, phrase.spoken);
        if (!range) continue;
        std::string written(phrase.written);
        // Carries a leading capital over: "Doctor" becomes "Dr.". A form starting with a digit,
        // such as "7-eleven", has no letter to raise.
        if (begins_upper_case(std::string_view(current).substr(range->first)) && written[0] >= 'a' && written[0] <= 'z')
            written[0] = static_cast<char>(written[0] - 'a' + 'A');
        current.replace(range->first, range->second - range->first, written);
    }
    if (!changed) return std::nullopt;
    return current;
}

// Wider than parse: a whole-text phrase counts here even when it is only part of the text.
bool may_match(std::string_view lowered) {
    for (const auto& phrase : phrases)
        if (lowered.find(phrase.spoken) != std::string_view::npos) return true;
    return false;
}

} // namespace whitelist

namespace punctuation {

std::optional<std::string> parse(std::string_view text) {
    // Built once on first use; the views point at string literals, so they stay valid for the
    // whole run.
    static const std::unordered_map<std::string_view, std::string_view> marks = {
        {"exclamation point", "!"}, {"exclamation mark", "!"}, {"question mark", "?"},
        {"open parenthesis", "("}, {"close parenthesis", ")"}, {"left parenthesis", "("},
        {"right parenthesis", ")"}, {"open bracket", "["}, {"close bracket", "]"}, {"left bracket", "["},
        {"right bracket", "]"}, {"open brace", "{"}, {"close brace", "}"}, {"left brace", "{"},
        {"right brace", "}"}, {"double quote", "\""}, {"single quote", "'"}, {"forward slash", "/"},
        {"back slash", "\\"}, {"period", "."}, {"dot", "."}, {"comma", ","}, {"colon", ":"},
        {"semicolon", ";"}, {"hyphen", "-"}, {"dash", "-"}, {"ellipsis", "..."}, {"ampersand", "&"},
        {"asterisk", "*"}, {"at sign", "@"}, {"hash", "#"}, {"percent", "%"}, {"plus", "+"},
        {"equals", "="}, {"tilde", "~"}, {"underscore", "_"}, {"pipe", "|"}, {"slash", "/"},
    };
    const auto found = marks.find(trim(lower(text)));
    if (found == marks.end()) return std::nullopt;
    return std::string(found->second);
}

} // namespace punctuation

namespace word {

std::optional<std::string> parse(std::string_view text) {
    const auto words = split_words(text);
    if (words.size() >= 2) {
        bool spelled = true;
        std::string letters;
        // All words but the last must be single ASCII letters, and their case is kept: "X y
        // twenty" gives "Xy20". A number of two words fails, as its first word is no letter.
        for (std::size_t i = 0; i + 1 < words.size() && spelled; ++i) {
            const std::string& w = words[i];
            spelled = w.size() == 1 && ((w[0] >= 'a' && w[0] <= 'z') || (w[0] >= 'A' && w[0] <= 'Z'));
            letters += w;
        }
        if (spelled)
            if (const auto value = cardinal::words_to_number(words.back())) return letters + to_decimal(*value);
    }
    if (text.size() > 1) {
        const char last = text.back();
        // The four ranges together are the ASCII punctuation characters. The mark must be the very
        // last byte, so a trailing space prevents the match: "minus five!" gives "-5 !".
        const bool mark = (last >= 0x21 && last <= 0x2F) || (last >= 0x3A && last <= 0x40) ||
                          (last >= 0x5B && last <= 0x60) || (last >= 0x7B && last <= 0x7E);
        if (mark)
            if (const auto number = parse_cardinal_with(text.substr(0, text.size() - 1), cardinal::words_to_number))
                return *number + " " + last;
    }
    return std::nullopt;
}

} // namespace word
} // namespace normavel::itn::en
