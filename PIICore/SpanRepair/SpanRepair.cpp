/*
 * Turns raw model spans into whole names and values by repeating three steps until nothing
 * changes: promote weak spans that sit beside a strong one of the same label, merge neighbours of
 * the same label, and grow names over initials. Each step can create new neighbours for the
 * others, which is why they run in a loop with a pass limit. One gap test serves both promotion
 * and merging, so the two agree on what counts as adjacent. Text is cut again from the source at
 * the end, after the ranges have settled.
 */
#include "PIICore/SpanRepair/SpanRepair.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "PIICore/Internal/IcuPattern.hpp"
#include "PIICore/Utf16.hpp"

namespace pii {

namespace {

// Upper bound on the repair loop, so it ends even if the ranges were still changing.
constexpr int maxPasses = 32;
// Units examined on either side of a name. A match of one-unit characters is at most 4 for the
// token plus 3 for the separator, so 7 fits.
constexpr int initialWindow = 10;

// Works on single units; half of a surrogate pair is not counted as a letter.
bool isLetterUnit(char16_t unit) {
    if (U16_IS_SURROGATE(unit)) return false;
    switch (u_charType(unit)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

bool isNameLabel(PiiLabel label) { return label == PiiLabel::givenName || label == PiiLabel::surname; }

// `leading` must end where its window ends (\z) and `trailing` must begin where its window begins
// (^), so both matches touch the name. The groups are mirrored: the token is group 1 in `leading`
// and group 2 in `trailing`.
struct InitialPatterns {
    std::unique_ptr<icu::RegexPattern> leading;
    std::unique_ptr<icu::RegexPattern> trailing;

    InitialPatterns()
        : leading(compileIcuPattern(uR"re((\p{Lu}[\p{L}\p{M}’']{0,3})([\s'’.\-]{1,3})\z)re")),
          trailing(compileIcuPattern(uR"re(^([\s'’.\-]{1,3})(\p{Lu}[\p{L}\p{M}’']{0,3}))re")) {}
};

const InitialPatterns& initialPatterns() {
    static const InitialPatterns patterns;
    return patterns;
}

struct InitialMatch {
    int length = 0;         // the whole match
    int tokenLength = 0;    // the capitalised token
    bool separatorHasPeriod = false;
};

// The first match of `pattern` in text[from, to), with its token and separator groups.
std::optional<InitialMatch> findInitial(const icu::RegexPattern& pattern, std::u16string_view text, int from, int to,
                                        int tokenGroup, int separatorGroup) {
    if (from >= to) return std::nullopt;
    // With `false` as first argument ICU aliases the caller's buffer without needing a terminator.
    // Nothing is copied, so `text` must outlive the matcher, and the anchors refer to the window's
    // edges.
    const icu::UnicodeString window(false, text.data() + from, to - from);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(window, status));
    // An ICU error is treated like no match: the name just does not grow.
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    InitialMatch match;
    match.length = matcher->end(status) - matcher->start(status);
    match.tokenLength = matcher->end(tokenGroup, status) - matcher->start(tokenGroup, status);
    const int separatorStart = matcher->start(separatorGroup, status);
    const int separatorEnd = matcher->end(separatorGroup, status);
    for (int i = separatorStart; i < separatorEnd; ++i)
        match.separatorHasPeriod = match.separatorHasPeriod || window.charAt(i) == u'.';
    if (U_FAILURE(status)) return std::nullopt;
    return match;
}

struct Gap {
    int start = 0;
    int end = 0;
};

// The stretch of text between two spans, empty when they touch or overlap.
Gap gapBetween(const Span& a, const Span& b) {
    // Argument order does not matter. An empty gap is still placed at the left span's end, because
    // gapQualifies looks at the unit just before `gap.start`.
    if (b.start >= a.start) return a.end < b.start ? Gap{a.end, b.start} : Gap{a.end, a.end};
    return b.end < a.start ? Gap{b.end, a.start} : Gap{b.end, b.end};
}

std::u16string_view gapText(std::u16string_view text, const Gap& gap) {
    const int length = static_cast<int>(text.size());
    const int from = std::clamp(gap.start, 0, length);
    const int to = std::clamp(gap.end, 0, length);
    return from < to ? text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)) : std::u16string_view();
}

// A joiner gap qualifies; one holding a period only after an initial such as "J".
bool gapQualifies(std::u16string_view text, const Gap& gap) {
    const std::u16string_view between = gapText(text, gap);
    if (!isJoinerGap(between)) return false;
    if (between.find(u'.') == std::u16string_view::npos) return true;
    // The unit before the gap is the left span's last one. "J" and "Smith" in "J. Smith" join
    // because J stands alone; "Smith" and "Jones" in "Smith. Jones" do not, since "h" is no
    // capital.
    return isLoneCapital(text, gap.start - 1);
}

void sortByRange(std::vector<Span>& spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.end < b.end;
    });
}

std::vector<Span> mergeAdjacentSpans(std::u16string_view text, const std::vector<Span>& spans) {
    std::vector<Span> sorted = spans;
    sortByRange(sorted);
    std::vector<Span> out;
    for (Span& current : sorted) {
        if (!out.empty()) {
            Span& last = out.back();
            // Compares with the latest output span only, so a span of another label lying between
            // two equal labels keeps them apart.
            const Gap gap = last.end < current.start ? Gap{last.end, current.start} : Gap{last.end, last.end};
            if (last.label == current.label && gapQualifies(text, gap)) {
                // The maximum matters when `current` lies inside `last`, whose end must not move
                // back.
                last.end = std::max(last.end, current.end);
                last.score = std::max(last.score, current.score);
                last.text = substringUtf8(text, last.start, last.end);
                continue;
            }
        }
        out.push_back(std::move(current));
    }
    return out;
}

