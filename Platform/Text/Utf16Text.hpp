#pragma once
// Text positions at the boundary of the text services are UTF-16 code-unit offsets, while our
// strings are UTF-8. Utf16Text holds both forms of one text and converts positions between them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// A range of UTF-16 code units: where it starts and how many units it spans.
struct Utf16Range {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool operator==(const Utf16Range&) const = default;
};

/// One text in UTF-8 and UTF-16. Ill-formed UTF-8 reads as U+FFFD (one per maximal ill-formed
/// subsequence), so offsets agree with what the regular expressions and detectors see.
class Utf16Text {
public:
    Utf16Text() = default;
    explicit Utf16Text(std::string_view utf8);

    const std::string& utf8() const { return utf8_; }
    const std::u16string& utf16() const { return utf16_; }
    /// The number of UTF-16 code units.
    std::size_t length() const { return utf16_.size(); }

    /// The UTF-16 offset of a UTF-8 byte offset. An offset inside a UTF-8 sequence gives the
    /// offset of that character; offsets past the end give length().
    std::size_t utf16Offset(std::size_t utf8Offset) const;
    /// The UTF-8 byte offset of a UTF-16 offset. An offset between the two halves of a surrogate
    /// pair gives the start of that character; offsets past the end give the byte length.
    std::size_t utf8Offset(std::size_t utf16Offset) const;

    /// The UTF-16 range of a UTF-8 byte range (start, length in bytes).
    Utf16Range utf16Range(std::size_t utf8Start, std::size_t utf8Length) const;
    /// The UTF-8 text of a UTF-16 range, clamped to the text.
    std::string substring(Utf16Range range) const;

private:
    std::string utf8_;
    std::u16string utf16_;
    // Byte offset in utf8_ of each UTF-16 unit, and the byte length at the end (length() + 1 entries).
    std::vector<std::uint32_t> byteOfUnit_;
};

/// The number of UTF-16 code units of a UTF-8 text.
std::size_t utf16Length(std::string_view utf8);

} // namespace platform
