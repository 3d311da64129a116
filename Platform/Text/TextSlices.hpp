#pragma once
// Pieces of UTF-8 text: cut at byte offsets that must fall between user-perceived characters, or
// split at spaces.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

/// The text between the byte offsets `lower` and `upper`; none when the range is reversed, lies
/// outside the text, or either end falls inside a character (extended grapheme cluster).
std::optional<std::string_view> substringAtUtf8Offsets(std::string_view text, std::int64_t lower, std::int64_t upper);

/// The pieces between space characters (U+0020 only), empty pieces dropped.
std::vector<std::string_view> splitAtSpaces(std::string_view text);

} // namespace platform
