#pragma once
// Everything the review window shows that follows from one document, computed in one pass on
// the caller's copy (usually on a background task).

#include <cstddef>
#include <map>
#include <vector>

#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Redaction/Redactor.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {

struct ReviewDerived {
    /// The turns with a maximum pause of 6 seconds.
    std::vector<ReviewTurn> turns;
    /// The current findings (not dismissed), in detection order.
    std::vector<Finding> findings;
    std::vector<ReviewDocument::PossibleMiss> misses;
    /// The kind of the finding that covers each word.
    std::map<std::size_t, IdentifierKind> wordKinds;
    /// The finding that starts at each word (the first one when two do).
    std::map<std::size_t, Finding> findingStarts;
    /// The finding that covers each word (the later one when two do).
    std::map<std::size_t, Finding> findingByWord;
    /// The codes a redacted copy made now would use.
    RedactionKey previewKey;
    ReviewDocument::ReviewSummary summary;
    /// Which detectors ran, and what to tell the user when one could not.
    DetectionReport detection;

    /// The empty state.
    ReviewDerived() = default;
    explicit ReviewDerived(const ReviewDocument& document);

    bool operator==(const ReviewDerived& other) const = default;
};

} // namespace vellacord
