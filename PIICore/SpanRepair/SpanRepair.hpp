#pragma once
// Repair of the model's spans within one window: weak pieces next to a confident span of the same
// label are kept, neighbours joined only by blanks, apostrophes, periods or hyphens are merged,
// and names grow over an adjacent short capitalised token such as an initial.

#include <string_view>
#include <vector>

#include "PIICore/Span.hpp"

namespace pii {

/// Spans scoring below this are never kept, whatever the caller's minimum score.
inline constexpr double spanScoreFloor = 0.15;

/// Repaired spans sorted by start, then end, each with its text taken from `text` over its range.
/// Spans scoring at least `minScore` are kept; weaker ones only when joined to a kept one.
std::vector<Span> repairSpans(std::u16string_view text, const std::vector<Span>& spans, double minScore);

/// True when every character of `gap` is white space, an apostrophe (' or ’), a period or a
/// hyphen-minus; true for an empty gap.
bool isJoinerGap(std::u16string_view gap);

/// True when the unit at `position` is an upper-case letter not preceded by a letter.
bool isLoneCapital(std::u16string_view text, int position);

} // namespace pii
