#pragma once
// Written-to-spoken number vocabulary: digit readings, cardinal words with and without "and",
// and the cardinal class.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Normavel/Text.hpp"

namespace normavel::tn::en {

/// Every ASCII digit of the text as its word ("(555) 0100" → "five five five zero one zero zero").
std::string spell_digits(std::string_view text);
/// Cardinal words without "and" (42 → "forty two", -15 → "minus fifteen").
std::string number_to_words(std::int64_t value);
/// Cardinal words with "and" in the last group (1105 → "one thousand one hundred and five").
/// Exact below 10^21; from there to just below 2×10^21 the quintillions read as "fifteen hundred".
std::string number_to_words_and(u128 value);

/// Values from here on have no spoken form.
inline constexpr u128 unspeakable_from = static_cast<u128>(2'000'000'000'000'000'000ULL) * 1000;

namespace cardinal {
/// One written token read digit by digit or as a quantity; absent when it is no cardinal.
std::optional<std::string> parse(std::string_view token);
} // namespace cardinal

} // namespace normavel::tn::en
