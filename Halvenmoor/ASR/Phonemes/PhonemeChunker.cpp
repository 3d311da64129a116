// Characters are extended grapheme clusters, told apart with the combining-character class of the
// C library's UTF-8 locale and the cluster rules for line breaks, Hangul syllables, regional
// indicator pairs, emoji modifiers and joiner sequences.

#include "Halvenmoor/ASR/Phonemes/PhonemeChunker.hpp"

#include <algorithm>
#include <cwctype>
#include <locale.h>

#include "Halvenmoor/ASR/Parakeet/UnicodeClasses.hpp"

namespace halvenmoor {
namespace {

/// The Unicode White_Space property: the separators, the tab and the line breaks.
bool isWhiteSpace(char32_t scalar) { return unicode::isWhitespaceOrNewline(scalar); }

bool isControl(char32_t scalar) {
    return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x2028 || scalar == 0x2029;
}

/// Marks and other characters that extend the character before them.
bool isExtending(char32_t scalar) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    static const wctype_t combining = utf8 ? wctype_l("combining", utf8) : 0;
    if (scalar == 0x200C || scalar == 0x200D) return true;              // zero-width (non-)joiner
    if (scalar >= 0x1F3FB && scalar <= 0x1F3FF) return true;            // emoji skin tones
    if (scalar >= 0xFE00 && scalar <= 0xFE0F) return true;              // variation selectors
    if (scalar >= 0xE0020 && scalar <= 0xE007F) return true;            // tag characters
    if (scalar >= 0x0300 && scalar <= 0x036F) return true;              // combining diacritics
    return combining != 0 && iswctype_l(static_cast<wint_t>(scalar), combining, utf8) != 0;
}

bool isRegionalIndicator(char32_t scalar) { return scalar >= 0x1F1E6 && scalar <= 0x1F1FF; }

bool isPictographic(char32_t scalar) {
    return (scalar >= 0x1F000 && scalar <= 0x1FAFF) || (scalar >= 0x2600 && scalar <= 0x27BF) ||
           scalar == 0x00A9 || scalar == 0x00AE || scalar == 0x203C || scalar == 0x2049 ||
           (scalar >= 0x2190 && scalar <= 0x21FF) || (scalar >= 0x2B00 && scalar <= 0x2BFF);
}

enum class Hangul { none, leading, vowel, trailing, lv, lvt };

Hangul hangulKind(char32_t scalar) {
    if ((scalar >= 0x1100 && scalar <= 0x115F) || (scalar >= 0xA960 && scalar <= 0xA97C)) return Hangul::leading;
    if ((scalar >= 0x1160 && scalar <= 0x11A7) || (scalar >= 0xD7B0 && scalar <= 0xD7C6)) return Hangul::vowel;
    if ((scalar >= 0x11A8 && scalar <= 0x11FF) || (scalar >= 0xD7CB && scalar <= 0xD7FB)) return Hangul::trailing;
    if (scalar >= 0xAC00 && scalar <= 0xD7A3) return (scalar - 0xAC00) % 28 == 0 ? Hangul::lv : Hangul::lvt;
    return Hangul::none;
}

bool joinsHangul(Hangul before, Hangul after) {
    switch (before) {
    case Hangul::leading:
        return after == Hangul::leading || after == Hangul::vowel || after == Hangul::lv || after == Hangul::lvt;
    case Hangul::lv:
    case Hangul::vowel: return after == Hangul::vowel || after == Hangul::trailing;
    case Hangul::lvt:
    case Hangul::trailing: return after == Hangul::trailing;
    case Hangul::none: return false;
    }
    return false;
}

struct Element {
    std::u32string scalars;
    std::string text;
};

std::vector<Element> characters(std::u32string_view scalars) {
    std::vector<Element> elements;
    int regionalRun = 0;
    bool pictographicBase = false;
    for (std::size_t index = 0; index < scalars.size(); ++index) {
        const char32_t current = scalars[index];
        bool joins = false;
        if (index > 0) {
            const char32_t previous = scalars[index - 1];
            if (previous == U'\r' && current == U'\n')
                joins = true;
            else if (isControl(previous) || isControl(current))
                joins = false;
            else if (joinsHangul(hangulKind(previous), hangulKind(current)))
                joins = true;
            else if (isExtending(current))
                joins = true;
            else if (previous == 0x200D && pictographicBase && isPictographic(current))
                joins = true;
            else if (isRegionalIndicator(previous) && isRegionalIndicator(current) && regionalRun % 2 == 1)
                joins = true;
        }
        if (joins) {
            elements.back().scalars += current;
        } else {
            elements.push_back({std::u32string(1, current), {}});
            pictographicBase = isPictographic(current);
            regionalRun = 0;
        }
        if (isRegionalIndicator(current)) ++regionalRun;
    }
    for (auto& element : elements) element.text = unicode::encode(element.scalars);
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
    std::vector<Element> elements;
    if (byScalars) {
        for (const char32_t scalar : scalars) elements.push_back({std::u32string(1, scalar), unicode::encode({&scalar, 1})});
    } else {
        elements = characters(scalars);
    }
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
