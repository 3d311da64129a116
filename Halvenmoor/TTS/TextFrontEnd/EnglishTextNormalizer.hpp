#pragma once
// English text about to be phonemised for speech synthesis, in words: roman numerals used as
// list markers, then the normaliser's English grammars, and, only where those change nothing,
// fallback rules for clock times, decades, decimals, ordinals, leading zeros, years and numbers.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace halvenmoor {

std::string normalizeEnglishText(std::string_view text);

/// The same with the grammar pass given by the caller (it returns the text's spoken form, or none).
using EnglishGrammarPass = std::function<std::optional<std::string>(const std::string&)>;
std::string normalizeEnglishText(std::string_view text, const EnglishGrammarPass& grammarPass);

/// Words that the English phonemisers read letter by letter ("AI", "US").
const std::set<std::string>& letterNameOverrideWords();

} // namespace halvenmoor
