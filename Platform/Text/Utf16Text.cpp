/*
 * Converts a UTF-8 text to UTF-16 once, in the constructor, and notes for each unit the byte where
 * its character begins. Position queries then read only that table: a binary search leads from
 * bytes to units, a plain index from units to bytes. Ranges and substrings are built on these two
 * lookups, while the free length function repeats the decoding loop without storing anything.
 */
#include "Platform/Text/Utf16Text.hpp"

#include <algorithm>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace platform {

Utf16Text::Utf16Text(std::string_view utf8) : utf8_(utf8) {
    // No more units than bytes: both are written in place and cut to length at the end.
    utf16_.resize(utf8_.size());
    // The extra entry holds the byte length as an end mark. "aé😀" has 7 bytes and 4 units, so its
    // table becomes 0, 1, 3, 3, 7.
    byteOfUnit_.resize(utf8_.size() + 1);
    char16_t* units = utf16_.data();
    std::uint32_t* byteOfUnit = byteOfUnit_.data();
    std::size_t count = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8_.data());
    const auto size = static_cast<std::int32_t>(utf8_.size());
    std::int32_t index = 0;
    while (index < size) {
        const std::int32_t start = index;
        if (bytes[index] < 0x80) {
            units[count] = bytes[index++];
            byteOfUnit[count++] = static_cast<std::uint32_t>(start);
            continue;
        }
        UChar32 scalar = 0;
        // U8_NEXT moves index past the sequence, even an ill-formed one, for which it gives a
        // negative scalar.
        U8_NEXT(bytes, index, size, scalar);
        if (scalar < 0) {
            scalar = 0xFFFD;
        }
        if (U_IS_BMP(scalar)) {
            units[count] = static_cast<char16_t>(scalar);
            byteOfUnit[count++] = static_cast<std::uint32_t>(start);
        } else {
            units[count] = static_cast<char16_t>(U16_LEAD(scalar));
            byteOfUnit[count++] = static_cast<std::uint32_t>(start);
            units[count] = static_cast<char16_t>(U16_TRAIL(scalar));
            // Both halves of a pair carry the same start byte; utf16Offset recognises a pair by
            // this.
            byteOfUnit[count++] = static_cast<std::uint32_t>(start);
        }
    }
    utf16_.resize(count);
    byteOfUnit[count] = static_cast<std::uint32_t>(utf8_.size());
    byteOfUnit_.resize(count + 1);
}

std::size_t Utf16Text::utf16Offset(std::size_t utf8Offset) const {
    if (utf8Offset >= utf8_.size()) {
        return utf16_.size();
    }
    // The entry before the first greater one covers the offset. In "aé😀", byte 2 gives unit 1;
    // byte 5 gives unit 3, the trail half, which the loop below moves back to 2.
    auto it = std::upper_bound(byteOfUnit_.begin(), byteOfUnit_.end(), static_cast<std::uint32_t>(utf8Offset));
    auto index = static_cast<std::size_t>(it - byteOfUnit_.begin()) - 1;
    while (index > 0 && byteOfUnit_[index - 1] == byteOfUnit_[index]) {
        --index;
    }
    return index;
}

std::size_t Utf16Text::utf8Offset(std::size_t utf16Offset) const {
    return byteOfUnit_[std::min(utf16Offset, utf16_.size())];
}

Utf16Range Utf16Text::utf16Range(std::size_t utf8Start, std::size_t utf8Length) const {
    const std::size_t start = utf16Offset(utf8Start);
    const std::size_t end = utf8Start + utf8Length >= utf8_.size() ? utf16_.size() : utf16Offset(utf8Start + utf8Length);
    return {start, end > start ? end - start : 0};
}

std::string Utf16Text::substring(Utf16Range range) const {
    const std::size_t start = utf8Offset(range.location);
    // A range ending between two surrogates loses that character: {2, 1} in "aé😀" runs from byte 3
    // to byte 3 and gives an empty string.
    const std::size_t end = utf8Offset(std::min(range.location + range.length, utf16_.size()));
    return end > start ? utf8_.substr(start, end - start) : std::string();
}

std::size_t utf16Length(std::string_view utf8) {
    // Counted as the constructor converts, without building the text.
    std::size_t count = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto size = static_cast<std::int32_t>(utf8.size());
    std::int32_t index = 0;
    while (index < size) {
        if (bytes[index] < 0x80) {
            ++index;
            ++count;
            continue;
        }
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, size, scalar);
        count += scalar >= 0 && !U_IS_BMP(scalar) ? 2 : 1;
    }
    return count;
}

} // namespace platform
