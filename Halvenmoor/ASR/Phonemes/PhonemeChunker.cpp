// Characters are extended grapheme clusters as ICU's character break iterator finds them.

#include "Halvenmoor/ASR/Phonemes/PhonemeChunker.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Halvenmoor/ASR/Parakeet/UnicodeClasses.hpp"

namespace halvenmoor {
namespace {

/// The Unicode White_Space property: the separators, the tab and the line breaks.
bool isWhiteSpace(char32_t scalar) { return unicode::isWhitespaceOrNewline(scalar); }

struct Element {
    std::u32string scalars;
    std::string text;
};

Element elementOf(std::u32string_view scalars) { return {std::u32string(scalars), unicode::encode(scalars)}; }

/// Every scalar an element of its own.
std::vector<Element> scalarElements(std::u32string_view scalars) {
    std::vector<Element> elements;
    for (std::size_t index = 0; index < scalars.size(); ++index) elements.push_back(elementOf(scalars.substr(index, 1)));
    return elements;
}

/// The user-perceived characters of the text, in order.
std::vector<Element> characters(std::u32string_view scalars) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without ICU's break data every scalar stands alone rather than the text being lost.
    if (U_FAILURE(status) || !breaks) return scalarElements(scalars);
    // Boundaries come in UTF-16 units: note where each scalar ends to map them back.
    icu::UnicodeString units;
    std::vector<int32_t> ends;
    ends.reserve(scalars.size());
    for (const char32_t scalar : scalars) {
        units.append(static_cast<UChar32>(scalar));
        ends.push_back(units.length());
    }
    breaks->setText(units);
    std::vector<Element> elements;
    std::size_t scalar = 0;
    for (int32_t boundary = breaks->next(); boundary != icu::BreakIterator::DONE; boundary = breaks->next()) {
        const std::size_t first = scalar;
        while (scalar < scalars.size() && ends[scalar] <= boundary) ++scalar;
        if (scalar > first) elements.push_back(elementOf(scalars.substr(first, scalar - first)));
    }
    if (scalar < scalars.size()) elements.push_back(elementOf(scalars.substr(scalar)));
    return elements;
}

std::string trimmed(std::u32string_view scalars) {
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isWhiteSpace(scalars[begin])) ++begin;
    while (end > begin && isWhiteSpace(scalars[end - 1])) --end;
    return unicode::encode(scalars.substr(begin, end - begin));
}

} // namespace

const std::set<std::string, std::less<>>& chunkBreakCharacters() {
    static const std::set<std::string, std::less<>> characters = {",", ".", ";", ":", "!", "?", "\u2026", "\u2014"};
    return characters;
}

std::vector<std::string> chunkPhonemes(std::string_view text, int maxLength,
                                       const std::set<std::string, std::less<>>& breakCharacters, bool byScalars) {
    const std::size_t maximum = static_cast<std::size_t>(std::max(maxLength, 1));
    const std::u32string scalars = unicode::decode(text);
    const std::vector<Element> elements = byScalars ? scalarElements(scalars) : characters(scalars);
    const std::size_t count = elements.size();
    std::vector<std::string> pieces;
    if (count == 0) return pieces;
    const auto isSpace = [&](std::size_t index) { return isWhiteSpace(elements[index].scalars.front()); };
    const auto append = [&](std::size_t from, std::size_t to) {
        std::u32string joined;
        for (std::size_t index = from; index < to; ++index) joined += elements[index].scalars;
        if (auto piece = trimmed(joined); !piece.empty()) pieces.push_back(std::move(piece));
    };
    if (count <= maximum) {
        append(0, count);
        return pieces;
    }

    std::size_t start = 0;
    while (start < count && isSpace(start)) ++start;
    while (count - start > maximum) {
        const std::size_t limit = start + maximum;
        std::size_t cut = limit;
        for (std::size_t index = limit - 1; index > start; --index) {
            if (isSpace(index) || breakCharacters.contains(elements[index].text)) {
                cut = index + 1;
                break;
            }
        }
        append(start, cut);
        start = cut;
        while (start < count && isSpace(start)) ++start;
    }
    if (start < count) append(start, count);
    return pieces;
}

} // namespace halvenmoor
