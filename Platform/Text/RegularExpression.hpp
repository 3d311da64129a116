#pragma once
// Regular expressions in ICU syntax (Unicode property classes, look-behind, inline option
// groups such as (?i:...)). Texts go in as UTF-8; match ranges come out as UTF-16 offsets.
// A compiled expression is immutable and may be used from several threads at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/Utf16Text.hpp"

namespace platform {

class RegularExpressionError : public std::runtime_error {
public:
    enum class Kind { invalidPattern, timeLimitExceeded, matchFailed };

    static RegularExpressionError invalidPattern(const std::string& pattern, const std::string& reason);
    /// A match ran past the expression's time limit.
    static RegularExpressionError timeLimitExceeded(const std::string& pattern);
    /// Matching stopped for another reason (the backtracking stack ran out).
    static RegularExpressionError matchFailed(const std::string& pattern, const std::string& reason);

    Kind kind() const { return kind_; }
    const std::string& pattern() const { return pattern_; }

private:
    RegularExpressionError(Kind kind, std::string pattern, const std::string& message);
    Kind kind_;
    std::string pattern_;
};

/// One match: ranges[0] is the whole match, ranges[n] capture group n (absent when the group
/// took no part in the match).
struct TextCheckingResult {
    std::vector<std::optional<Utf16Range>> ranges;

    Utf16Range range() const { return ranges.empty() || !ranges[0] ? Utf16Range{} : *ranges[0]; }
    std::size_t numberOfRanges() const { return ranges.size(); }
    /// The range of group `index`, or none when the group did not take part or does not exist.
    std::optional<Utf16Range> rangeAt(std::size_t index) const {
        return index < ranges.size() ? ranges[index] : std::nullopt;
    }
    bool operator==(const TextCheckingResult&) const = default;
};

struct RegularExpressionOptions {
    bool caseInsensitive = false;
    /// `.` also matches line separators.
    bool dotMatchesLineSeparators = false;
    /// `^` and `$` match at line starts and ends.
    bool anchorsMatchLines = false;
    /// How long one match may run, in ICU's time-limit steps (each a few milliseconds of
    /// matching); 0 sets no limit. A match that runs longer throws timeLimitExceeded, so a
    /// pattern read from a file cannot hang its caller.
    std::int32_t timeLimit = 0;
};

/// The time limit for patterns that come from files rather than from our own code.
inline constexpr std::int32_t defaultUntrustedPatternTimeLimit = 5000;

class RegularExpression {
public:
    using Options = RegularExpressionOptions;

    /// Compiles the pattern; throws RegularExpressionError when it is not valid.
    explicit RegularExpression(std::string_view pattern, Options options = {});
    /// Compiles the pattern, or none when it is not valid.
    static std::optional<RegularExpression> make(std::string_view pattern, Options options = {});

    const std::string& pattern() const { return pattern_; }
    const Options& options() const { return options_; }
    std::size_t numberOfCaptureGroups() const;

    /// Every non-overlapping match from left to right, within `range` when given (clamped to the
    /// text). An empty match moves the search on by one character. Throws RegularExpressionError
    /// when a match runs past the time limit or out of backtracking room.
    std::vector<TextCheckingResult> matches(const Utf16Text& text, std::optional<Utf16Range> range = {}) const;
    std::vector<TextCheckingResult> matches(std::string_view utf8) const;
    /// Every match within each of `ranges` in turn (ascending, not overlapping), with one matcher;
    /// look-around sees outside each range. The same as calling matches(text, range) per range.
    std::vector<TextCheckingResult> matches(const Utf16Text& text, const std::vector<Utf16Range>& ranges) const;
    std::optional<TextCheckingResult> firstMatch(const Utf16Text& text, std::optional<Utf16Range> range = {}) const;
    std::size_t numberOfMatches(const Utf16Text& text, std::optional<Utf16Range> range = {}) const;

    /// Searches one text from any position: each find starts afresh at the given UTF-16 offset,
    /// where look-behind still sees the text before it. Not for use by several threads at once.
    class Scanner {
    public:
        Scanner(const RegularExpression& expression, const Utf16Text& text);
        ~Scanner();
        Scanner(const Scanner&) = delete;
        Scanner& operator=(const Scanner&) = delete;
        /// The first match that starts at or after `from`, or none.
        std::optional<TextCheckingResult> find(std::size_t from);

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    /// The text with every match replaced by `replacementTemplate`, in which "$1" stands for
    /// group 1 (and "$0" for the whole match) and a backslash makes the next character literal.
    /// Throws RegularExpressionError for a template that names a group the pattern lacks.
    std::string stringByReplacingMatches(std::string_view text, std::string_view replacementTemplate) const;

    /// The text with every regular-expression metacharacter escaped, so that it matches itself.
    static std::string escapedPattern(std::string_view text);
    /// The text with "$" and the backslash escaped, so that as a replacement template it stands for itself.
    static std::string escapedTemplate(std::string_view text);

private:
    std::vector<TextCheckingResult> search(const Utf16Text& text, std::optional<Utf16Range> range, std::size_t limit) const;
    struct Compiled;
    std::string pattern_;
    Options options_;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace platform
