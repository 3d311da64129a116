#pragma once
// From detector hits to findings: hits (candidates) over the detection text become findings over
// whole words, which are merged within each rank, refined and resolved so that no word belongs
// to two findings.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace platform {
class Utf16Text;
}

namespace vellacord {

/// The words' texts joined with single spaces, and where each word starts in it (UTF-16).
struct DetectionText {
    std::string text;
    std::vector<std::size_t> wordStarts;

    explicit DetectionText(std::span<const Segment> words);

    /// The UTF-16 end of word `index` (its start plus its length).
    std::size_t wordEnd(std::size_t index) const { return ends_[index]; }
    /// The word whose start is the last at or before the UTF-16 offset (0 when none is).
    std::size_t wordAt(std::size_t offset) const;

private:
    std::vector<std::size_t> ends_;
};

/// One hit of a detector: a UTF-16 range of the detection text, its kind and the rank of its
/// source (2 marked phrase, 1 identifier model or rule, 0 data detector or name tagger).
struct DetectionCandidate {
    std::size_t start = 0;
    std::size_t length = 0;
    IdentifierKind kind = IdentifierKind::person;
    int rank = 0;
};

/// A name hit of the identifier model without the fillers and greetings at its front ("Mr
/// Smith" gives Smith); none when nothing but such words is left.
std::optional<DetectionCandidate> cleanedNameCandidate(const platform::Utf16Text& text, DetectionCandidate candidate);

/// The texts of words [lower, upper) joined with single spaces, trimmed of white space and
/// punctuation.
std::string findingText(const std::vector<Segment>& words, std::size_t lower, std::size_t upper);

/// The findings the candidates (in source order) give, in order of their first word.
std::vector<Finding> resolveCandidates(const std::vector<Segment>& words, const DetectionText& text,
                                       const std::vector<DetectionCandidate>& candidates,
                                       const std::set<IdentifierKind>& kinds, const TextSet& keep);

} // namespace vellacord
