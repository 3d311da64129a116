/*
 * Splits a text into sentence ranges with an ICU break iterator for the given language, falling
 * back to one range over the whole text when no iterator can be made.
 */
#include "Platform/NaturalLanguage/SentenceSegments.hpp"

#include <memory>
#include <string>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace platform {

std::vector<Utf16Range> sentenceSegments(const Utf16Text& text, std::string_view language) {
    std::vector<Utf16Range> segments;
    if (text.length() == 0) return segments;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        language.empty() ? icu::Locale::getRoot() : icu::Locale::forLanguageTag(std::string(language), status);
    // A malformed language tag leaves a failure code, and ICU calls do nothing when handed one, so
    // it is cleared before the iterator is created.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createSentenceInstance(locale, status));
    if (U_FAILURE(status) || !breaks) return {Utf16Range{0, text.length()}};
    // Aliases the UTF-16 buffer without copying (false: not NUL-terminated), so the buffer must
    // outlive the loop.
    const icu::UnicodeString subject(false, text.utf16().data(), static_cast<int32_t>(text.length()));
    breaks->setText(subject);
    // Each boundary ends one segment and starts the next: boundaries 0, 5, 9 give {0, 5} and {5,
    // 4}.
    for (int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        segments.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
    return segments;
}

} // namespace platform
