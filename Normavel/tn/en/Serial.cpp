/*
 * Reads codes by checking that the trimmed text holds only allowed characters and at least one
 * digit, then splitting it at dashes and slashes. Each segment is broken into runs of letters,
 * runs of digits and single symbols, whose spoken pieces go into one shared output string. The
 * separators are copied into that string as they are, and the spacing of the next piece depends on
 * finding them there. A number over a single letter is handled apart, before the splitting.
 */
#include "Normavel/tn/en/Serial.hpp"

#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace normavel::tn::en::serial {
namespace {

// This table also decides which symbols is_serial_character lets in, so a new entry widens the set
// of accepted texts. Dash and slash are left out because they separate segments.
std::optional<std::string_view> serial_symbol_word(char32_t c) {
    switch (c) {
    case U'#': return "hash";
    case U'$': return "dollar";
    case U'%': return "percent";
    case U'&': return "and";
    case U'*': return "asterisk";
    case U'+': return "plus";
    case U'=': return "equals";
    case U'@': return "at";
    case U'\u00A3': return "pound";
    case U'\u00A5': return "yen";
    case U'\u20A9': return "won";
    case U'\u20AC': return "euro";
    default: return std::nullopt;
    }
}

// The range test must come before the cast: U+0141 cut down to one byte would be 0x41, the letter
// "A".
bool is_letter_scalar(char32_t c) { return c < 0x80 && ascii_letter(static_cast<char>(c)); }
bool is_digit_scalar(char32_t c) { return c >= U'0' && c <= U'9'; }

// Puts a space between pieces except at the start or right after a separator, which is how "B-12"
// becomes "B-twelve" and "AB12" becomes "AB twelve".
void append_piece(std::string& output, std::string_view piece) {
    if (!output.empty() && output.back() != '-' && output.back() != '/') output += ' ';
    output += piece;
}

// Chooses between a whole number and single digits. Without letters in the segment, up to four
// digits with no leading zero form a number; "0123" and "12345" are spelled. The run must not be
// empty, and an empty result means the number did not fit in 64 bits.
std::string digit_run_words(const std::string& run, bool segment_has_letters) {
    if (!segment_has_letters) {
        if (run.size() <= 4 && run.front() != '0') return number_to_words(*parse_i64(run));
        return spell_digits(run);
    }
    if (run.front() == '0') return spell_digits(run);
    if (run.size() <= 2) return number_to_words(*parse_i64(run));
    // Next to letters, a longer run is a number only if zeros follow its first digit: "500" is
    // read whole, "512" digit by digit. The leading-zero case is already gone by here.
    if (run.find_first_not_of('0', 1) == std::string::npos) {
        const auto value = parse_i64(run);
        return value ? number_to_words(*value) : std::string();
    }
    return spell_digits(run);
}

// Appends the spoken pieces of one segment between separators; false when it cannot be read.
bool read_serial_segment(const std::vector<char32_t>& segment, std::string& output) {
    // The whole segment is scanned for letters first, because they change how digits standing
    // before them are read: the 123 in "123A" is spelled out.
    bool has_letters = false;
    for (const char32_t c : segment) has_letters = has_letters || is_letter_scalar(c);
    for (std::size_t i = 0; i < segment.size();) {
        if (is_letter_scalar(segment[i]) || is_digit_scalar(segment[i])) {
            const bool letters = is_letter_scalar(segment[i]);
            std::string run;
            // This loop moves i past the run, which is why the outer loop has no increment of its
            // own.
            for (; i < segment.size() && (letters ? is_letter_scalar(segment[i]) : is_digit_scalar(segment[i])); ++i)
                run += static_cast<char>(segment[i]);
            if (letters) {
                append_piece(output, run);
                continue;
            }
            const std::string words = digit_run_words(run, has_letters);
            if (words.empty()) return false;
            append_piece(output, words);
        } else if (const auto word = serial_symbol_word(segment[i])) {
            append_piece(output, *word);
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

bool is_serial_character(char32_t c) {
    return is_letter_scalar(c) || is_digit_scalar(c) || c == U'-' || c == U'/' || serial_symbol_word(c).has_value();
}

// "A1", "XY2", "B0": capitals and a final 0, 1 or 2 are names, not serials.
bool is_capitals_and_low_digit(std::string_view t) {
    if (t.size() <= 1) return false;
    const char last = t.back();
    if (last != '0' && last != '1' && last != '2') return false;
    // In "AB12" the 1 is no capital, so the code stays readable as a serial even though it ends in
    // 2.
    for (const char c : t.substr(0, t.size() - 1))
        if (c < 'A' || c > 'Z') return false;
    return true;
}

} // namespace

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    // The encoding is checked before the text is decoded into scalars.
    if (t.empty() || !platform::isWellFormedUtf8(t)) return std::nullopt;
    const std::vector<char32_t> chars = platform::scalars(t);
    bool has_digit = false;
    for (const char32_t c : chars) {
        if (!is_serial_character(c)) return std::nullopt;
        has_digit = has_digit || is_digit_scalar(c);
    }
    if (!has_digit || is_capitals_and_low_digit(t)) return std::nullopt;
    if (const auto slash = t.find('/'); slash != std::string::npos && slash > 0) {
        const std::string_view before = std::string_view(t).substr(0, slash);
        const std::string_view after = std::string_view(t).substr(slash + 1);
        // Needs digits before the slash and exactly one letter after it. "20/ab" fails the test
        // and is read segment by segment instead.
        if (is_ascii_digits(before) && after.size() == 1 && ascii_letter(after.front())) {
            const auto value = parse_i64(before);
            if (!value) return std::nullopt;
            return number_to_words(*value) + " per " + ascii_uppered(after);
        }
    }
    std::string output;
    std::vector<char32_t> segment;
    for (const char32_t c : chars) {
        if (c == U'-' || c == U'/') {
            // An empty segment, as before a leading dash, adds nothing and counts as read.
            if (!read_serial_segment(segment, output)) return std::nullopt;
            output += static_cast<char>(c);
            segment.clear();
        } else {
            segment.push_back(c);
        }
    }
    // No separator follows the last segment, so it is read after the loop.
    if (!read_serial_segment(segment, output)) return std::nullopt;
    if (output == t) return std::nullopt;
    return output;
}

} // namespace normavel::tn::en::serial
