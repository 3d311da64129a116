#pragma once
// Cuts a long phoneme string into pieces the synthesis engines' acoustic models can take at
// once, preferring to cut after punctuation or white space so that each piece is a phrase.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor {

/// "," "." ";" ":" "!" "?" "…" and "—": the break set every engine passes.
const std::set<std::string, std::less<>>& chunkBreakCharacters();

/// Pieces of at most `maxLength` elements, in order, each trimmed of white space and non-empty.
/// An element is a user-perceived character, or with `byScalars` every Unicode scalar. A cut
/// goes just after the last white-space or break element of the window (never at the window's
/// first element), or hard at the window's end when it has none. A maximum below 1 counts as 1.
std::vector<std::string> chunkPhonemes(std::string_view text, int maxLength,
                                       const std::set<std::string, std::less<>>& breakCharacters,
                                       bool byScalars);

} // namespace halvenmoor
