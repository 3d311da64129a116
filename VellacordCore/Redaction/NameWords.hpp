#pragma once
// Fixed word lists of identifier detection, compared with lower-cased words trimmed of
// punctuation.

#include <string_view>

namespace vellacord::namewords {

/// Words that are never a name on their own (fillers, greetings, pronouns, titles, weekdays).
bool isNonNameWord(std::string_view word);
/// Words that stand next to names without being part of them (verbs of talking, prepositions).
bool isNameContextWord(std::string_view word);

} // namespace vellacord::namewords
