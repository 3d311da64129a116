/*
 * Manages the shared sample buffer behind audio chunks, and decides from a window's scores whether
 * it must be decoded again.
 */
#include "Ostrivox/Models/DecodingResult.hpp"

#include <algorithm>

namespace ostrivox {

AudioChunk::AudioChunk(std::int64_t seekOffsetIndex, std::vector<float> audioSamples) : seekOffsetIndex(seekOffsetIndex) {
    if (audioSamples.empty()) return;
    auto owned = std::make_shared<const std::vector<float>>(std::move(audioSamples));
    // The span must be taken before the pointer is moved away on the next line. Moving the pointer
    // leaves the vector where it is, so the span stays valid.
    samples_ = std::span<const float>(*owned);
    owner_ = std::move(owned);
}

AudioChunk::AudioChunk(std::int64_t seekOffsetIndex, std::shared_ptr<const void> owner, std::span<const float> samples)
    : seekOffsetIndex(seekOffsetIndex), owner_(std::move(owner)), samples_(samples) {}

void AudioChunk::releaseSamples() {
    owner_.reset();
    samples_ = {};
}

// The four-iterator std::equal also compares lengths. Samples compare as floats, so a chunk
// containing NaN is not equal even to itself.
bool AudioChunk::operator==(const AudioChunk& other) const {
    const auto mine = audioSamples();
    const auto theirs = other.audioSamples();
    return seekOffsetIndex == other.seekOffsetIndex && std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end());
}

std::optional<DecodingFallback> DecodingFallback::evaluate(const DecodingOptions& options, bool isFirstTokenLogProbTooLow,
                                                           float noSpeechProb, float compressionRatio, float avgLogProb) {
    if (isFirstTokenLogProbTooLow) return DecodingFallback{true, "firstTokenLogProbThreshold"};
    // Comes before the two quality tests so that silence is not retried: with the default
    // thresholds, a no-speech probability of 0.7 and an average log probability of -2 give
    // "silence". A value equal to its threshold does not fire.
    if (options.noSpeechThreshold && noSpeechProb > *options.noSpeechThreshold) return DecodingFallback{false, "silence"};
    if (options.compressionRatioThreshold && compressionRatio > *options.compressionRatioThreshold)
        return DecodingFallback{true, "compressionRatioThreshold"};
    if (options.logProbThreshold && avgLogProb < *options.logProbThreshold) return DecodingFallback{true, "logProbThreshold"};
    return std::nullopt;
}

const DecodingResult& DecodingResult::emptyResults() {
    static const DecodingResult empty{};
    return empty;
}

} // namespace ostrivox
