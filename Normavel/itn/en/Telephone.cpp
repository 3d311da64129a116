/*
 * Turns spoken digits into written numbers: phone numbers, dotted groups, numbers after "ssn", and
 * codes that mix letters with numbers. telephone::parse picks the reader by what the text
 * contains. A text with " dot " or "ssn" is settled by its own reader, whatever that returns,
 * while a text that is not a letter code goes on to the phone reader. Most matching is done on a
 * lowered copy, but the original is passed along where its case must survive. The digit loops
 * share one pattern: try the longest reading at the current word, append its digits, and step over
 * the words used.
 */
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/itn/en/WebAndPhone.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"

namespace normavel::itn::en {
namespace {

// The size is a template parameter so that one search serves lists of different lengths.
template <std::size_t N>
bool phone_list_holds(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

constexpr std::array<std::string_view, 10> phone_teen_words = {
    "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 8> phone_tens_words = {"twenty", "thirty", "forty", "fifty",
                                                              "sixty",  "seventy", "eighty", "ninety"};
// Letters spelled one by one that form one of these are written in capitals: "r t x" becomes
// "RTX".
constexpr std::array<std::string_view, 8> device_words = {"rx", "rtx", "gtx", "amd", "cpu", "gpu", "usb", "hdmi"};
// A text holding one of these words is a quantity, so parse does not read it as a phone number.
constexpr std::array<std::string_view, 10> magnitude_words = {"hundred", "thousand", "lakh",        "crore",
                                                              "million", "billion",  "trillion",    "quadrillion",
                                                              "quintillion", "sextillion"};

// "o", "oh", "zero" and "one" to "nine".
std::optional<char> digit_word_value(std::string_view word) { return digit_of_word(word); }
bool is_teen_word(std::string_view word) { return phone_list_holds(phone_teen_words, word); }
bool is_tens_word(std::string_view word) { return phone_list_holds(phone_tens_words, word); }
bool is_device_word(std::string_view word) { return phone_list_holds(device_words, word); }

bool is_phone_number_word(std::string_view word) {
    return digit_word_value(word) || word == "double" || word == "triple" || is_teen_word(word) || is_tens_word(word);
}

std::optional<std::string> phone_words_value(std::string_view words) {
    const auto value = cardinal::words_to_number(words);
    if (!value) return std::nullopt;
    return to_decimal(*value);
}

// "double" before a digit word or a number word: that digit or number twice.
bool read_doubled(std::string_view next, std::string& out) {
    if (const auto digit = digit_word_value(next)) {
        out += std::string(2, *digit);
        return true;
    }
    if (const auto value = phone_words_value(next)) {
        out += *value + *value;
        return true;
    }
    return false;
}

// One piece of a dotted group ("one nine two" → "192").
std::string dotted_digits(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size();) {
        const std::string& w = words[i];
        const bool has_next = i + 1 < words.size();
        if (w == "double" && has_next && read_doubled(words[i + 1], out)) {
            i += 2;
            continue;
        }
        if (const auto digit = digit_word_value(w)) {
            out += *digit;
            ++i;
        } else if (const auto pair = has_next ? phone_words_value(w + " " + words[i + 1]) : std::nullopt) {
            out += *pair;
            i += 2;
        } else {
            if (const auto value = phone_words_value(w)) out += *value;
            ++i;
        }
    }
    return out;
}

std::optional<std::string> dotted_groups(std::string_view l) {
    std::vector<std::string> groups;
    std::size_t start = 0;
    while (true) {
        const auto at = l.find(" dot ", start);
        // When no further separator is found, the piece runs to the end of the text, and the loop
        // stops after storing it.
        const auto words = split_words(l.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (words.empty()) return std::nullopt;
        std::string digits = dotted_digits(words);
        if (digits.empty()) return std::nullopt;
        groups.push_back(std::move(digits));
        if (at == std::string_view::npos) break;
        start = at + 5;
    }
    std::string out = groups[0];
    for (std::size_t i = 1; i < groups.size(); ++i) out += "." + groups[i];
    return out;
}

// `l` is the lowered and trimmed form of `input` and must contain "ssn", which parse has checked.
// The result keeps the keyword as typed and puts " is " before the number, whether or not it was
// spoken.
std::optional<std::string> social_security_number(std::string_view input, std::string_view l) {
    const auto v = l.find("ssn");
    std::string rest = trim(l.substr(v + 3));
    // The spoken "is" is dropped because the output adds its own.
    if (rest.starts_with("is ")) rest.erase(0, 3);
    // The keyword is searched again in `input`, since trimming and lowering can shift positions
    // and an offset from `l` may not fit.
    const LoweredText lowered_input = lower_with_origins(input);
    const auto keyword_at = lowered_input.lowered.find("ssn");
    if (keyword_at == std::string::npos) return std::nullopt;
    const std::size_t keyword_begin = lowered_input.original_offset(keyword_at);
    const std::string_view keyword =
        input.substr(keyword_begin, lowered_input.original_offset(keyword_at + 3) - keyword_begin);
    const auto digits = spoken_digits_to_string(rest);
    // The 3-2-4 layout needs nine digits: "123456789" becomes "123-45-6789".
    if (!digits || digits->size() < 9) return std::nullopt;
    const std::string number = digits->substr(0, 3) + "-" + digits->substr(3, 2) + "-" + digits->substr(5, 4);
    if (v == 0) return std::string(keyword) + " is " + number;
    return trim(l.substr(0, v)) + " " + std::string(keyword) + " is " + number;
}

// "o" is left out because it is read as the digit zero.
bool is_single_letter(std::string_view word) { return word.size() == 1 && ascii_letter(word[0]) && word != "o" && word != "O"; }

// Writes codes such as "r t x forty ninety" as "RTX 4090". Letters are collected in `letters` and
// written out when the next word that is not a letter arrives; `joined` tells whether they attach
// to what stands before them.
std::optional<std::string> letter_and_number_code(std::string_view input) {
    const auto words = split_words(input);
    std::vector<std::string> lowered;
    for (const auto& word : words) lowered.push_back(lower(word));
    const auto number_like = [](std::string_view w) { return digit_word_value(w) || is_teen_word(w) || is_tens_word(w); };
    // Needs at least one single letter and one number word; other texts are left to the phone
    // reader.
    if (words.size() < 2 || std::none_of(words.begin(), words.end(), [](const std::string& w) { return is_single_letter(w); }) ||
        std::none_of(lowered.begin(), lowered.end(), [&](const std::string& w) { return number_like(w); }))
        return std::nullopt;
    // A text that starts with a digit and holds nothing but letters and number words is one code
    // without blanks: "seven a b two" gives "7ab2".
    const bool all_spelled = digit_word_value(lowered[0]) && std::all_of(lowered.begin(), lowered.end(), [&](const std::string& w) {
                                 return is_single_letter(w) || number_like(w);
                             });
    std::string out;
    std::string letters;
    // True while the last thing written was a number, so letters that follow attach to it
    // directly.
    bool joined = false;
    const auto append_blank = [&] {
        if (!out.empty() && out.back() != ' ') out += ' ';
    };
    const auto letters_written = [&] { return is_device_word(letters) ? ascii_uppered(letters) : letters; };
    for (std::size_t i = 0; i < words.size();) {
        const std::string& w = lowered[i];
        if (is_single_letter(w)) {
            letters += w;
            ++i;
            continue;
        }
        if (!letters.empty()) {
            joined = joined || all_spelled;
            if (!joined) append_blank();
            out += letters_written();
            // A lone "x" stays attached to its number: "x eighty six" gives "x86", while "b
            // twelve" gives "b 12".
            if (!joined && letters != "x") out += ' ';
            letters.clear();
        }
        if (i + 1 < words.size()) {
            const std::string& n = lowered[i + 1];
            std::optional<i128> pair;
            if (is_tens_word(w) && is_tens_word(n)) {
                // Two tens words are read as a four-digit number: "forty ninety" gives 40 / 10 *
                // 1000 + 90 = 4090. The results are used unchecked, so the cardinal reader must
                // know every word in the tens and teen lists.
                pair = *cardinal::words_to_number(w) / 10 * 1000 + *cardinal::words_to_number(n);
            } else if (is_teen_word(w) && is_tens_word(n)) {
                // "sixteen fifty" gives 16 * 100 + 50 = 1650.
                pair = *cardinal::words_to_number(w) * 100 + *cardinal::words_to_number(n);
            } else if (is_tens_word(w)) {
                const auto v = cardinal::words_to_number(w + " " + n);
                // The pair counts just when the second word raised the value, as in "forty five"
                // with 45 > 40. Otherwise the second word is handled in its own turn.
                if (v && *v > cardinal::words_to_number(w).value_or(0)) pair = v;
            }
            if (pair) {
                out += to_decimal(*pair);
                i += 2;
                joined = true;
                continue;
            }
        }
        if (const auto digit = digit_word_value(w)) {
            out += *digit;
            joined = true;
        } else if (const auto value = cardinal::words_to_number(w); value && *value >= 10 && *value <= 99) {
            out += to_decimal(*value);
            joined = true;
        } else {
            // An ordinary word is copied as typed, with a blank before it, and ends the run, so
            // later letters start apart from it.
            append_blank();
            out += words[i];
            joined = false;
        }
        ++i;
    }
    // Letters at the end have no following word to write them out, so it is done here: "seven b"
    // gives "7b".
    if (!letters.empty()) out += letters_written();
    // A result equal to the input means nothing was converted, so it counts as not read.
    if (out.empty() || out == input) return std::nullopt;
    return out;
}

// Groups the digits by their count alone. Ten become "234-567-8901", eleven put the first digit
// apart as in "1 234-567-8901", and four to nine are split after the third, as in "555-1234".
std::string phone_layout(const std::string& d) {
    const std::size_t n = d.size();
    if (n <= 3) return d;
    if (n == 10) return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
    if (n == 11) return d.substr(0, 1) + " " + d.substr(1, 3) + "-" + d.substr(4, 3) + "-" + d.substr(7);
    // The third group takes what the others leave: 3 + 4 + (n - 11) + 4 = n. With 12 digits it is
    // one digit wide, which is why this layout cannot serve shorter numbers.
    if (n >= 12) return d.substr(0, 3) + " " + d.substr(3, 4) + " " + d.substr(7, n - 11) + " " + d.substr(n - 4);
    return d.substr(0, 3) + "-" + d.substr(3);
}

} // namespace

// Reads lower-case words into one digit string, with "double" and "triple" as repeats. Words that
// cannot be read are passed over, so the result is empty just when no word gave a digit.
std::optional<std::string> spoken_digits_to_string(std::string_view text) {
    const auto words = split_words(text);
    std::string out;
    for (std::size_t i = 0; i < words.size();) {
        const std::string& w = words[i];
        const bool has_next = i + 1 < words.size();
        if (w == "double" && has_next && read_doubled(words[i + 1], out)) {
            i += 2;
            continue;
        }
        // "triple" works on a digit word: "triple five" gives "555".
        if (w == "triple" && has_next)
            if (const auto digit = digit_word_value(words[i + 1])) {
                out += std::string(3, *digit);
                i += 2;
                continue;
            }
        if (const auto digit = digit_word_value(w)) {
            out += *digit;
            ++i;
            continue;
        }
        if (const auto value = cardinal::words_to_number(w)) {
            if (has_next) {
                const auto pair = cardinal::words_to_number(w + " " + words[i + 1]);
                // If the pair has the same value as the first word, the second added nothing. It
                // is then left for the next round, so that its own digits are not lost.
                if (pair && *pair != *value) {
                    out += to_decimal(*pair);
                    i += 2;
                    continue;
                }
            }
            out += to_decimal(*value);
        }
        ++i;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Reads an optional "plus" with a country code, then the number itself. Expects lower-case text,
// as parse passes it.
std::optional<std::string> format_phone_number(std::string_view text) {
    bool plus = false;
    std::string code;
    std::string_view digits_text = text;
    if (text.size() >= 5 && text.starts_with("plus ")) {
        plus = true;
        const auto words = split_words(text.substr(5));
        std::size_t used = 0;
        // Tries a code spoken as one number first: "plus forty four" gives "44" and uses up two
        // words.
        if (words.size() >= 2 && is_tens_word(words[0])) {
            const auto v = cardinal::words_to_number(words[0] + " " + words[1]);
            if (v && *v >= 10 && *v <= 999) {
                code = to_decimal(*v);
                used = 2;
            }
        }
        if (code.empty() && !words.empty()) {
            if (const auto digit = digit_word_value(words[0])) {
                code = std::string(1, *digit);
                used = 1;
                // A code spoken in digits takes up to two of them: "plus nine one" gives "91".
                if (words.size() >= 2)
                    if (const auto second = digit_word_value(words[1])) {
                        code += *second;
                        used = 2;
                    }
            } else if (is_tens_word(words[0])) {
                const auto v = cardinal::words_to_number(words[0]);
                if (v && *v >= 10 && *v <= 99) {
                    code = to_decimal(*v);
                    used = 1;
                }
            }
        }
        if (!code.empty()) {
            const std::string rest = join_words(words, used, words.size());
            // The rest was rebuilt with its own spacing, so it may not occur in `text` as such. In
            // that case, or when nothing follows the code, the text is refused.
            const auto at = rest.empty() ? std::string_view::npos : text.find(rest);
            if (at == std::string_view::npos) return std::nullopt;
            digits_text = text.substr(at);
        }
    }
    const auto digits = spoken_digits_to_string(digits_text);
    // Without "plus" at least three digits are needed, so one or two number words do not pass as a
    // phone number. With "plus" a shorter number is accepted.
    if (!digits || (!plus && digits->size() < 3)) return std::nullopt;
    const std::string laid_out = phone_layout(*digits);
    if (!code.empty()) return "+" + code + " " + laid_out;
    return laid_out;
}

namespace telephone {

// The order of the tests matters: the dotted and "ssn" forms also contain number words, so they
// must be picked out before the general readers see them.
std::optional<std::string> parse(std::string_view text) {
    const std::string l = trim(lower(text));
    if (l.find(',') != std::string::npos || l.find(" point ") != std::string::npos) return std::nullopt;
    if (l.find(" dot ") != std::string::npos) return dotted_groups(l);
    if (l.find("ssn") != std::string::npos) return social_security_number(text, l);
    // Gets the original text, not `l`, so that ordinary words in the code keep their case.
    if (auto code = letter_and_number_code(text)) return code;
    const auto words = split_words(l);
    // At least one number word must be present and no magnitude word, so "five hundred" is refused
    // here.
    if (std::none_of(words.begin(), words.end(), [](const std::string& w) { return is_phone_number_word(w); }) ||
        std::any_of(words.begin(), words.end(), [](const std::string& w) { return phone_list_holds(magnitude_words, w); }))
        return std::nullopt;
    return format_phone_number(l);
}

} // namespace telephone
} // namespace normavel::itn::en
