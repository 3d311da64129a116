/*
 * Walks ICU's word or sentence boundaries over a UTF-16 text and returns the tokens that lie
 * inside the requested range. The member overload hands the tokenizer's own settings to the static
 * one, which does the work. Each call makes its own break iterator, so calls share no iteration
 * state.
 */
#include "Platform/NaturalLanguage/NLTokenizer.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace platform {

std::vector<Utf16Range> NLTokenizer::tokens(std::optional<Utf16Range> range) const {
    return tokens(unit_, text_, language_, range);
}

std::vector<Utf16Range> NLTokenizer::tokens(NLTokenUnit unit, const Utf16Text& text, const std::string& language,
                                            std::optional<Utf16Range> range) {
    std::vector<Utf16Range> result;
    const std::size_t length = text.length();
    const std::size_t from = range ? std::min(range->location, length) : 0;
    const std::size_t to = range ? std::min(range->location + range->length, length) : length;
    if (from >= to) return result;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = language.empty() ? icu::Locale::getRoot() : icu::Locale::forLanguageTag(language, status);
    // Cleared because ICU calls do nothing when handed a failed status: a malformed language tag
    // must not stop the iterator from being made.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(unit == NLTokenUnit::word
                                                   ? icu::BreakIterator::createWordInstance(locale, status)
                                                   : icu::BreakIterator::createSentenceInstance(locale, status));
    if (U_FAILURE(status) || !breaks) return result;
    // Aliases the text's buffer instead of copying it, so the text must stay unchanged while the
    // iterator is in use.
    const icu::UnicodeString subject(false, text.utf16().data(), static_cast<int32_t>(length));
    breaks->setText(subject);

    const auto isBlank = [&](std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i) {
            const char16_t unit = text.utf16()[i];
            if (!(unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == 0x00A0 || unit == 0x2028 ||
                  unit == 0x2029 || unit == 0x3000))
                return false;
        }
        return true;
    };

    // `following` looks strictly after its argument, so passing from - 1 lets a boundary exactly
    // at `from` count. When the range starts inside a word, the walk begins at that word's end.
    int32_t start = breaks->following(static_cast<int32_t>(from) - 1);
    if (from == 0) start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        // Boundaries only ascend, so nothing later can fit either.
        if (static_cast<std::size_t>(end) > to) break;
        if (static_cast<std::size_t>(start) < from) continue;
        if (unit == NLTokenUnit::word) {
            // The status describes the stretch that ends at the current boundary. The loop header
            // still moves `start` on after a skip.
            if (breaks->getRuleStatus() == UBRK_WORD_NONE) continue;  // spaces, punctuation, symbols
        } else {
            // A sentence token without its trailing white space; a blank stretch is none.
            std::size_t trimmed = static_cast<std::size_t>(end);
            while (trimmed > static_cast<std::size_t>(start) && isBlank(trimmed - 1, trimmed)) --trimmed;
            if (trimmed == static_cast<std::size_t>(start)) continue;
            // For "Hi.  " the boundary is at 5 and trimming stops at 3, which gives {0, 3}.
            result.push_back({static_cast<std::size_t>(start), trimmed - static_cast<std::size_t>(start)});
            continue;
        }
        result.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
    }
    return result;
}

} // namespace platform
