/*
 * Takes the language from the environment, folds text and query by its rules, then searches the
 * folded text for canonically equivalent occurrences.
 */
#include "Platform/Text/CaseMapping.hpp"

#include <cstdlib>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Platform/Text/UnicodeText.hpp"

namespace platform {

std::string caseLocaleLanguage() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        const std::string locale(value);
        const std::string language = locale.substr(0, locale.find_first_of("_.@-"));
        // The search ends here, so LC_ALL=C hides LANG=tr_TR.UTF-8.
        if (language == "C" || language == "POSIX") return {};
        return lowercased(language);
    }
    return {};
}

std::string caseFolded(std::string_view text, std::string_view language) {
    // Only Turkish and Azeri take ICU's special folding below, where "I" becomes dotless "ı".
    if (language != "tr" && language != "az") return caseFolded(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_EXCLUDE_SPECIAL_I);
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view query) {
    if (query.empty()) return false;
    const std::string language = caseLocaleLanguage();
    // Both sides need the same folding, or equal letters could differ.
    return !canonicalOccurrences(caseFolded(text, language), caseFolded(query, language)).empty();
}

} // namespace platform
