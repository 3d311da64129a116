/*
 * Splits text into GPT-2 pre-tokens without a regular-expression engine. scalarsOf first reduces
 * the UTF-8 text to a class and a byte offset per scalar. gpt2PatternMatches then walks these from
 * left to right, trying contractions first, then a run of one class with an optional leading
 * space, then blanks. Each match starts where the last one ended and takes at least one scalar, so
 * the loop ends and no gaps appear.
 */
#include "QuorbelCore/Tokenizers/Gpt2Pattern.hpp"

#include <array>
#include <cstdint>

#include <unicode/utf8.h>

#include "Platform/Text/UnicodeText.hpp"

namespace quorbel {
namespace {

enum class Kind : std::uint8_t { letter, number, space, other };

Kind kindOf(char32_t scalar) {
    // Filled once, on first use. Control characters such as U+001C count as other, because
    // White_Space does not include them.
    static const std::array<Kind, 128> ascii = [] {
        std::array<Kind, 128> table{};
        for (unsigned c = 0; c < 128; ++c) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                table[c] = Kind::letter;
            else if (c >= '0' && c <= '9')
                table[c] = Kind::number;
            else if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ')
                table[c] = Kind::space;
            else
                table[c] = Kind::other;
        }
        return table;
    }();
    if (scalar < 128) return ascii[scalar];
    if (platform::isWhiteSpaceScalar(scalar)) return Kind::space;
    using platform::GeneralCategory;
    const auto category = platform::generalCategory(scalar);
    // These comparisons depend on the declaration order of GeneralCategory: whatever sorts up to
    // Lo counts as a letter, and the number categories must lie together from Nd to No.
    if (category <= GeneralCategory::Lo) return Kind::letter;
    if (category >= GeneralCategory::Nd && category <= GeneralCategory::No) return Kind::number;
    return Kind::other;
}

// The text's scalars as kinds with the byte offset of each, the end included.
struct Scalars {
    std::vector<Kind> kinds;
    std::vector<std::size_t> offsets;
};

Scalars scalarsOf(std::string_view text) {
    Scalars result;
    result.kinds.reserve(text.size());
    result.offsets.reserve(text.size() + 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        result.offsets.push_back(static_cast<std::size_t>(index));
        if (bytes[index] < 0x80) {
            result.kinds.push_back(kindOf(bytes[index]));
            ++index;
            continue;
        }
        UChar32 scalar = 0;
        // U8_NEXT advances index itself and yields a negative value for ill-formed bytes.
        U8_NEXT(bytes, index, length, scalar);
        result.kinds.push_back(kindOf(scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar)));
    }
    // One offset more than kinds, so that offsets[i + 1] is the end of scalar i even for the last
    // one.
    result.offsets.push_back(text.size());
    return result;
}

} // namespace

std::vector<TextRange> gpt2PatternMatches(std::string_view text) {
    const Scalars scalars = scalarsOf(text);
    const std::size_t n = scalars.kinds.size();
    std::vector<TextRange> matches;
    matches.reserve(text.size() / 4 + 1);
    const auto runEnd = [&](std::size_t from, Kind kind) {
        while (from < n && scalars.kinds[from] == kind) ++from;
        return from;
    };
    // Scalar i of the text is this ASCII character.
    const auto is = [&](std::size_t i, char c) {
        return i < n && scalars.offsets[i + 1] - scalars.offsets[i] == 1 && text[scalars.offsets[i]] == c;
    };
    std::size_t i = 0;
    while (i < n) {
        std::size_t end = i;
        // Contractions count only when a match starts at the apostrophe: "it's" gives "it", "'s",
        // but "it 's" gives "it", " '", "s", because the space takes the apostrophe with it.
        if (is(i, '\'') && (is(i + 1, 's') || is(i + 1, 't') || is(i + 1, 'm') || is(i + 1, 'd'))) {
            end = i + 2;
        } else if (is(i, '\'') && ((is(i + 1, 'r') && is(i + 2, 'e')) || (is(i + 1, 'v') && is(i + 2, 'e')) || (is(i + 1, 'l') && is(i + 2, 'l')))) {
            end = i + 3;
        } else {
            const bool leadingSpace = is(i, ' ') && i + 1 < n && scalars.kinds[i + 1] != Kind::space;
            const std::size_t start = leadingSpace ? i + 1 : i;
            const Kind kind = scalars.kinds[start];
            if (kind != Kind::space) {
                end = runEnd(start, kind);
            } else {
                // \s+(?!\S) leaves the last blank of a run before a non-blank to the next match;
                // a single blank there is matched by \s+ alone.
                const std::size_t run = runEnd(i, Kind::space);
                // In "a  b" the run has two blanks: the first is matched alone and the second then
                // leads " b". A run that reaches the end of the text is taken whole.
                end = run == n || run - i < 2 ? run : run - 1;
            }
        }
        matches.push_back({scalars.offsets[i], scalars.offsets[end] - scalars.offsets[i]});
        i = end;
    }
    return matches;
}

} // namespace quorbel
