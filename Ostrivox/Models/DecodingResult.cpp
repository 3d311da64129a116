#include "Ostrivox/Models/DecodingResult.hpp"

#include <algorithm>

namespace ostrivox {

AudioChunk::AudioChunk(std::int64_t seekOffsetIndex, std::vector<float> audioSamples)
    : seekOffsetIndex(seekOffsetIndex), count_(audioSamples.size()) {
    if (!audioSamples.empty()) buffer_ = std::make_shared<const std::vector<float>>(std::move(audioSamples));
}

AudioChunk::AudioChunk(std::int64_t seekOffsetIndex, std::shared_ptr<const std::vector<float>> buffer, std::size_t offset,
                       std::size_t count)
    : seekOffsetIndex(seekOffsetIndex), buffer_(std::move(buffer)) {
    const std::size_t size = buffer_ ? buffer_->size() : 0;
    offset_ = std::min(offset, size);
    count_ = std::min(count, size - offset_);
}

void AudioChunk::releaseSamples() {
    buffer_.reset();
    offset_ = 0;
    count_ = 0;
}

bool AudioChunk::operator==(const AudioChunk& other) const {
    const auto mine = audioSamples();
    const auto theirs = other.audioSamples();
    return seekOffsetIndex == other.seekOffsetIndex && std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end());
}

std::optional<DecodingFallback> DecodingFallback::evaluate(const DecodingOptions& options, bool isFirstTokenLogProbTooLow,
                                                           float noSpeechProb, float compressionRatio, float avgLogProb) {
    if (isFirstTokenLogProbTooLow) return DecodingFallback{true, "firstTokenLogProbThreshold"};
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
