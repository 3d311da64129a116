/*
 * Converts between UTF-8 and UTF-16 with ICU and cuts ranges out of UTF-16 text. Both conversions
 * size the buffer for the worst case, let ICU fill it, then shrink it to the length reported.
 */
#include "PIICore/Utf16.hpp"

#include <algorithm>

#include <unicode/ustring.h>

namespace pii {

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    if (utf8.empty()) return out;
    out.resize(utf8.size()); // never more UTF-16 units than UTF-8 bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    // An ICU error gives an empty string instead of a partly filled buffer; malformed input is
    // replaced and is no error.
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    if (utf16.empty()) return out;
    out.resize(utf16.size() * 3); // one unit never needs more than three bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                       static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

std::string substringUtf8(std::u16string_view text, int start, int end) {
    const int length = static_cast<int>(text.size());
    // Clamping both ends first keeps substr within the text: for "abc", the range -2 to 2 gives
    // "ab", and 5 to 9 becomes 3 to 3, which is empty.
    const int from = std::clamp(start, 0, length);
    const int to = std::clamp(end, 0, length);
    if (from >= to) return {};
    return toUtf8(text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
}

} // namespace pii
