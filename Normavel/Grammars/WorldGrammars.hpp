#pragma once
// The grammars of Chinese, Japanese, French, Spanish, German and Hindi, worded from ICU's CLDR
// data: spell-out rules for numbers, month names and currency names.

#include <string>

#include "Normavel/Grammars/EnglishGrammars.hpp"

namespace normavel::grammars {

/// "zh", "ja", "fr", "es", "de" or "hi".
LanguageGrammars world_grammars(const std::string& language);

/// ICU's cardinal words of a number in the language (the generator's reference for tests too).
std::string icu_cardinal_words(const std::string& language, long long value);

} // namespace normavel::grammars
