#pragma once
// Rule detectors for identifiers whose shape gives them away: card and Social Security numbers
// confirmed by a checksum or plausibility check, e-mail addresses, links, IP and MAC addresses,
// dates of birth and medical record numbers after a keyword, and IBANs confirmed by their check
// digits. Every hit has score 1.0 and source `heuristic`.

#include <string_view>
#include <vector>

#include "PIICore/Span.hpp"

namespace pii {

/// All rule hits in `text`, offsets in UTF-16 units of it: digit runs, then e-mail addresses,
/// then the pattern rules, each group left to right. Overlapping hits are all kept (see
/// mergeSpans). Safe to call from any number of threads.
std::vector<Span> detectHeuristics(std::u16string_view text);
std::vector<Span> detectHeuristics(std::string_view utf8);

/// The Luhn checksum over a string of ASCII digits (false for an empty string or any other
/// character).
bool isLuhnValid(std::string_view digits);
/// Nine ASCII digits whose area, group and serial could have been issued.
bool isValidSSN(std::string_view digits);
/// The ISO 13616 check (MOD 97-10) after removing white space and upper-casing.
bool isValidIBAN(std::string_view text);

} // namespace pii
