#pragma once
// Letter case as the user's locale sees it: folding with the locale's own rules for the letter i
// (Turkish and Azeri keep dotted and dotless i apart) and a case-insensitive search built on it.

#include <string>
#include <string_view>

namespace platform {

/// The language of the user's locale for letter case: the first of LC_ALL, LC_CTYPE and LANG
/// that is set ("tr" for "tr_TR.UTF-8"); empty for the C locale or none.
std::string caseLocaleLanguage();

/// Full case folding with the rules of `language` ("tr" and "az" fold "I" to dotless "ı").
std::string caseFolded(std::string_view text, std::string_view language);

/// Whether `text` contains `query` ignoring letter case in the user's locale, while accents count
/// ("é" is not "e") and canonically equivalent forms match; a match spans whole characters. An
/// empty query is found nowhere.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view query);

} // namespace platform
