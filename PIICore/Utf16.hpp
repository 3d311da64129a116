#pragma once
// Conversions between the UTF-8 strings the rest of the system passes around and the UTF-16 text
// in which identifier offsets are counted.

#include <string>
#include <string_view>

namespace pii {

/// Invalid UTF-8 sequences become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
/// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);
/// The UTF-8 text of `text` over [start, end), the range clamped to the text (empty when the
/// clamped range is empty).
std::string substringUtf8(std::u16string_view text, int start, int end);

} // namespace pii
