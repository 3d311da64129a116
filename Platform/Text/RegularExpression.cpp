/*
 * Wraps ICU's regular expressions behind UTF-8 patterns and UTF-16 ranges. The constructor
 * compiles a pattern once into an object that copies of the expression and scanners share. Each
 * search then makes its own matcher over the caller's text, so no match state is kept in the
 * expression. The match methods run through search and searchRegion, which turn ICU's groups into
 * ranges with resultOf. ICU status codes that mean a failed match become exceptions, while a
 * matcher that cannot be made counts as no match.
 */
#include "Platform/Text/RegularExpression.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace platform {

RegularExpressionError::RegularExpressionError(Kind kind, std::string pattern, const std::string& message)
    : std::runtime_error(message), kind_(kind), pattern_(std::move(pattern)) {}

// The reason lands in the middle of a sentence, so it should come without a closing full stop.
RegularExpressionError RegularExpressionError::invalidPattern(const std::string& pattern, const std::string& reason) {
    return RegularExpressionError(Kind::invalidPattern, pattern,
                                  "The regular expression \"" + pattern + "\" is not valid: " + reason + ".");
}

RegularExpressionError RegularExpressionError::timeLimitExceeded(const std::string& pattern) {
    return RegularExpressionError(Kind::timeLimitExceeded, pattern,
                                  "The regular expression \"" + pattern + "\" ran past its time limit.");
}

RegularExpressionError RegularExpressionError::matchFailed(const std::string& pattern, const std::string& reason) {
    return RegularExpressionError(Kind::matchFailed, pattern,
                                  "The regular expression \"" + pattern + "\" could not be matched: " + reason + ".");
}

struct RegularExpression::Compiled {
    // Matchers refer to this object rather than copy it, so it has to outlive each matcher made
    // from it.
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// Returns null and fills `problem` when ICU rejects the pattern; on success `problem` is left
// untouched.
std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern, const RegularExpression::Options& options,
                                           std::string& problem) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
    const Utf16Text text(pattern);
    // The false says that the buffer need not end in a null. The string only aliases the buffer of
    // `text`, which therefore has to stay alive until compiling is done.
    const icu::UnicodeString source(false, text.utf16().data(), static_cast<int32_t>(text.length()));
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        problem = std::string(u_errorName(status));
        if (parseError.offset >= 0) {
            problem += " at offset " + std::to_string(parseError.offset);
        }
        return nullptr;
    }
    return compiled;
}

// Turns a failed match into its error; a plain "no more matches" is not a failure.
void throwIfMatchFailed(UErrorCode status, const std::string& pattern) {
    if (U_SUCCESS(status)) return;
    // A time-out is told apart first, so that callers can see by its kind that the pattern was too
    // slow rather than broken off for another reason.
    if (status == U_REGEX_TIME_OUT) throw RegularExpressionError::timeLimitExceeded(pattern);
    throw RegularExpressionError::matchFailed(pattern, u_errorName(status));
}

// The matcher keeps references to both `pattern` and `subject`, so both must outlive it; a
// temporary subject would leave it dangling. Returns null when ICU cannot make one.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& subject,
                                               std::int32_t timeLimit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return nullptr;
    if (timeLimit > 0) matcher->setTimeLimit(timeLimit, status);
    return matcher;
}

// Reads the matcher's current match, so it may be called only right after a successful find. For
// "(a)|(b)" on "b" there are two groups and the result is {0,1}, none, {0,1}.
TextCheckingResult resultOf(icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t groups = matcher.groupCount();
    TextCheckingResult result;
    // groupCount leaves out the whole match, which takes the extra place at index 0.
    result.ranges.reserve(static_cast<std::size_t>(groups) + 1);
    for (int32_t group = 0; group <= groups; ++group) {
        const int32_t groupStart = matcher.start(group, status);
        const int32_t groupEnd = matcher.end(group, status);
        // ICU gives -1 as the start of a group that took no part in the match.
        if (U_FAILURE(status) || groupStart < 0) {
            // ICU calls do nothing once the status holds an error, so without this reset one
            // failed group would blank out those after it.
            status = U_ZERO_ERROR;
            result.ranges.emplace_back(std::nullopt);
        } else {
            result.ranges.emplace_back(
                Utf16Range{static_cast<std::size_t>(groupStart), static_cast<std::size_t>(groupEnd - groupStart)});
        }
    }
    return result;
}

} // namespace

