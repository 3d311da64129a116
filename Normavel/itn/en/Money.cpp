/*
 * Turns a spoken amount of money into its written form, such as "$5.25" or "₩5 million".
 * money::parse trims and lowers the text, then hands it to a chain of readers, and the first one
 * that returns a value wins. Each reader matches the currency words at the end or in the middle of
 * the text and passes what is left to the number readers. An empty result means "not mine", so
 * control moves on to the next reader. The lowered text keeps a map back to the original, which
 * lets the dollar scale word be written as it was typed.
 */
#include <array>
#include <cstdint>
#include <string>

#include "Normavel/Text.hpp"
#include "Normavel/itn/en/Amounts.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"

namespace normavel::itn::en {
namespace {

// Readers match these with a blank in front and the currency behind, so "million" cannot match
// inside another word.
constexpr std::array<std::string_view, 3> money_scale_words = {"trillion", "billion", "million"};

std::optional<std::string> money_words_value(std::string_view text) {
    const auto value = cardinal::words_to_i64(text);
    if (!value) return std::nullopt;
    return std::to_string(*value);
}

// "five fifty" → 550, "one twenty five" → 125; other amounts are read as one number.
std::optional<std::int64_t> spoken_amount_value(std::string_view text) {
    const auto words = split_words(text);
    // An amount such as "five hundred" is one number and must not be split into a leading digit
    // and a rest.
    if (words.size() >= 2 && words.back() == "hundred") return cardinal::words_to_i64(text);
    // A leading zero word is left out, since it cannot stand for a number of hundreds.
    if (words.size() >= 2 && digit_of_word(words.front()) && words.front() != "o" && words.front() != "oh" &&
        words.front() != "zero") {
        const auto d = cardinal::words_to_i64(words.front());
        const auto r = cardinal::words_to_i64(join_words(words, 1, words.size()));
        // The rest must have two digits to fill the places below the hundreds: "five fifty" gives
        // 5 * 100 + 50 = 550. With "five six" the rest is 6, so the text falls through to the
        // plain reading.
        if (d && r && *r >= 10 && *r <= 99) return *d * 100 + *r;
    }
    return cardinal::words_to_i64(text);
}

// Every piece of `text` between occurrences of `separator`.
std::vector<std::string_view> money_pieces(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The separator must not be empty, or start would stop moving. The tail is added after the
    // loop, so the result has at least one piece, even when nothing matches.
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// "{v}.{g}" of a spoken "… point …" text cut into exactly two pieces.
std::optional<std::string> money_point_number(std::string_view text) {
    const auto pieces = money_pieces(text, " point ");
    // A second "point" makes three pieces, and such a text is refused.
    if (pieces.size() != 2) return std::nullopt;
    const auto integer = money_words_value(pieces[0]);
    // The fraction is read digit by digit, which keeps its zeros: "one point zero five" gives
    // "1.05".
    const auto fraction = spoken_digit_string(pieces[1]);
    if (!integer || !fraction) return std::nullopt;
    return *integer + "." + *fraction;
}

// Reads whole amounts in won and yen with the sign in front, and yuan amounts with the word
// behind. A scale word is required, so "five yen" is not read here.
std::optional<std::string> foreign_with_scale(std::string_view t) {
    struct Currency {
        std::string_view word;
        std::string_view sign;
    };
    constexpr Currency currencies[] = {{"won", "₩"}, {"yen", "¥"}, {"yuan", ""}};
    for (const auto& currency : currencies) {
        if (!t.ends_with(currency.word)) continue;
        for (const auto scale : money_scale_words) {
            const std::string ending = " " + std::string(scale) + " " + std::string(currency.word);
            if (!t.ends_with(ending)) continue;
            const std::string_view p = strip_suffix_repeated(t, ending);
            if (currency.word == "yuan") {
                std::optional<std::string> value;
                // Yuan is the one currency here that takes a decimal amount: "two point five
                // million yuan" gives "2.5 million yuan".
                if (p.find(" point ") != std::string_view::npos && money_pieces(p, " point ").size() == 2)
                    value = money_point_number(p);
                else
                    value = money_words_value(p);
                if (!value) return std::nullopt;
                return *value + " " + std::string(scale) + " yuan";
            }
            const auto value = money_words_value(p);
            if (!value) return std::nullopt;
            return std::string(currency.sign) + *value + " " + std::string(scale);
        }
    }
    return std::nullopt;
}

// `s` must be the text that `lt` was made from, because offsets found in the lowered text are used
// to cut `s`. "Five Million dollars" gives "$5 Million".
std::optional<std::string> dollars_with_scale(std::string_view s, const LoweredText& lt) {
    const std::string_view t = lt.lowered;
    if (!t.ends_with(" dollars")) return std::nullopt;
    for (const auto scale : money_scale_words) {
        const std::string ending = " " + std::string(scale) + " dollars";
        if (!t.ends_with(ending)) continue;
        const std::string_view p = t.substr(0, t.size() - ending.size());
        // The extra 1 steps over the blank before the scale word. Offsets go through the map
        // because lowering can change the byte length of some characters.
        const std::size_t scale_begin = lt.original_offset(p.size() + 1);
        const std::size_t scale_end = lt.original_offset(p.size() + 1 + scale.size());
        const std::string_view written_scale = s.substr(scale_begin, scale_end - scale_begin);
        const auto value = p.find(" point ") != std::string_view::npos ? money_point_number(p) : money_words_value(p);
        if (!value) return std::nullopt;
        return "$" + *value + " " + std::string(written_scale);
    }
    return std::nullopt;
}

std::optional<std::string> point_dollars(std::string_view t) {
    if (t.ends_with(" dollars") && t.find(" point ") != std::string_view::npos) {
        const std::string_view p = strip_suffix_repeated(t, " dollars");
        // The search is repeated on the shortened text because " point " may have shared its last
        // blank with " dollars". "five point dollars" passes the first test, but "five point" no
        // longer holds the separator.
        const auto at = p.find(" point ");
        if (at != std::string_view::npos) {
            std::string integer;
            if (at > 0) {
                const auto value = money_words_value(p.substr(0, at));
                if (!value) return std::nullopt;
                integer = *value;
            }
            const auto fraction = spoken_digit_string(p.substr(at + 7));
            if (!fraction) return std::nullopt;
            return "$" + integer + "." + *fraction;
        }
    }
    // Handles a text with nothing before "point": "point five dollars" gives "$.5". The 14 is 6
    // for "point " plus 8 for " dollars"; "point dollars" has 13 characters because both share one
    // blank, and the length below would wrap around.
    if (t.starts_with("point ") && t.ends_with(" dollars") && t.size() >= 14) {
        const auto fraction = spoken_digit_string(t.substr(6, t.size() - 14));
        if (fraction) return "$." + *fraction;
    }
    return std::nullopt;
}

// Reads dollars followed by cents, first with "and" between them, then without it.
std::optional<std::string> dollars_and_cents(std::string_view t) {
    // The longest connector must come first. " dollars and " also occurs inside " united states
    // dollars and " and would leave "five united states" as the number.
    constexpr std::string_view connectors[] = {" united states dollars and ", " dollar and ", " dollars and "};
    for (const auto connector : connectors) {
        const auto at = t.find(connector);
        if (at == std::string_view::npos) continue;
        const std::size_t after = t.size() - (at + connector.size());
        // The cents word must lie wholly after the connector. In "five dollars and cents" the
        // ending borrows the connector's last blank, but just 5 characters follow, so the test for
        // 6 fails.
        if (!((t.ends_with(" cents") && after >= 6) || (t.ends_with(" cent") && after >= 5))) continue;
        const auto dollars = cardinal::words_to_i64(t.substr(0, at));
        const auto cents = cardinal::words_to_i64(
            strip_suffix_repeated(strip_suffix_repeated(t.substr(at + connector.size()), " cents"), " cent"));
        if (!dollars || !cents) return std::nullopt;
        return "$" + std::to_string(*dollars) + "." + two_digit_decimal(*cents);
    }
    // The form without "and": "five dollars twenty" gives 5 and 20. The 9 below is the length of "
    // dollars ".
    const auto at = t.find(" dollars ");
    if (at == std::string_view::npos) return std::nullopt;
    const auto dollars = cardinal::words_to_i64(t.substr(0, at));
    const std::string_view rest = t.substr(at + 9);
    std::optional<std::int64_t> cents;
    if (rest.size() >= 6 && t.ends_with(" cents")) {
        cents = cardinal::words_to_i64(strip_suffix_repeated(rest, " cents"));
    } else {
        cents = cardinal::words_to_i64(rest);
        // A bare number after the dollars counts as cents from 1 to 99, so "five dollars two
        // hundred" is refused.
        if (cents && (*cents < 1 || *cents > 99)) cents.reset();
    }
    if (!dollars || !cents) return std::nullopt;
    return "$" + std::to_string(*dollars) + "." + two_digit_decimal(*cents);
}

// The last and loosest reader, for one unit alone. Dollars go through spoken_amount_value, so
// "five fifty dollars" gives "$550", while cents are read as one plain number.
std::optional<std::string> dollars_or_cents_alone(std::string_view t) {
    if (t == "one dollar") return "$1";
    std::optional<std::int64_t> value;
    if (t.ends_with(" dollar"))
        value = spoken_amount_value(strip_suffix_repeated(t, " dollar"));
    else if (t.ends_with(" dollars"))
        value = spoken_amount_value(strip_suffix_repeated(t, " dollars"));
    if (value) return "$" + std::to_string(*value);
    if (t == "one cent") return "$0.01";
    if (t.ends_with(" cents"))
        if (const auto cents = cardinal::words_to_i64(strip_suffix_repeated(t, " cents")))
            return "$0." + two_digit_decimal(*cents);
    return std::nullopt;
}

} // namespace

// Accepts digit words and nothing else: "one four" gives "14", but "fourteen" refuses the whole
// text. A text without words gives an empty string, not nullopt.
std::optional<std::string> spoken_digit_string(std::string_view text) {
    std::string digits;
    for (const auto& word : split_words(text)) {
        const auto digit = digit_of_word(word);
        if (!digit) return std::nullopt;
        digits += *digit;
    }
    return digits;
}

namespace money {

std::optional<std::string> parse(std::string_view text) {
    const std::string s = trim(text);
    const LoweredText lt = lower_with_origins(s);
    // A view into `lt`, which must outlive every reader call below.
    const std::string_view t = lt.lowered;
    // Refused up front, because dollars_or_cents_alone would otherwise read it as "$1".
    if (t == "one dollars") return std::nullopt;
    if (auto result = foreign_with_scale(t)) return result;
    if (auto result = dollars_with_scale(s, lt)) return result;
    if (auto result = point_dollars(t)) return result;
    if (auto result = dollars_and_cents(t)) return result;
    return dollars_or_cents_alone(t);
}

bool may_begin_with(std::string_view word) {
    // Every amount begins with its number, or with "point" for cents alone.
    return word == "point" || cardinal::is_number_word(word);
}

bool may_end_with(std::string_view word) {
    // Keep these names in step with the endings that the readers above accept. The comparison is
    // exact, so the word must be in lower case.
    for (const std::string_view name : {"dollars", "dollar", "cents", "cent", "won", "yen", "yuan"})
        if (word == name) return true;
    // "five dollars twenty": the cents as a bare number.
    return cardinal::is_number_word(word);
}

} // namespace money
} // namespace normavel::itn::en
