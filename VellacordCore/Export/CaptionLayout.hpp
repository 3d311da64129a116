#pragma once
// How subtitle exports cut a transcript into cues: line width, lines per cue, cue durations and
// the silence that forces a new cue; the two presets, the caption styles the user picks from,
// and the checking of caption options given as text.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Text/RawValue.hpp"

namespace vellacord {

struct Transcript;

struct CaptionLayout {
    /// Raises each value to its floor: 8 characters, 1 line, 1 s of duration (NaN too), 0 s for
    /// the shortest duration and the gap (negative and NaN values too), 4 characters per line
    /// of each wide script. There are no upper bounds.
    CaptionLayout(std::int64_t maxCharsPerLine, std::int64_t maxLines, double maxDuration, double minDuration,
                  double maxGap, std::int64_t japaneseCharsPerLine, std::int64_t chineseCharsPerLine,
                  std::int64_t koreanCharsPerLine);

    /// Line budget in display-width units for text that is not Chinese, Japanese or Korean.
    std::int64_t maxCharsPerLine;
    std::int64_t maxLines;
    /// Seconds from the start of a cue's first word to the end of the word being added.
    double maxDuration;
    /// Seconds a cue stays on screen at least.
    double minDuration;
    /// The longest silence between two words that may stay in one cue, in seconds.
    double maxGap;
    std::int64_t japaneseCharsPerLine;
    std::int64_t chineseCharsPerLine;
    std::int64_t koreanCharsPerLine;

    /// 42 wide, 2 lines, 7 s.
    static const CaptionLayout standard;
    /// 32 wide, 1 line, 4 s.
    static const CaptionLayout oneLine;

    /// The per-line limit for this transcript, in characters of its script: the per-script value
    /// for Korean, Japanese or Chinese text, else maxCharsPerLine (also without a transcript).
    std::int64_t charsPerLine(const Transcript* transcript) const;

    bool operator==(const CaptionLayout& other) const = default;

private:
    struct Unclamped {};
    // The presets' values as written; constexpr, so the presets exist before any other code runs.
    constexpr CaptionLayout(Unclamped, std::int64_t maxCharsPerLine, std::int64_t maxLines, double maxDuration,
                            double minDuration, double maxGap, std::int64_t japanese, std::int64_t chinese,
                            std::int64_t korean)
        : maxCharsPerLine(maxCharsPerLine), maxLines(maxLines), maxDuration(maxDuration), minDuration(minDuration),
          maxGap(maxGap), japaneseCharsPerLine(japanese), chineseCharsPerLine(chinese), koreanCharsPerLine(korean) {}
};

/// The room of one caption line for a list of words.
struct LineBudget {
    /// In display-width units.
    std::int64_t width = 0;
    /// Chinese and Japanese words are joined without spaces.
    bool withoutSpaces = false;
    /// Korean, Japanese or Chinese.
    bool wide = false;

    bool operator==(const LineBudget& other) const = default;
};

/// Korean first (twice its characters per line, spaces kept), then any text that does not look
/// Chinese or Japanese (maxCharsPerLine), then Japanese (the locale or any kana) or Chinese
/// (twice their characters per line, without spaces).
LineBudget lineBudget(std::span<const std::string> words, const CaptionLayout& layout, bool japaneseLocale);
/// The same from the words' scripts, worked out once.
LineBudget lineBudget(std::span<const WordScript> words, const CaptionLayout& layout, bool japaneseLocale);

/// The problem with caption options given as text; what() is the message shown to the user.
class CaptionOptionError : public std::runtime_error {
public:
    enum class Kind { unknownStyle, outOfRange, limitsWithSegments };

    static CaptionOptionError unknownStyle(std::string style);
    static CaptionOptionError outOfRange(std::string option, std::string range);
    static CaptionOptionError limitsWithSegments();

    Kind kind() const { return kind_; }
    /// unknownStyle: the style text as received; outOfRange: the option name.
    const std::string& first() const { return first_; }
    /// outOfRange: the allowed range in words.
    const std::string& second() const { return second_; }
    std::string description() const { return what(); }

    bool operator==(const CaptionOptionError& other) const {
        return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_;
    }

private:
    CaptionOptionError(Kind kind, std::string first, std::string second, const std::string& message)
        : std::runtime_error(message), kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

    Kind kind_;
    std::string first_;
    std::string second_;
};

/// The caption styles offered to the user.
enum class CaptionStyle { standard, oneLine, segments };

/// "standard", "one-line" or "segments"; fromRawValue matches them exactly.
std::string_view rawValue(CaptionStyle style);
std::optional<CaptionStyle> caseForRawValue(std::type_identity<CaptionStyle>, std::string_view raw);

struct CaptionStyles {
    CaptionStyles() = delete;

    static constexpr CaptionStyle allCases[] = {CaptionStyle::standard, CaptionStyle::oneLine, CaptionStyle::segments};

    /// The style's preset; none for segments, whose subtitles have one cue per segment.
    static std::optional<CaptionLayout> layout(CaptionStyle style);

    /// A layout (none for "segments"), or the first problem with the options.
    using Validated = std::variant<std::optional<CaptionLayout>, CaptionOptionError>;

    /// Checks the values of "--captions" (default "standard"), "--caption-chars" (16 to 120) and
    /// "--caption-lines" (1 to 3) and builds the layout they ask for. Never throws.
    static Validated layout(const std::optional<std::string>& style, const std::optional<std::string>& chars,
                            const std::optional<std::string>& lines);
};

} // namespace vellacord
