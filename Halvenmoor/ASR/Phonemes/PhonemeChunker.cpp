// Characters are extended grapheme clusters, told apart with the combining-character class of the
// C library's UTF-8 locale and the cluster rules for line breaks, Hangul syllables, regional
// indicator pairs, emoji modifiers and joiner sequences.

#include "Halvenmoor/ASR/Phonemes/PhonemeChunker.hpp"

#include <algorithm>
#include <cwctype>
#include <locale.h>

namespace halvenmoor {
namespace {

struct Scalar {
    char32_t value;
    std::string_view bytes;
};

/// Malformed bytes become U+FFFD, one byte at a time.
std::vector<Scalar> decode(std::string_view text) {
    std::vector<Scalar> scalars;
    for (std::size_t index = 0; index < text.size();) {
        const auto lead = static_cast<unsigned char>(text[index]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t value = 0xFFFD;
        std::size_t used = 1;
        if (length == 1) {
            value = lead;
        } else if (length > 1 && index + length <= text.size()) {
            char32_t decoded = lead & (0x7F >> length);
            bool valid = true;
            for (std::size_t offset = 1; offset < length && valid; ++offset) {
                const auto next = static_cast<unsigned char>(text[index + offset]);
                valid = (next & 0xC0) == 0x80;
                decoded = (decoded << 6) | (next & 0x3F);
            }
            if (valid) {
                value = decoded;
                used = length;
            }
        }
        scalars.push_back({value, text.substr(index, used)});
        index += used;
    }
    return scalars;
}

/// The Unicode White_Space property.
bool isWhiteSpace(char32_t scalar) {
    return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20 || scalar == 0x85 || scalar == 0xA0 ||
           scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) || scalar == 0x2028 || scalar == 0x2029 ||
           scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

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
    std::string text;
    char32_t first;
};

std::vector<Element> characters(const std::vector<Scalar>& scalars) {
    std::vector<Element> elements;
    int regionalRun = 0;
    bool pictographicBase = false;
    for (std::size_t index = 0; index < scalars.size(); ++index) {
        const char32_t current = scalars[index].value;
        bool joins = false;
        if (index > 0) {
            const char32_t previous = scalars[index - 1].value;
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
            elements.back().text += scalars[index].bytes;
        } else {
            elements.push_back({std::string(scalars[index].bytes), current});
            pictographicBase = isPictographic(current);
            regionalRun = 0;
        }
        if (isRegionalIndicator(current)) ++regionalRun;
    }
    return elements;
}

std::string trimmed(std::string_view text) {
    const auto scalars = decode(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isWhiteSpace(scalars[begin].value)) ++begin;
    while (end > begin && isWhiteSpace(scalars[end - 1].value)) --end;
    std::string result;
    for (std::size_t index = begin; index < end; ++index) result += scalars[index].bytes;
    return result;
}

} // namespace

const std::set<std::string, std::less<>>& chunkBreakCharacters() {
    static const std::set<std::string, std::less<>> characters = {",", ".", ";", ":", "!", "?", "\u2026", "\u2014"};
    return characters;
}

std::vector<std::string> chunkPhonemes(std::string_view text, int maxLength,
                                       const std::set<std::string, std::less<>>& breakCharacters, bool byScalars) {
    const std::size_t maximum = static_cast<std::size_t>(std::max(maxLength, 1));
    const auto scalars = decode(text);
    std::vector<Element> elements;
    if (byScalars) {
        for (const auto& scalar : scalars) elements.push_back({std::string(scalar.bytes), scalar.value});
    } else {
        elements = characters(scalars);
    }
    const std::size_t count = elements.size();
    std::vector<std::string> pieces;
    if (count == 0) return pieces;
    const auto isSpace = [&](std::size_t index) { return isWhiteSpace(elements[index].first); };
    const auto append = [&](std::size_t from, std::size_t to) {
        std::string joined;
        for (std::size_t index = from; index < to; ++index) joined += elements[index].text;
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
