/*
 * Gathers text in one buffer and asks CLD2 which language it is in. Both public queries run the
 * same detection over the whole buffer and differ only in whether a guess CLD2 calls unreliable is
 * dropped. Nothing is cached, so asking twice detects twice.
 */
#include "Platform/NaturalLanguage/NLLanguageRecognizer.hpp"

#include <algorithm>
#include <climits>
#include <string_view>

#include <unicode/unistr.h>

#include "Platform/Text/UnicodeText.hpp"

#include <compact_lang_det.h>
#include <lang_script.h>

namespace platform {

void NLLanguageRecognizer::processString(std::string_view text) {
    // The space keeps pieces from fusing: "good" then "day" is scored as "good day". A word split
    // between two calls is therefore seen as two.
    if (!text_.empty() && !text.empty()) text_.push_back(' ');
    text_.append(text);
}

std::optional<std::string> NLLanguageRecognizer::dominantLanguage() const {
    return recognize(false);
}

std::optional<std::string> NLLanguageRecognizer::reliableDominantLanguage() const {
    return recognize(true);
}

std::optional<std::string> NLLanguageRecognizer::recognize(bool reliableOnly) const {
    if (text_.empty()) return std::nullopt;
    // CLD2 wants well-formed UTF-8: ill-formed sequences become U+FFFD first (a copy is made
    // only then).
    const std::string_view given(text_.data(), std::min<std::size_t>(text_.size(), INT_MAX));
    std::string repaired;
    if (!isWellFormedUtf8(given))
        icu::UnicodeString::fromUTF8(icu::StringPiece(given.data(), static_cast<int32_t>(given.size()))).toUTF8String(repaired);
    // An empty `repaired` means no repair was needed, since `given` itself is not empty here. Both
    // views point into strings that outlive the call below.
    const std::string_view text = repaired.empty() ? given : std::string_view(repaired);
    CLD2::Language top3[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
    int percent3[3] = {0, 0, 0};
    int scoredBytes = 0;
    bool reliable = false;
    // The `true` tells CLD2 that the input is plain text, so it does not skip HTML tags.
    const CLD2::Language language = CLD2::DetectLanguageSummary(text.data(), static_cast<int>(text.size()), true, top3,
                                                                percent3, &scoredBytes, &reliable);
    // With no letters to score CLD2 still answers with its default language.
    if (scoredBytes == 0 || (reliableOnly && !reliable)) return std::nullopt;
    if (language == CLD2::UNKNOWN_LANGUAGE) return std::nullopt;
    const std::string code = CLD2::LanguageCode(language);
    if (code.empty() || code == "un" || code == "xxx") return std::nullopt;
    // CLD2 keeps a few older codes.
    if (code == "zh") return "zh-Hans";
    if (code == "iw") return "he";
    if (code == "no") return "nb";
    if (code == "tl") return "fil";
    return code;
}

} // namespace platform