RegularExpression::RegularExpression(std::string_view pattern, Options options)
    : pattern_(pattern), options_(options) {
    std::string problem;
    auto compiled = compile(pattern, options, problem);
    if (!compiled) {
        throw RegularExpressionError::invalidPattern(pattern_, problem);
    }
    // Filled while still mutable, then stored as a pointer to const.
    auto holder = std::make_shared<Compiled>();
    holder->pattern = std::move(compiled);
    compiled_ = std::move(holder);
}

// Only pattern errors become an empty result; other exceptions, such as running out of memory,
// still reach the caller.
std::optional<RegularExpression> RegularExpression::make(std::string_view pattern, Options options) {
    try {
        return RegularExpression(pattern, options);
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
}

// The count is read from a matcher without any text: "(a)(b)" gives 2. It is 0 when the matcher
// cannot be made.
std::size_t RegularExpression::numberOfCaptureGroups() const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(status));
    return U_SUCCESS(status) && matcher ? static_cast<std::size_t>(matcher->groupCount()) : 0;
}

namespace {

// Adds the matches within `range` (clamped to the text) to `results`, up to `limit` in all.
// Look-around may see outside the searched range, as with a transparent region.
void searchRegion(icu::RegexMatcher& matcher, std::size_t length, Utf16Range range, std::size_t limit,
                  const std::string& pattern, std::vector<TextCheckingResult>& results) {
    // With a text of 10 units, a range at 8 of length 5 becomes 8 to 10, and one at 12 becomes the
    // empty region 10 to 10.
    const std::size_t start = std::min(range.location, length);
    const std::size_t end = std::max(start, std::min(range.location + range.length, length));
    UErrorCode status = U_ZERO_ERROR;
    // Setting a region also resets the matcher, which is what lets one matcher serve several
    // ranges in turn.
    matcher.region(static_cast<int64_t>(start), static_cast<int64_t>(end), status);
    matcher.useTransparentBounds(true);
    // Keeps "^" and "$" tied to the text instead of the region: "^b" finds nothing in "ab" when
    // the range starts at 1.
    matcher.useAnchoringBounds(false);
    // The limit is tested before find, so a limit of 1 never pays for a second search. A time-out
    // makes find return false with the status set, which ends the loop and is thrown below.
    while (results.size() < limit && U_SUCCESS(status) && matcher.find(status)) {
        if (U_FAILURE(status)) break;
        results.push_back(resultOf(matcher));
    }
    throwIfMatchFailed(status, pattern);
}

} // namespace

std::vector<TextCheckingResult> RegularExpression::search(const Utf16Text& text, std::optional<Utf16Range> range,
                                                          std::size_t limit) const {
    std::vector<TextCheckingResult> results;
    const std::size_t length = text.length();
    // An alias of the caller's buffer, not a copy; it is needed only until this call returns.
    const icu::UnicodeString subject(false, text.utf16().data(), static_cast<int32_t>(length));
    const auto matcher = makeMatcher(*compiled_->pattern, subject, options_.timeLimit);
    if (!matcher) return results;
    searchRegion(*matcher, length, range.value_or(Utf16Range{0, length}), limit, pattern_, results);
    return results;
}

std::vector<TextCheckingResult> RegularExpression::matches(const Utf16Text& text,
                                                           const std::vector<Utf16Range>& ranges) const {
    std::vector<TextCheckingResult> results;
    if (ranges.empty()) return results;
    const std::size_t length = text.length();
    const icu::UnicodeString subject(false, text.utf16().data(), static_cast<int32_t>(length));
    const auto matcher = makeMatcher(*compiled_->pattern, subject, options_.timeLimit);
    if (!matcher) return results;
    // The limit counts all results together, so SIZE_MAX leaves every range unlimited.
    for (const auto& range : ranges) searchRegion(*matcher, length, range, SIZE_MAX, pattern_, results);
    return results;
}

// Members are destroyed in reverse order, so the matcher goes before the subject and the compiled
// pattern it refers to. Keep it declared after them.
struct RegularExpression::Scanner::State {
    std::shared_ptr<const Compiled> compiled;
    std::string pattern;
    icu::UnicodeString subject;
    std::unique_ptr<icu::RegexMatcher> matcher;
    std::size_t length = 0;
};

