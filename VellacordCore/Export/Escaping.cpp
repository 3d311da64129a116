/*
 * Three independent single-pass escapers that build a new string and leave the input untouched.
 * The entity and Markdown versions work byte by byte, while the XML version decodes UTF-8 because
 * it must also judge which code points may stay.
 */
#include "VellacordCore/Export/Escaping.hpp"

#include <unicode/utf8.h>

namespace vellacord {

std::string escapeEntities(std::string_view text, std::string_view which) {
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        // Multi-byte UTF-8 sequences contain no ASCII bytes, so comparing single bytes with ASCII
        // characters cannot split one.
        if (which.find(c) == std::string_view::npos) {
            result += c;
            continue;
        }
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        // A listed character without an entity here is kept unchanged.
        default: result += c; break;
        }
    }
    return result;
}

std::string escapeMarkdown(std::string_view text) {
    static constexpr std::string_view active = "\\`*_[]<>#|";
    std::string result;
    result.reserve(text.size() + 8);
    for (const char c : text) {
        // The backslash is itself in the list, so one already in the text stays literal.
        if (active.find(c) != std::string_view::npos) result += '\\';
        result += c;
    }
    return result;
}

std::string escapeXml(std::string_view text, bool attribute) {
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t index = 0;
    while (index < length) {
        const int32_t start = index;
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        // The macro has already moved the index past the ill-formed bytes, so skipping them cannot
        // loop forever.
        if (scalar < 0) continue;
        const bool allowed = scalar == 0x09 || scalar == 0x0A || scalar == 0x0D || (scalar >= 0x20 && scalar < 0xFFFE) ||
                             scalar > 0xFFFF;
        if (!allowed) continue;
        switch (scalar) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"':
            if (attribute) {
                result += "&quot;";
                break;
            }
            [[fallthrough]];
        // Copies the original bytes of the whole code point, from start to the advanced index.
        default: result.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
        }
    }
    return result;
}

} // namespace vellacord
