#pragma once
// Small text helpers shared by the rule classes: trimming and splitting at Unicode white space,
// full lower-casing, and checked reading and writing of integers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace normavel {

using i128 = __int128;
using u128 = unsigned __int128;

/// The text without Unicode White_Space characters at either end.
std::string trim(std::string_view text);
/// The words of a text cut at runs of Unicode White_Space characters.
std::vector<std::string> split_words(std::string_view text);
/// Full Unicode lower-casing.
std::string lower(std::string_view text);
/// The words joined with single spaces.
std::string join_words(const std::vector<std::string>& words, std::size_t begin, std::size_t end);

bool is_ascii_digits(std::string_view text);
/// True when every comma of the text stands between two ASCII digits ("1,234", "1,2,3"), so the
/// commas can be dropped as digit grouping; a comma before or after a number ("5,", ",5") is
/// punctuation and must stay in the sentence.
bool commas_between_digits(std::string_view text);

inline bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
/// A non-empty text of ASCII letters only.
bool is_ascii_letters(std::string_view text);
/// ASCII letters mapped to lower or upper case; every other byte copied.
std::string ascii_lowered(std::string_view text);
std::string ascii_uppered(std::string_view text);
/// True when the text holds a Unicode White_Space character.
bool contains_white_space(std::string_view text);
/// Every occurrence of `from` (non-empty) replaced by `to`, from left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
/// The pieces between the separators, empty ones included ("a..b" → "a", "", "b").
std::vector<std::string_view> split_at(std::string_view text, char separator);

/// The text with every leading repetition of `prefix` (non-empty) removed.
std::string_view strip_prefix_repeated(std::string_view text, std::string_view prefix);
/// The text with every trailing repetition of `suffix` (non-empty) removed.
std::string_view strip_suffix_repeated(std::string_view text, std::string_view suffix);

/// A full lower-case copy of a text that remembers where each of its bytes came from, so that a
/// position found in the copy can cut the original. Lower-casing may change the byte length of a
/// scalar ("İ" grows, "ẞ" changes), so positions are never shared between the two directly.
struct LoweredText {
    std::string lowered;
    /// origin[i]: the byte offset in the original of the scalar that gave lowered byte i;
    /// origin[lowered.size()] is the original's size.
    std::vector<std::size_t> origin;
    /// The original byte offset for a position in the copy; a position inside the lower-case
    /// form of one scalar maps to that scalar's start, so a cut never splits a character.
    std::size_t original_offset(std::size_t lowered_position) const;
};
LoweredText lower_with_origins(std::string_view text);

/// Reads a non-empty run of ASCII digits; absent past the range of the type.
std::optional<u128> parse_u128(std::string_view digits);
std::optional<i128> parse_i128(std::string_view digits);
std::optional<std::int64_t> parse_i64(std::string_view digits);
/// An optional "+" or "-" and then ASCII digits, as a signed 64-bit value.
std::optional<std::int64_t> parse_signed_i64(std::string_view text);

std::string to_decimal(u128 value);
std::string to_decimal(i128 value);
/// Decimal digits with leading zeros up to two digits (5 → "05", 100 → "100").
std::string two_digit_decimal(std::int64_t value);

/// The written ordinal suffix of a number: "st", "nd", "rd" or "th" (11th, 12th, 13th).
std::string_view ordinal_suffix(std::int64_t n);

/// Checked signed 128-bit arithmetic: absent on overflow.
std::optional<i128> checked_add(i128 a, i128 b);
std::optional<i128> checked_mul(i128 a, i128 b);

} // namespace normavel
