#pragma once
// Text handling shared by the library's search, ranking and find: folding that ignores case and
// diacritics, look-ups in folded text that report where they matched in the original characters,
// snippets, clock texts, shortest round-trip numbers and path standardisation. ICU stays behind
// this header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellacord::librarytext {

/// A range of user-perceived characters, lower bound included, upper bound excluded.
struct CharacterRange {
    std::size_t lower = 0;
    std::size_t upper = 0;
    bool operator==(const CharacterRange&) const = default;
};

/// The text with case folded and diacritics removed (canonical decomposition, nonspacing marks
/// dropped, default case folding, canonical composition). ASCII text takes a fast path.
std::string folded(std::string_view text);

/// Folded text that remembers, for each of its bytes, the original character it came from.
struct FoldedText {
    std::string text;
    /// For each byte of `text`, the index of the original character.
    std::vector<std::uint32_t> owner;
    /// Number of characters of the original.
    std::size_t characterCount = 0;

    explicit FoldedText(std::string_view original);
    /// The original characters covered by the folded bytes [begin, end).
    CharacterRange characters(std::size_t begin, std::size_t end) const;
};

/// The first occurrence of `needle` in `text`, ignoring case and diacritics, as a range of the
/// text's characters; none when it does not occur or the needle folds to nothing.
std::optional<CharacterRange> findFolded(std::string_view text, std::string_view needle);

/// Text around a match: `radius` characters on each side, cut at spaces, with "... " in front
/// and " ..." behind when the text goes on.
std::string makeSnippet(std::string_view text, CharacterRange range, std::size_t radius);

/// "%02d:%02d" below an hour, "%d:%02d:%02d" from an hour; non-finite counts as 0, clamped to
/// 0 ... 1e9 seconds, fraction dropped.
std::string timestamp(double seconds);

/// The shortest decimal text that reads back as the same double, with at least one digit after
/// the point ("83.52", "120.0").
std::string shortestDecimal(double value);

/// The absolute path with "." and ".." resolved and no trailing "/" (links not followed).
std::string standardizedPath(std::string_view path);

/// The path standardised with its symbolic links resolved as far as it exists.
std::string resolvedPath(std::string_view path);

/// True when `path` is `folder` or lies beneath it (plain text comparison of standardised paths).
bool isWithin(std::string_view path, std::string_view folder);

/// The local calendar date "yyyy-MM-dd" of a time in seconds since 1970.
std::string localDate(double secondsSince1970);

/// SHA-256 of bytes.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

} // namespace vellacord::librarytext