// Grows first and last names over an adjacent initial or short capitalised token. Returns whether
// any span moved.
bool extendNameInitials(std::u16string_view text, std::vector<Span>& spans) {
    const InitialPatterns& patterns = initialPatterns();
    const int length = static_cast<int>(text.size());
    bool moved = false;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (!isNameLabel(spans[i].label)) continue;
        const int s = spans[i].start;
        const int e = spans[i].end;
        int leftLimit = 0;
        int rightLimit = length;
        // Limits growth to the nearest span on each side. Spans grown earlier in this loop count
        // with their new range: in "Anna B Smith" the first name takes " B" and ends at 6, so the
        // surname, which would need to start at 5, cannot take it too.
        for (size_t j = 0; j < spans.size(); ++j) {
            if (j == i) continue;
            if (spans[j].end <= s) leftLimit = std::max(leftLimit, spans[j].end);
            if (spans[j].start >= e) rightLimit = std::min(rightLimit, spans[j].start);
        }
        int newStart = s;
        int newEnd = e;
        if (const auto left = findInitial(*patterns.leading, text, std::max(0, s - initialWindow), std::min(s, length), 1, 2)) {
            // A period is accepted only after a one-unit token. For "J. Smith" with the surname at
            // [3, 8), "J. " matches with length 3 and the start moves to 0; in "Mr. Smith" the
            // two-letter token stays outside.
            if ((!left->separatorHasPeriod || left->tokenLength == 1) && s - left->length >= leftLimit)
                newStart = s - left->length;
        }
        if (const auto right = findInitial(*patterns.trailing, text, std::max(e, 0), std::min(e + initialWindow, length), 2, 1)) {
            // To the right no period is accepted, as it may end the sentence: "Anna B" grows from
            // [0, 4) to [0, 6), "Anna. B" does not.
            if (!right->separatorHasPeriod && e + right->length <= rightLimit) newEnd = e + right->length;
        }
        if (newStart != s || newEnd != e) {
            spans[i].start = newStart;
            spans[i].end = newEnd;
            spans[i].text = substringUtf8(text, newStart, newEnd);
            moved = true;
        }
    }
    return moved;
}

// Compares position by position, so a mere reordering by the merge's sort also counts as a change
// and costs one more pass.
bool sameRanges(const std::vector<Span>& a, const std::vector<Span>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].end != b[i].end) return false;
    return true;
}

} // namespace

bool isJoinerGap(std::u16string_view gap) {
    const int32_t length = static_cast<int32_t>(gap.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 c;
        U16_NEXT(gap.data(), offset, length, c);
        if (c == u'\'' || c == u'\u2019' || c == u'.' || c == u'-') continue;
        // The Unicode property also covers line breaks and the no-break space, so pieces separated
        // by those still join.
        if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
    }
    return true;
}

bool isLoneCapital(std::u16string_view text, int position) {
    // gapQualifies passes -1 when the gap starts at 0, so an out-of-range position has to be a
    // plain false.
    if (position < 0 || position >= static_cast<int>(text.size())) return false;
    const char16_t unit = text[static_cast<size_t>(position)];
    if (U16_IS_SURROGATE(unit) || u_charType(unit) != U_UPPERCASE_LETTER) return false;
    return position == 0 || !isLetterUnit(text[static_cast<size_t>(position - 1)]);
}

// With `minScore` 0.5, a piece [0, 2) at 0.9 and one of the same label at [2, 4) with 0.3 touch,
// so the weak one is promoted and the result is [0, 4) at 0.9. Alone, the weak piece would be
// dropped.
std::vector<Span> repairSpans(std::u16string_view text, const std::vector<Span>& spans, double minScore) {
    std::vector<Span> strong;
    std::vector<Span> weak;
    for (const Span& span : spans) {
        // Tested before `minScore`, so a minimum of 0.1 still does not admit a score of 0.12.
        if (span.score < spanScoreFloor) continue;
        (span.score >= minScore ? strong : weak).push_back(span);
    }

    std::vector<Span> extended;
    for (int pass = 1;; ++pass) {
        bool promoted = false;
        // Walking backwards keeps the remaining indexes valid after an erase. A promoted span
        // joins `strong` at once and can pull in weak spans visited later in this pass; those
        // already visited get their chance in the next one.
        for (size_t w = weak.size(); w-- > 0;) {
            for (size_t k = 0; k < strong.size(); ++k) {
                if (strong[k].label != weak[w].label || !gapQualifies(text, gapBetween(strong[k], weak[w]))) continue;
                strong.push_back(weak[w]);
                weak.erase(weak.begin() + static_cast<std::ptrdiff_t>(w));
                promoted = true;
                break;
            }
        }
        std::vector<Span> merged = mergeAdjacentSpans(text, strong);
        const bool mergeChanged = !sameRanges(merged, strong);
        extended = std::move(merged);
        const bool moved = extendNameInitials(text, extended);
        // Any change can bring a weak span or a neighbour into reach, so the grown spans become
        // the strong set of another pass.
        if ((promoted || mergeChanged || moved) && pass < maxPasses) {
            strong = extended;
            continue;
        }
        break;
    }
    // Spans that were neither merged nor grown still carry the text they came with, so all are cut
    // again here.
    for (Span& span : extended) span.text = substringUtf8(text, span.start, span.end);
    sortByRange(extended);
    return extended;
}

} // namespace pii
