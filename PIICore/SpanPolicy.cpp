/*
 * Keeps offsets traceable while text is rewritten, and settles which of several competing spans
 * survive. Both rewrites, dropping format characters and replacing hits by sentinels, record for
 * each output unit the input range it stands for, and the two projection functions read those
 * tables to turn a found range back into input offsets. Merging sorts the spans and folds overlaps
 * from left to right; masking and the label policy both merge first and then work on disjoint
 * spans. The link check stands apart and looks only at the link's own characters.
 */
#include "PIICore/SpanPolicy.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "PIICore/Utf16.hpp"

namespace pii {

ScanText::ScanText(std::u16string_view input) {
    const int32_t length = static_cast<int32_t>(input.size());
    // Written in place, at most one entry per input unit, and cut to length at the end.
    text.resize(input.size());
    rawStart.resize(input.size());
    rawEnd.resize(input.size());
    size_t kept = 0;
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        // No ASCII character is a format character.
        if (const char16_t unit = input[static_cast<size_t>(offset)]; unit < 0x80) {
            text[kept] = unit;
            rawStart[kept] = start;
            rawEnd[kept++] = ++offset;
            continue;
        }
        // U16_NEXT moves `offset` past the whole scalar, so after it [start, offset) is one unit
        // or a surrogate pair.
        UChar32 c;
        U16_NEXT(input.data(), offset, length, c);
        if (u_charType(c) == U_FORMAT_CHAR) {
            isIdentity = false;
            continue;
        }
        // Both halves of a surrogate pair get the pair's full range, so projecting a range that
        // cuts through a pair still yields whole scalars.
        for (int32_t unit = start; unit < offset; ++unit) {
            text[kept] = input[static_cast<size_t>(unit)];
            rawStart[kept] = start;
            rawEnd[kept++] = offset;
        }
    }
    text.resize(kept);
    rawStart.resize(kept);
    rawEnd.resize(kept);
}

std::optional<TextRange> ScanText::projectToRaw(int start, int end) const {
    if (isIdentity) {
        if (start < end) return TextRange{start, end};
        return std::nullopt;
    }
    if (start < 0 || start >= end || end > static_cast<int>(rawStart.size())) return std::nullopt;
    // Using the end of the last included unit covers removed characters inside the range but not
    // those after it. With input "12", U+00AD, "3", the text is "123" and [0, 3) projects to [0,
    // 4), while [0, 2) stays [0, 2).
    return TextRange{rawStart[static_cast<size_t>(start)], rawEnd[static_cast<size_t>(end - 1)]};
}

std::string sentinel(PiiLabel label) { return "[" + std::string(rawValue(label)) + "]"; }

PremaskResult premask(std::u16string_view text, const std::vector<Span>& spans) {
    PremaskResult result;
    result.masked.reserve(text.size());
    result.rawStart.reserve(text.size());
    result.rawEnd.reserve(text.size());
    const int length = static_cast<int>(text.size());
    auto copy = [&](int from, int to) {
        for (int i = std::max(from, 0); i < std::min(to, length); ++i) {
            result.masked.push_back(text[static_cast<size_t>(i)]);
            result.rawStart.push_back(i);
            result.rawEnd.push_back(i + 1);
        }
    };
    int cursor = 0;
    for (const Span& span : mergeSpans(spans)) {
        // Merged spans do not overlap, so this can only be a negative start.
        if (span.start < cursor) continue;
        copy(cursor, span.start);
        // In "id 123-45-6789" with an SSN hit at [3, 14), the masked text is "id [SSN]" and all
        // five sentinel units map to [3, 14).
        for (char unit : sentinel(span.label)) {
            result.masked.push_back(static_cast<char16_t>(unit));
            result.rawStart.push_back(span.start);
            result.rawEnd.push_back(span.end);
        }
        cursor = span.end;
    }
    copy(cursor, length);
    return result;
}

