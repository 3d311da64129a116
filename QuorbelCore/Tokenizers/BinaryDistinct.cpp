/*
 * Keeps text as UTF-16 units and answers questions about it in two ways. Equality, order, prefixes
 * and suffixes work on the raw units, while counts and slices first compute the character
 * boundaries, anew on each call. Lower-casing and replacing go through UTF-8 and convert back.
 * Bounds failures end the process instead of throwing, so callers cannot recover from them.
 */
#include "QuorbelCore/Tokenizers/BinaryDistinct.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Platform/Text/UnicodeText.hpp"

namespace quorbel {
namespace {

[[noreturn]] void indexOutOfBounds() {
    std::fputs("Index out of bounds\n", stderr);
    std::abort();
}

} // namespace

BinaryDistinctCharacter::BinaryDistinctCharacter(std::string_view text) : bytes(platform::utf16FromUtf8(text)) {}

BinaryDistinctCharacter BinaryDistinctCharacter::fromUnits(std::u16string units) {
    BinaryDistinctCharacter character;
    character.bytes = std::move(units);
    return character;
}

std::string BinaryDistinctCharacter::description() const {
    std::string list = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char unit[16];
        std::snprintf(unit, sizeof unit, "\"0x%02X\"", static_cast<unsigned>(bytes[i]));
        if (i > 0) list += ", ";
        list += unit;
    }
    list += "]";
    return "BinaryDistinctCharacter('" + platform::utf8FromUtf16(bytes) + "', bytes: " + list + ")";
}

BinaryDistinctString::BinaryDistinctString(std::string_view text) : value_(platform::utf16FromUtf8(text)) {}

// Joins the units without any separator, so neighbours can fuse: "e" followed by a lone U+0301
// gives a string whose count() is 1.
BinaryDistinctString::BinaryDistinctString(const std::vector<BinaryDistinctCharacter>& characters) {
    for (const auto& character : characters) value_ += character.bytes;
}

std::string BinaryDistinctString::string() const { return platform::utf8FromUtf16(value_); }

// The boundaries include both ends, so n characters give n + 1 entries. The subtraction needs at
// least one entry, even for empty text.
std::size_t BinaryDistinctString::count() const { return platform::characterBoundaries(std::u16string_view(value_)).size() - 1; }

std::strong_ordering BinaryDistinctString::operator<=>(const BinaryDistinctString& other) const {
    // char16_t compares as an unsigned 16-bit number.
    return std::lexicographical_compare_three_way(value_.begin(), value_.end(), other.value_.begin(), other.value_.end());
}

BinaryDistinctString BinaryDistinctString::operator+(const BinaryDistinctString& other) const {
    return BinaryDistinctString(value_ + other.value_);
}

// A match may end inside a character: "e" is a prefix of "e" + U+0301. An empty prefix matches any
// text.
bool BinaryDistinctString::hasPrefix(const BinaryDistinctString& prefix) const {
    return std::u16string_view(value_).starts_with(prefix.value_);
}

bool BinaryDistinctString::hasSuffix(const BinaryDistinctString& suffix) const {
    return std::u16string_view(value_).ends_with(suffix.value_);
}

BinaryDistinctString BinaryDistinctString::lowercased() const { return BinaryDistinctString(platform::lowercased(string())); }

BinaryDistinctString BinaryDistinctString::replacingOccurrences(const BinaryDistinctString& target,
                                                                const BinaryDistinctString& replacement) const {
    return BinaryDistinctString(platform::replacingCanonicalOccurrences(string(), target.string(), replacement.string()));
}

std::ptrdiff_t BinaryDistinctString::index(std::ptrdiff_t index, std::ptrdiff_t offsetBy) const {
    const std::ptrdiff_t result = index + offsetBy;
    // A result equal to count() is allowed, as it is the end position.
    if (result < 0 || result > static_cast<std::ptrdiff_t>(count())) indexOutOfBounds();
    return result;
}

// The limit itself can be reached: from 2 with an offset of 3, a limit of 5 gives 5 and a limit of
// 4 gives none. count() is not consulted, so the caller must choose a limit that lies within the
// text.
std::optional<std::ptrdiff_t> BinaryDistinctString::index(std::ptrdiff_t index, std::ptrdiff_t offsetBy,
                                                          std::ptrdiff_t limitedBy) const {
    const std::ptrdiff_t result = index + offsetBy;
    if (result > limitedBy) return std::nullopt;
    return result;
}

// Turns character positions into unit offsets. For "e" + U+0301 + "a" the boundaries are 0, 2 and
// 3, so slice(1, 2) takes one unit from offset 2, the "a". Equal bounds give an empty string.
BinaryDistinctString BinaryDistinctString::slice(std::size_t lower, std::size_t upper) const {
    const auto boundaries = platform::characterBoundaries(std::u16string_view(value_));
    const std::size_t count = boundaries.size() - 1;
    if (lower > upper || upper > count) indexOutOfBounds();
    return BinaryDistinctString(value_.substr(boundaries[lower], boundaries[upper] - boundaries[lower]));
}

BinaryDistinctString BinaryDistinctString::slice(std::size_t from) const { return slice(from, count()); }

std::vector<BinaryDistinctCharacter> BinaryDistinctString::characters() const {
    const auto boundaries = platform::characterBoundaries(std::u16string_view(value_));
    std::vector<BinaryDistinctCharacter> result;
    result.reserve(boundaries.size() - 1);
    for (std::size_t i = 1; i < boundaries.size(); ++i)
        result.push_back(BinaryDistinctCharacter::fromUnits(value_.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1])));
    return result;
}

} // namespace quorbel
