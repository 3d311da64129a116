/*
 * Works out how much room a caption line has and turns caption options given as text into a
 * layout. The option check picks a preset by style name, replaces its limits with the numbers
 * given, and returns either the layout or the first problem as a value. Line budgets follow from
 * the scripts of the words at hand and are counted in display-width units; charsPerLine applies
 * the same rule to a whole transcript and converts the result back to characters. No call changes
 * shared state: the presets are constants and are copied before a limit is replaced.
 */
#include "VellacordCore/Export/CaptionLayout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {
namespace {

// NaN needs its own test because every comparison with it is false, so it would slip past the
// floor. Positive infinity passes unchanged.
double atLeast(double value, double floor) { return std::isnan(value) || value < floor ? floor : value; }

// Decimal with one optional leading sign and ASCII digits only; fits in 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses empty text and a sign on its own, which would otherwise come out as 0.
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that the smallest 64-bit value fits.
    std::int64_t value = 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests for overflow before the multiplication, since signed overflow is undefined.
        // Division truncates toward zero, which makes the bound exact: after -922337203685477580 a
        // digit 8 still fits and gives the lowest value, while a digit 9 moves the bound to
        // -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart in 64 bits, so 9223372036854775808 is
        // accepted with a minus sign only.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

CaptionLayout::CaptionLayout(std::int64_t maxCharsPerLine, std::int64_t maxLines, double maxDuration,
                             double minDuration, double maxGap, std::int64_t japaneseCharsPerLine,
                             std::int64_t chineseCharsPerLine, std::int64_t koreanCharsPerLine)
    : maxCharsPerLine(std::max<std::int64_t>(maxCharsPerLine, 8)), maxLines(std::max<std::int64_t>(maxLines, 1)),
      maxDuration(atLeast(maxDuration, 1.0)), minDuration(atLeast(minDuration, 0)), maxGap(atLeast(maxGap, 0)),
      japaneseCharsPerLine(std::max<std::int64_t>(japaneseCharsPerLine, 4)),
      chineseCharsPerLine(std::max<std::int64_t>(chineseCharsPerLine, 4)),
      koreanCharsPerLine(std::max<std::int64_t>(koreanCharsPerLine, 4)) {}

// constinit stops the build if a preset would need code at startup. This constructor skips the
// floors, so values written here have to respect them by hand.
constinit const CaptionLayout CaptionLayout::standard{Unclamped{}, 42, 2, 7.0, 1.0, 1.0, 16, 16, 16};
constinit const CaptionLayout CaptionLayout::oneLine{Unclamped{}, 32, 1, 4.0, 1.0, 1.0, 16, 16, 16};

LineBudget lineBudget(std::span<const WordScript> words, const CaptionLayout& layout, bool japaneseLocale) {
    if (looksKorean(words)) return {2 * layout.koreanCharsPerLine, false, true};
    if (!looksCJK(words)) return {layout.maxCharsPerLine, false, false};
    // One word with kana makes the whole list Japanese, even under another locale.
    const bool japanese = japaneseLocale || std::any_of(words.begin(), words.end(), [](const WordScript& w) { return w.kana; });
    return {2 * (japanese ? layout.japaneseCharsPerLine : layout.chineseCharsPerLine), true, true};
}

LineBudget lineBudget(std::span<const std::string> words, const CaptionLayout& layout, bool japaneseLocale) {
    std::vector<WordScript> scripts;
    scripts.reserve(words.size());
    for (const auto& word : words) scripts.push_back(wordScript(word));
    return lineBudget(scripts, layout, japaneseLocale);
}

std::int64_t CaptionLayout::charsPerLine(const Transcript* transcript) const {
    if (!transcript) return maxCharsPerLine;
    std::vector<std::string> words;
    if (!transcript->words.empty()) {
        for (const auto& word : transcript->words) words.push_back(word.text);
    } else {
        // Without word timings the segment texts are cut at plain spaces; double spaces give empty
        // pieces, which are skipped.
        for (const auto& segment : transcript->segments) {
            std::string_view text = segment.text;
            while (!text.empty()) {
                const auto space = text.find(' ');
                const auto piece = text.substr(0, space);
                if (!piece.empty()) words.emplace_back(piece);
                // Has to come before remove_prefix: npos + 1 wraps to 0, so the text would never
                // shrink and the loop would not end.
                if (space == std::string_view::npos) break;
                text.remove_prefix(space + 1);
            }
        }
    }
    const LineBudget budget = lineBudget(words, *this, isJapaneseLocale(transcript->locale));
    // Undoes the doubling in lineBudget: 16 characters become a width of 32 there and 16 again
    // here.
    return budget.wide ? budget.width / 2 : budget.width;
}

CaptionOptionError CaptionOptionError::unknownStyle(std::string style) {
    // Built before style is moved into the error, because a moved-from string no longer has a
    // known content.
    const std::string message = "unknown caption style \"" + style + "\" (standard, one-line or segments)";
    return CaptionOptionError(Kind::unknownStyle, std::move(style), {}, message);
}

CaptionOptionError CaptionOptionError::outOfRange(std::string option, std::string range) {
    const std::string message = option + " takes a whole number from " + range;
    return CaptionOptionError(Kind::outOfRange, std::move(option), std::move(range), message);
}

CaptionOptionError CaptionOptionError::limitsWithSegments() {
    return CaptionOptionError(Kind::limitsWithSegments, {}, {},
                              "--caption-chars and --caption-lines need --captions standard or one-line");
}

std::string_view rawValue(CaptionStyle style) {
    switch (style) {
    case CaptionStyle::standard: return "standard";
    case CaptionStyle::oneLine: return "one-line";
    case CaptionStyle::segments: return "segments";
    }
    return "standard";
}

std::optional<CaptionStyle> caseForRawValue(std::type_identity<CaptionStyle>, std::string_view raw) {
    for (const auto style : CaptionStyles::allCases)
        if (rawValue(style) == raw) return style;
    return std::nullopt;
}

std::optional<CaptionLayout> CaptionStyles::layout(CaptionStyle style) {
    switch (style) {
    case CaptionStyle::standard: return CaptionLayout::standard;
    case CaptionStyle::oneLine: return CaptionLayout::oneLine;
    case CaptionStyle::segments: return std::nullopt;
    }
    return std::nullopt;
}

CaptionStyles::Validated CaptionStyles::layout(const std::optional<std::string>& style,
                                               const std::optional<std::string>& chars,
                                               const std::optional<std::string>& lines) {
    const std::string styleText = style.value_or("standard");
    const auto chosen = fromRawValue<CaptionStyle>(styleText);
    if (!chosen) return CaptionOptionError::unknownStyle(styleText);
    if (*chosen == CaptionStyle::segments) {
        // The mere presence of a limit is the conflict; its text is not parsed, so even a valid
        // number is refused.
        if (chars || lines) return CaptionOptionError::limitsWithSegments();
        return std::optional<CaptionLayout>();
    }
    // Dereferencing relies on the branch above, as segments is the style without a preset.
    CaptionLayout result = *layout(*chosen);
    if (chars) {
        const auto number = wholeNumber(*chars);
        if (!number || *number < 16 || *number > 120) return CaptionOptionError::outOfRange("--caption-chars", "16 to 120");
        // Replaces only the limit for other scripts; Korean, Japanese and Chinese text keeps the
        // per-script values of the preset.
        result.maxCharsPerLine = *number;
    }
    if (lines) {
        const auto number = wholeNumber(*lines);
        if (!number || *number < 1 || *number > 3) return CaptionOptionError::outOfRange("--caption-lines", "1 to 3");
        result.maxLines = *number;
    }
    return std::optional<CaptionLayout>(result);
}

} // namespace vellacord
