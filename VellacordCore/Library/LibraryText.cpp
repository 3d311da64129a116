/*
 * Folds text for comparison, maps matches in folded text back to the original characters, and
 * formats snippets, times, numbers and paths. findFolded folds the needle and the text by the same
 * rules, searches the folded bytes, and uses the owner table to return a character range, the unit
 * makeSnippet cuts by. The path functions build on standardizedPath, whose form isWithin expects
 * of both its arguments. The functions keep no state between calls.
 */
#include "VellacordCore/Library/LibraryText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Platform/Security/SHA256.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord::librarytext {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Decomposing first splits "É" into "E" and a separate accent, so the accent can be dropped and
// the letter folded to "e". If ICU reports a failure, the text comes back unfolded.
std::string foldedUnicode(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(i);
        if (u_charType(scalar) != U_NON_SPACING_MARK) stripped.append(scalar);
        // A character outside the basic plane takes two UTF-16 units; stepping by its length
        // avoids reading its second half as a character.
        i += U16_LENGTH(scalar);
    }
    // Folding can lengthen text: "ß" becomes "ss". Byte positions in folded text therefore do not
    // carry over to the original.
    stripped.foldCase();
    // Composing again joins what decomposition split but stripping kept, such as Korean syllables.
    icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    composed.toUTF8String(result);
    return result;
}

} // namespace

std::string folded(std::string_view text) {
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result) c = asciiLower(c);
        return result;
    }
    return foldedUnicode(text);
}

FoldedText::FoldedText(std::string_view original) {
    text.reserve(original.size());
    owner.reserve(original.size());
    std::uint32_t index = 0;
    // Keeps text and owner the same length, which characters() relies on when it indexes owner by
    // byte position.
    const auto add = [&](std::string_view piece) {
        text.append(piece);
        owner.insert(owner.end(), piece.size(), index);
    };
    if (isAscii(original)) {
        for (char c : original) {
            text.push_back(asciiLower(c));
            owner.push_back(index++);
        }
        characterCount = index;
        return;
    }
    // Folding one character at a time gives each folded byte a single owner. A character that
    // folds to nothing adds no bytes but still takes up an index, so later indices stay true to
    // the original.
    for (const auto character : vellacord::characters(original)) {
        if (character.size() == 1)
            add(std::string(1, asciiLower(character[0])));
        else
            add(foldedUnicode(character));
        ++index;
    }
    characterCount = index;
}

// "Straße" folds to "strasse" with owners 0, 1, 2, 3, 4, 4, 5. A match of "as" covers bytes 3 to 5
// and gives characters 3 to 5, so a match on half of "ß" takes in the whole letter. A begin past
// the last byte gives an empty range at the end.
CharacterRange FoldedText::characters(std::size_t begin, std::size_t end) const {
    if (begin >= owner.size()) return {characterCount, characterCount};
    const std::size_t lower = owner[begin];
    const std::size_t upper = end == 0 || end > owner.size() ? characterCount : owner[end - 1] + 1;
    return {lower, std::max(lower, upper)};
}

std::optional<CharacterRange> findFolded(std::string_view text, std::string_view needle) {
    const std::string foldedNeedle = folded(needle);
    // An empty needle would otherwise be found at position 0 of any text.
    if (foldedNeedle.empty()) return std::nullopt;
    const FoldedText haystack(text);
    const auto position = haystack.text.find(foldedNeedle);
    if (position == std::string::npos) return std::nullopt;
    return haystack.characters(position, position + foldedNeedle.size());
}

// For "one two three four", range 8 to 13 and radius 3, characters 5 to 16 give "wo three fo";
// cutting the broken words at the spaces leaves "... three ...". A piece without a space is not
// cut.
std::string makeSnippet(std::string_view text, CharacterRange range, std::size_t radius) {
    const auto chars = vellacord::characters(text);
    const std::size_t count = chars.size();
    // The positions are unsigned, so the comparison keeps the subtraction from wrapping round near
    // the start.
    const std::size_t lower = range.lower > radius ? range.lower - radius : 0;
    const std::size_t upper = std::min(count, std::min(range.upper, count) + radius);
    std::string piece;
    for (std::size_t i = std::min(lower, count); i < upper; ++i) piece.append(chars[i]);
    if (lower > 0) {
        const auto space = piece.find(' ');
        if (space != std::string::npos) piece.erase(0, space + 1);
    }
    if (upper < count) {
        const auto space = piece.rfind(' ');
        if (space != std::string::npos) piece.erase(space);
        piece += " ...";
    }
    // The leading dots go on last, as the backward search for a space above could otherwise stop
    // at theirs and cut the text away.
    if (lower > 0) piece = "... " + piece;
    return piece;
}

std::string timestamp(double seconds) {
    // clamp does not remove a NaN, and converting one to an integer is undefined. Infinity becomes
    // 0 here too, not the upper limit.
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::clamp(seconds, 0.0, 1e9);
    const auto total = static_cast<long long>(seconds);
    char buffer[48];
    // 3725.9 is cut to 3725 and gives "1:02:05"; 75 gives "01:15".
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", total / 60, total % 60);
    return buffer;
}

std::string shortestDecimal(double value) {
    char buffer[512];
    // Plain digits between 1e-4 and 1e16, as people write times; exponents only outside.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    // The fixed format is asked for because the default would write 100000 as "1e+05"; here it
    // becomes "100000.0". NaN fails both comparisons, takes the other branch and gets no ".0".
    const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

namespace {

// True when `path` is absolute and already in the form the normalisation below gives it: no
// empty, "." or ".." component and no slash at its end. Paths made by the library's own scans are,
// and are then taken as they are.
bool isStandardPath(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
    for (std::size_t slash = 0; slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        // For the last component find returns npos, and substr shortens the oversized length to
        // the end of the path.
        const std::string_view component = path.substr(slash + 1, path.find('/', slash + 1) - slash - 1);
        if (component.empty() || component == "." || component == "..") return false;
    }
    return true;
}

} // namespace

std::string standardizedPath(std::string_view path) {
    if (isStandardPath(path)) return std::string(path);
    std::error_code error;
    std::filesystem::path source{std::string(path)};
    auto absolute = std::filesystem::absolute(source, error);
    if (error) absolute = source;
    // "/a/b/../c/" becomes "/a/c/" and then loses its slash; the size test in the loop keeps the
    // root "/" whole.
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string resolvedPath(std::string_view path) {
    const std::string standard = standardizedPath(path);
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(standard), error);
    return error ? standard : standardizedPath(canonical.string());
}

bool isWithin(std::string_view path, std::string_view folder) {
    if (path == folder) return true;
    std::string prefix(folder);
    // The closing slash keeps "/lib/ab" from counting as inside "/lib/a". The root already ends in
    // one and gets no second.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return path.substr(0, prefix.size()) == prefix;
}

std::string localDate(double secondsSince1970) {
    // Rounding down matters before 1970: -0.5 belongs to second -1, where a plain cast would give
    // 0. A non-finite time counts as 0.
    const auto time = static_cast<std::time_t>(std::floor(std::isfinite(secondsSince1970) ? secondsSince1970 : 0));
    std::tm parts{};
    localtime_r(&time, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &parts);
    return buffer;
}

std::array<std::uint8_t, 32> sha256(std::string_view bytes) { return platform::SHA256::hash(bytes); }

} // namespace vellacord::librarytext