// Takes the raw start of the first unit and the raw end of the last. In "id [SSN]" standing for
// "id 123-45-6789", a masked span [0, 4) ends on the bracket and becomes [0, 14).
std::optional<Span> projectMaskedSpan(const Span& span, std::u16string_view raw, const PremaskResult& map) {
    if (span.start < 0 || span.start >= span.end || span.end > static_cast<int>(map.rawStart.size())) return std::nullopt;
    const int start = map.rawStart[static_cast<size_t>(span.start)];
    const int end = map.rawEnd[static_cast<size_t>(span.end - 1)];
    // The sentinel of an empty hit carries an empty range, which ends up here.
    if (start >= end) return std::nullopt;
    Span projected = span;
    projected.start = start;
    projected.end = end;
    projected.text = substringUtf8(raw, start, end);
    return projected;
}

std::vector<Span> mergeSpans(std::vector<Span> spans) {
    // At equal starts the wider span comes first, so a shorter one with the same start is always
    // met as `current`.
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.end > b.end;
    });
    std::vector<Span> out;
    out.reserve(spans.size());
    for (Span& current : spans) {
        if (out.empty() || current.start >= out.back().end) {
            out.push_back(std::move(current));
            continue;
        }
        Span& last = out.back();
        const int lastLength = last.end - last.start;
        const int currentLength = current.end - current.start;
        const bool tie = current.score == last.score && currentLength == lastLength;
        // Score decides, then length, then source. On a full tie a rule hit beats a model span
        // from either side, and of two model spans the later one wins.
        bool lastWins;
        if (last.score != current.score)
            lastWins = last.score > current.score;
        else if (lastLength != currentLength)
            lastWins = lastLength > currentLength;
        else
            lastWins = last.source == SpanSource::heuristic;

        // With last [0, 10) at 0.9, a current [5, 15) at 1.0 wins and takes [0, 15). A current [5,
        // 8) at 1.0 does not stick out, so the result shrinks to [5, 8).
        const bool sticksOutRight = current.start > last.start && current.end > last.end;
        const Span& winner = lastWins ? last : current;
        Span merged = winner;
        if (sticksOutRight) {
            merged.start = last.start;
            merged.end = current.end;
        }
        if (tie) merged.source = combine(last.source, current.source);
        // `winner` may refer to `last` itself, which is why the result is built in a copy before
        // being stored.
        last = std::move(merged);
    }
    return out;
}

std::vector<Span> applyPolicy(std::vector<Span> spans, const std::set<PiiLabel>& keep) {
    // Merging comes before the filter, so a kept label that wins an overlap removes the span it
    // beat as well. Filtering first would let the loser through.
    std::vector<Span> merged = mergeSpans(std::move(spans));
    std::erase_if(merged, [&](const Span& span) { return keep.count(span.label) > 0; });
    return merged;
}

namespace {

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Underscores and hyphens are allowed but count as neither digit nor letter; any other character,
// such as a period or a percent sign, rules the piece out. Twenty letters without a digit are
// therefore not a token.
bool isTokenLike(std::string_view piece) {
    if (piece.size() < 20) return false;
    bool digit = false;
    bool letter = false;
    for (char c : piece) {
        if (!isAsciiAlnum(c) && c != '_' && c != '-') return false;
        digit = digit || (c >= '0' && c <= '9');
        letter = letter || (isAsciiAlnum(c) && !(c >= '0' && c <= '9'));
    }
    return digit && letter;
}

} // namespace

bool isLowRiskURL(std::string_view link) {
    std::string_view rest = link;
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest = rest.substr(scheme + 3);
    // A link without a path, query or fragment has no delimiter; the minimum turns npos into the
    // full length, leaving an empty path.
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    if (authority.find('@') != std::string_view::npos) return false;
    if (rest.find('?') != std::string_view::npos) return false;
    std::string_view path = rest.substr(authorityEnd);
    // Cuts at "/" and "#", so a fragment is judged like a path piece. "/a/b" gives an empty piece,
    // then "a", then "b".
    while (!path.empty()) {
        const size_t cut = std::min(path.find_first_of("/#"), path.size());
        if (isTokenLike(path.substr(0, cut))) return false;
        path = cut < path.size() ? path.substr(cut + 1) : std::string_view();
    }
    return true;
}

} // namespace pii
