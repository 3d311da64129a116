// Characters are extended grapheme clusters as the text layer finds them.

#include "Halvenmoor/ASR/Phonemes/PhonemeChunker.hpp"

#include <algorithm>
#include <memory>

#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

/// The Unicode White_Space property: the separators, the tab and the line breaks.
bool isWhiteSpace(char32_t scalar) { return platform::isWhitespaceOrNewlineScalar(scalar); }

// One unit of length in two forms: the scalars serve the white-space test and the joining, the
// UTF-8 text the lookup among the break characters.
struct Element {
    std::u32string scalars;
    std::string text;
};

Element elementOf(std::u32string_view scalars) { return {std::u32string(scalars), platform::utf8FromU32(scalars)}; }

/// Every scalar an element of its own.
std::vector<Element> scalarElements(std::u32string_view scalars) {
    std::vector<Element> elements;
    for (std::size_t index = 0; index < scalars.size(); ++index) elements.push_back(elementOf(scalars.substr(index, 1)));
    return elements;
}

/// The user-perceived characters of the text, in order.
std::vector<Element> characters(std::u32string_view scalars) {
    const std::string text = platform::utf8FromU32(scalars);
    std::vector<Element> elements;
    for (const auto character : platform::characters(text)) elements.push_back({platform::u32FromUtf8(character), std::string(character)});
    return elements;
}

// Trims scalar by scalar, not by element. Text made only of white space gives an empty string,
// because begin then runs up to end.
std::string trimmed(std::u32string_view scalars) {
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isWhiteSpace(scalars[begin])) ++begin;
    while (end > begin && isWhiteSpace(scalars[end - 1])) --end;
    return platform::utf8FromU32(scalars.substr(begin, end - begin));
}

} // namespace

const std::set<std::string, std::less<>>& chunkBreakCharacters() {
    static const std::set<std::string, std::less<>> characters = {",", ".", ";", ":", "!", "?", "\u2026", "\u2014"};
    return characters;
}

std::vector<std::string> chunkPhonemes(std::string_view text, int maxLength,
                                       const std::set<std::string, std::less<>>& breakCharacters, bool byScalars) {
    // Clamping before the cast keeps a negative length from becoming a huge unsigned one, and a
    // window of at least one element lets each round below move forward.
    const std::size_t maximum = static_cast<std::size_t>(std::max(maxLength, 1));
    const std::u32string scalars = platform::u32FromUtf8(text);
    const std::vector<Element> elements = byScalars ? scalarElements(scalars) : characters(scalars);
    const std::size_t count = elements.size();
    std::vector<std::string> pieces;
    if (count == 0) return pieces;
    // An element is judged by its first scalar alone, so a CR LF pair that forms one character
    // counts as white space.
    const auto isSpace = [&](std::size_t index) { return isWhiteSpace(elements[index].scalars.front()); };
    const auto append = [&](std::size_t from, std::size_t to) {
        std::u32string joined;
        for (std::size_t index = from; index < to; ++index) joined += elements[index].scalars;
        // A stretch that trims to nothing is dropped here, which is what keeps empty pieces out of
        // the result.
        if (auto piece = trimmed(joined); !piece.empty()) pieces.push_back(std::move(piece));
    };
    // Text that already fits stays in one piece, even when it holds break characters.
    if (count <= maximum) {
        append(0, count);
        return pieces;
    }

    std::size_t start = 0;
    while (start < count && isSpace(start)) ++start;
    // start never passes count, so the unsigned subtraction cannot wrap. With "Hi, there" and a
    // maximum of 5, the first window is "Hi, t"; the space at index 3 puts the cut at 4, giving
    // "Hi,", and the remaining five elements "there" leave the loop.
    while (count - start > maximum) {
        const std::size_t limit = start + maximum;
        std::size_t cut = limit;
        // Searching backwards finds the latest break, which makes the piece as long as the window
        // allows.
        for (std::size_t index = limit - 1; index > start; --index) {
            if (isSpace(index) || breakCharacters.contains(elements[index].text)) {
                // Cutting after the match keeps punctuation with the phrase it closes; a matched
                // space is trimmed away later.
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
