#pragma once
// Spoken English number words read into integers, and the spoken-to-written cardinal step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Normavel/Text.hpp"

namespace normavel::itn::en {

/// The digit of a digit word: "o", "oh", "zero" and "one" to "nine".
std::optional<char> digit_of_word(std::string_view word);
/// The value of a single units word ("zero" to "nineteen") or tens word ("twenty" to "ninety").
std::optional<int> spoken_unit_or_ten(std::string_view word);

namespace cardinal {
/// The plain reading ("one hundred twenty three" → 123). Absent when a word is no number word
/// or the value leaves the signed 128-bit range.
std::optional<i128> words_to_number(std::string_view text);
/// The aviation reading, where a run of small numbers gives the digits of one ("seven forty seven"
/// → 747).
std::optional<i128> words_to_number_aviation(std::string_view text);
/// True for every word that `words_to_number` reads or drops: units, tens, scales, digit words,
/// "a" and "and". A text whose last word is none of them has no reading.
bool is_number_word(std::string_view word);
/// False when no text whose first word (lower case) is `word` has a cardinal reading: it is no
/// number word, "minus" or "negative".
bool may_begin_cardinal(std::string_view word);
/// The plain reading narrowed to a signed 64-bit value; absent outside that range.
std::optional<std::int64_t> words_to_i64(std::string_view text);
} // namespace cardinal

using WordsToNumber = std::optional<i128> (*)(std::string_view);

/// The cardinal step: "minus"/"negative" and the number words become decimal digits. "zero" and a
/// lone capitalised "Twelve" come back unchanged.
std::optional<std::string> parse_cardinal_with(std::string_view text, WordsToNumber words_to_number);

} // namespace normavel::itn::en
