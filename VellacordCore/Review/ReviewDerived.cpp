/*
 * Fills the review window's derived state from one document in its constructor, spreading each
 * finding over the words it covers so that lookups go by word index.
 */
#include "VellacordCore/Review/ReviewDerived.hpp"

namespace vellacord {

ReviewDerived::ReviewDerived(const ReviewDocument& document) {
    turns = document.turns(6);
    findings = document.findings();
    misses = document.possibleMisses();
    for (const auto& finding : findings) {
        for (std::size_t index = finding.words.lowerBound; index < finding.words.upperBound; ++index) {
            wordKinds[index] = finding.kind;
            findingByWord[index] = finding;
        }
        findingStarts.try_emplace(finding.words.lowerBound, finding);
    }
    summary = document.reviewSummary();
    document.addRedactionCodes(previewKey);
    detection = document.detectionReport();
    // The findings member already holds these, without the dismissed ones.
    detection.findings.clear();
}

} // namespace vellacord
