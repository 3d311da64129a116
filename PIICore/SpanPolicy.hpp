#pragma once
// Span handling shared by the detectors: setting invisible format characters aside, masking rule
// hits with label sentinels before the model reads the text, merging overlapping hits, and the
// policy that drops kept labels and harmless links.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "PIICore/Span.hpp"

namespace pii {

/// A half-open range of UTF-16 offsets.
struct TextRange {
    int start = 0;
    int end = 0;
    bool operator==(const TextRange&) const = default;
};

/// The input without format characters (general category Cf, such as U+200B or U+00AD), and for
/// every UTF-16 unit of it the input range of the scalar it came from.
struct ScanText {
    std::u16string text;
    bool isIdentity = true; // nothing was removed: `text` is the input
    std::vector<int> rawStart;
    std::vector<int> rawEnd;

    explicit ScanText(std::u16string_view input);

    /// The input range of [start, end) in `text`, or none when it is empty or out of bounds.
    std::optional<TextRange> projectToRaw(int start, int end) const;
};

struct PremaskResult {
    std::u16string masked;
    /// One entry per unit of `masked`: its own offset range for a copied unit, the replaced hit's
    /// range for a unit of a sentinel.
    std::vector<int> rawStart;
    std::vector<int> rawEnd;
};

/// "[" + the label's raw value + "]", e.g. "[SSN]".
std::string sentinel(PiiLabel label);

/// Replaces each (merged) span of `text` by its label's sentinel.
PremaskResult premask(std::u16string_view text, const std::vector<Span>& spans);

/// A span found in the masked text mapped back onto the unmasked text `raw`; a span that touches
/// a sentinel grows to the whole hit it replaced. None when it maps to nothing.
std::optional<Span> projectMaskedSpan(const Span& span, std::u16string_view raw, const PremaskResult& map);

/// Sorted by start with no overlaps: of two overlapping spans the higher score wins, then the
/// longer, then a rule hit; a winner that sticks out to the right keeps the union's range.
std::vector<Span> mergeSpans(std::vector<Span> spans);

/// mergeSpans, then without the spans whose label is in `keep`.
std::vector<Span> applyPolicy(std::vector<Span> spans, const std::set<PiiLabel>& keep);

/// True for a link that carries nothing identifying: no user info, no query, and no path piece
/// that looks like a token (20 or more letters and digits mixed).
bool isLowRiskURL(std::string_view link);

} // namespace pii
