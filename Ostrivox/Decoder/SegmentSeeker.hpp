#pragma once
// Turning a decoded window into timed segments and the next seek position, and attaching word
// timings from the decoder's cross-attention weights: a dynamic-time-warping path over the
// token-by-frame weights, words from the tokenizer, long words bounded, punctuation attached,
// and word and segment boundaries adjusted against each other.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Ostrivox/Models/DecodingOptions.hpp"
#include "Ostrivox/Models/DecodingResult.hpp"
#include "Ostrivox/Models/TranscriptionResult.hpp"
#include "Ostrivox/Models/WhisperTokenizer.hpp"

namespace ostrivox {

class SegmentSeeking {
public:
    virtual ~SegmentSeeking() = default;
    /// The next seek (samples) and the window's segments; no segments when the window is silence.
    /// Never fails.
    virtual std::pair<std::int64_t, std::optional<std::vector<TranscriptionSegment>>> findSeekPointAndSegments(
        const DecodingResult& decodingResult, const DecodingOptions& options, std::int64_t allSegmentsCount,
        std::int64_t currentSeek, std::int64_t segmentSize, std::int64_t sampleRate, std::int64_t timeToken,
        std::int64_t specialToken, const WhisperTokenizer& tokenizer) = 0;
    /// The segments with their words (absolute seconds, two decimals). Throws WhisperError
    /// (segmentingFailed) when the weights have no dimensions or fewer rows than the tokens.
    virtual std::optional<std::vector<TranscriptionSegment>> addWordTimestamps(
        const std::vector<TranscriptionSegment>& segments, const platform::MLMultiArray& alignmentWeights,
        const WhisperTokenizer& tokenizer, std::int64_t seek, std::int64_t segmentSize, const std::string& prependPunctuations,
        const std::string& appendPunctuations, float lastSpeechTimestamp, const DecodingOptions& options,
        const TranscriptionTimings& timings) = 0;
};

/// The monotonic token-to-frame path: token indices and frame indices, equally long.
struct WarpPath {
    std::vector<std::int64_t> tokenIndices;
    std::vector<std::int64_t> frameIndices;
    bool operator==(const WarpPath&) const = default;
};

class SegmentSeeker : public SegmentSeeking {
public:
    std::pair<std::int64_t, std::optional<std::vector<TranscriptionSegment>>> findSeekPointAndSegments(
        const DecodingResult& decodingResult, const DecodingOptions& options, std::int64_t allSegmentsCount,
        std::int64_t currentSeek, std::int64_t segmentSize, std::int64_t sampleRate, std::int64_t timeToken,
        std::int64_t specialToken, const WhisperTokenizer& tokenizer) override;

    std::optional<std::vector<TranscriptionSegment>> addWordTimestamps(
        const std::vector<TranscriptionSegment>& segments, const platform::MLMultiArray& alignmentWeights,
        const WhisperTokenizer& tokenizer, std::int64_t seek, std::int64_t segmentSize, const std::string& prependPunctuations,
        const std::string& appendPunctuations, float lastSpeechTimestamp, const DecodingOptions& options,
        const TranscriptionTimings& timings) override;

    /// The median positive word duration (at most 0.7 s) and twice that.
    static std::pair<float, float> calculateWordDurationConstraints(const std::vector<WordTiming>& alignment);
    /// Words longer than maxDuration next to a sentence end are cut to maxDuration.
    static std::vector<WordTiming> truncateLongWordsAtSentenceBoundaries(std::vector<WordTiming> alignment, float maxDuration);
    static std::vector<TranscriptionSegment> updateSegmentsWithWordTimings(const std::vector<TranscriptionSegment>& segments,
                                                                          const std::vector<WordTiming>& mergedAlignment,
                                                                          std::int64_t seek, float lastSpeechTimestamp,
                                                                          float constrainedMedianDuration, float maxDuration,
                                                                          const WhisperTokenizer& tokenizer);

    /// Dynamic time warping over a two-dimensional [N, M] array (read as floats). Throws
    /// WhisperError (segmentingFailed, "Invalid alignment matrix shape") for any other rank.
    static WarpPath warpPath(const platform::MLMultiArray& alignmentMatrix);
    /// Raw word timings relative to the window start; empty for fewer than two words. The three
    /// lists must be equally long.
    static std::vector<WordTiming> wordAlignment(const std::vector<std::int64_t>& tokenIds,
                                                 const platform::MLMultiArray& alignmentWeights,
                                                 const std::vector<float>& tokenLogProbs, const WhisperTokenizer& tokenizer);
    /// Opening punctuation joined to the next word, closing punctuation to the previous one.
    static std::vector<WordTiming> attachPunctuation(const std::vector<WordTiming>& alignment, const std::string& prepended,
                                                     const std::string& appended);
};

} // namespace ostrivox