// Shares the compiled pattern, so the expression may be destroyed first. The text may not: the
// subject still aliases its buffer.
RegularExpression::Scanner::Scanner(const RegularExpression& expression, const Utf16Text& text)
    : state_(std::make_unique<State>()) {
    state_->compiled = expression.compiled_;
    state_->pattern = expression.pattern_;
    state_->subject = icu::UnicodeString(false, text.utf16().data(), static_cast<int32_t>(text.length()));
    state_->length = text.length();
    // Comes last because the matcher refers to the subject at its final place in the state.
    state_->matcher = makeMatcher(*state_->compiled->pattern, state_->subject, expression.options_.timeLimit);
}

RegularExpression::Scanner::~Scanner() = default;

std::optional<TextCheckingResult> RegularExpression::Scanner::find(std::size_t from) {
    // An offset past the end would be an ICU error and so an exception. One equal to the length is
    // allowed, since an empty match such as "$" can still be found there.
    if (!state_->matcher || from > state_->length) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = state_->matcher->find(static_cast<int64_t>(from), status);
    // Checked before `found`, because a failed search also returns false.
    throwIfMatchFailed(status, state_->pattern);
    if (!found) return std::nullopt;
    return resultOf(*state_->matcher);
}

std::string RegularExpression::stringByReplacingMatches(std::string_view text, std::string_view replacementTemplate) const {
    const Utf16Text subjectText(text);
    const icu::UnicodeString subject(false, subjectText.utf16().data(), static_cast<int32_t>(subjectText.length()));
    const auto matcher = makeMatcher(*compiled_->pattern, subject, options_.timeLimit);
    if (!matcher) return std::string(text);
    const Utf16Text templateText(replacementTemplate);
    const icu::UnicodeString replacement(false, templateText.utf16().data(), static_cast<int32_t>(templateText.length()));
    // find(status) rather than replaceAll, which would swallow a time-out and hand back the
    // text unchanged.
    icu::UnicodeString replaced;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) {
        // Appends the text since the previous match, then the filled-in template. Replacing "\d"
        // by "<$0>" in "a1b2c" adds "a<1>", then "b<2>"; appendTail adds the "c".
        matcher->appendReplacement(replaced, replacement, status);
        if (status == U_INDEX_OUTOFBOUNDS_ERROR || status == U_REGEX_INVALID_CAPTURE_GROUP_NAME)
            throw RegularExpressionError::matchFailed(pattern_, "the template names a group the pattern does not have");
        if (U_FAILURE(status)) break;
    }
    throwIfMatchFailed(status, pattern_);
    matcher->appendTail(replaced);
    std::string result;
    replaced.toUTF8String(result);
    return result;
}

std::vector<TextCheckingResult> RegularExpression::matches(const Utf16Text& text, std::optional<Utf16Range> range) const {
    return search(text, range, SIZE_MAX);
}

// The temporary text may go once the call ends, as results hold only offsets. These count UTF-16
// units, not bytes of `utf8`.
std::vector<TextCheckingResult> RegularExpression::matches(std::string_view utf8) const {
    return matches(Utf16Text(utf8));
}

std::optional<TextCheckingResult> RegularExpression::firstMatch(const Utf16Text& text, std::optional<Utf16Range> range) const {
    auto all = search(text, range, 1);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
}

// Builds every match in order to count them, so it costs as much as matches.
std::size_t RegularExpression::numberOfMatches(const Utf16Text& text, std::optional<Utf16Range> range) const {
    return matches(text, range).size();
}

std::string RegularExpression::escapedPattern(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters, which a backslash would split.
        // Letters and digits must stay bare because a backslash gives many of them a meaning, as
        // in "\d". So "a.b" becomes "a\.b".
        const bool plain = byte >= 0x80 || byte < 0x20 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '_' || c == ' ';
        if (!plain) {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

std::string RegularExpression::escapedTemplate(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char c : text) {
        // "$1" becomes "\$1". Comparing bytes is enough, as neither character occurs inside a
        // multi-byte UTF-8 sequence.
        if (c == '$' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

} // namespace platform
