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

/// Reads a non-empty run of ASCII digits; absent past the range of the type.
std::optional<u128> parse_u128(std::string_view digits);
std::optional<i128> parse_i128(std::string_view digits);
std::optional<std::int64_t> parse_i64(std::string_view digits);
/// An optional "+" or "-" and then ASCII digits, as a signed 64-bit value.
std::optional<std::int64_t> parse_signed_i64(std::string_view text);

std::string to_decimal(u128 value);
std::string to_decimal(i128 value);

/// The written ordinal suffix of a number: "st", "nd", "rd" or "th" (11th, 12th, 13th).
std::string_view ordinal_suffix(std::int64_t n);

/// Checked signed 128-bit arithmetic: absent on overflow.
std::optional<i128> checked_add(i128 a, i128 b);
std::optional<i128> checked_mul(i128 a, i128 b);

} // namespace normavel
