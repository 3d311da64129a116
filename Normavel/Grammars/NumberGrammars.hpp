#pragma once
// Written numbers read in groups of three digits, worded by a function of the language.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Normavel/Grammars/FstBuilder.hpp"

namespace normavel::grammars {

using NumberWording = std::function<std::string(std::int64_t)>;

/// How a language words a number of several groups: `below_thousand(n)` for 1 to 999 standing
/// alone, `count(c)` for the count before a scale word, `scale_words[k-1]` for 1000^k, and
/// `after_scale(r)` for the last group 1 to 999 after a scale ("and five" in some wordings).
struct GroupWording {
    NumberWording below_thousand;
    NumberWording count;
    NumberWording after_scale;
    std::vector<std::string> scale_words;
    std::string separator = " ";
};

/// The three-digit group maps of a wording: 1–999 without leading zeros.
Fst below_thousand_map(const NumberWording& words);

/// Integers from 1 with up to `max_scales` scale groups; the groups may be separated by
/// `group_mark` (deleted), and plain digit runs are allowed up to `max_plain_digits` digits.
Fst grouped_number(const GroupWording& wording, int max_scales, const std::string& group_mark, int max_plain_digits);

/// Numbers 1 to 9999 without leading zeros.
Fst numbers_below_ten_thousand(const NumberWording& words);

/// How a language builds large numbers from its own words: the powers of ten that carry a
/// word of their own ("tausend", "Million", 万, लाख), as digit counts in rising order, and how
/// many digits the count before the largest of them may have.
struct NumberUnits {
    std::vector<int> unit_digits;
    int top_count_digits = 3;
};

/// Numbers 1 up to the largest unit's range, written as plain digits without leading zeros. The
/// words of the counts before each unit and of what follows a unit come from `words` itself, and
/// the whole is checked against `words` on numbers of every size before it is used; a size at
/// which the two disagree is left out (and reported in `*left_out`), so the grammar never says a
/// number differently from `words`.
Fst composed_numbers(const NumberWording& words, const NumberUnits& units, std::string* left_out);

/// Written digit groups ("1.234.567", "12,34,567") to plain digits: 1 to `inner` digits before the
/// first mark, `inner` between two marks and `last` after the last one; at least one mark.
Fst grouped_digits(const std::vector<std::string>& marks, int inner, int last);

/// Each digit as its word, joined with spaces.
Fst digit_by_digit(const std::vector<std::string>& digit_words, int min_digits);

/// Digits as decimal text ("0"…"9").
std::string decimal_text(std::int64_t value);

} // namespace normavel::grammars
