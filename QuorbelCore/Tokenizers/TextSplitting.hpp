#pragma once
// Cutting text by a pattern, and the byte-to-character table of byte-level tokenizers. Ranges are
// UTF-8 byte ranges of the text; an empty match moves a scan on by one user-perceived character.
// Patterns given as text run under the untrusted-pattern time limit: a runaway match throws
// platform::RegularExpressionError; a pattern that does not compile finds nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {
class RegularExpression;
}

namespace quorbel {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

enum class PatternKind { literal, regularExpression };

/// Non-overlapping matches from left to right; text between them is skipped.
std::vector<TextRange> matchRanges(std::string_view text, std::string_view pattern, PatternKind kind);
std::vector<TextRange> matchRanges(std::string_view text, const platform::RegularExpression& expression);

/// The non-empty pieces between matches, with each matched text as a piece of its own when
/// `keepSeparators` is set.
std::vector<std::string> splitAround(std::string_view text, std::string_view pattern, PatternKind kind, bool keepSeparators);
std::vector<std::string> splitAround(std::string_view text, const platform::RegularExpression& expression, bool keepSeparators);

/// Cuts before every match, so each separator starts the piece that follows it ("a▁▁b" before
/// "▁" gives "a", "▁", "▁b"); an empty text gives no piece.
std::vector<std::string> splitBeforeMatches(std::string_view text, std::string_view pattern);
std::vector<std::string> splitBeforeMatches(std::string_view text, const platform::RegularExpression& expression);

/// The text between matches, and of each match its highest-numbered group that took part (group
/// 0, the whole match, at the latest); what the match absorbed around that group is dropped.
std::vector<std::string> splitKeepingCaptures(std::string_view text, const platform::RegularExpression& regex);

/// The GPT-2 byte-to-character table: printable Latin-1 bytes map to themselves, the other 68
/// bytes to U+0100 … U+0143 in increasing order.
const std::array<std::string, 256>& byteToUnicode();
/// Its inverse: one-character UTF-8 text to byte.
const std::unordered_map<std::string, std::uint8_t>& unicodeToByte();

} // namespace quorbel
