#pragma once
// A slice of audio with its place in the recording, the verdict on whether a decoded window must
// be decoded again, and the outcome of decoding one window.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Ostrivox/Models/DecodingInputs.hpp"
#include "Ostrivox/Models/DecodingOptions.hpp"
#include "Ostrivox/Models/TranscriptionTimings.hpp"

namespace ostrivox {

/// The chunk's samples are a stretch of a buffer the chunk shares: cutting a recording into
/// chunks copies no samples, and the buffer lives as long as any chunk of it.
struct AudioChunk {
    /// Index, in samples of the whole recording, of the chunk's first sample.
    std::int64_t seekOffsetIndex = 0;

    AudioChunk() = default;
    /// A chunk holding `audioSamples` alone.
    AudioChunk(std::int64_t seekOffsetIndex, std::vector<float> audioSamples);
    /// A chunk of `samples`, which `owner` keeps valid; the chunk keeps `owner` alive. Without an
    /// owner the caller keeps the samples valid for as long as the chunk is used.
    AudioChunk(std::int64_t seekOffsetIndex, std::shared_ptr<const void> owner, std::span<const float> samples);

    /// The chunk's samples, valid while the chunk (or a copy of it) keeps them.
    std::span<const float> audioSamples() const { return samples_; }
    /// Lets go of the samples (the chunk is then empty); the buffer goes with its last chunk.
    void releaseSamples();

    /// Same offset and same sample values, wherever the samples are kept.
    bool operator==(const AudioChunk& other) const;

private:
    std::shared_ptr<const void> owner_;
    std::span<const float> samples_;
};

struct DecodingFallback {
    bool needsFallback = false;
    /// "firstTokenLogProbThreshold", "silence", "compressionRatioThreshold" or "logProbThreshold".
    std::string fallbackReason{};

    /// The fallback rule; the first test that fires decides: a too-unlikely first token (fall
    /// back), a no-speech probability above its threshold (accept as silence, no fallback), a
    /// compression ratio above its threshold (fall back), an average log probability below its
    /// threshold (fall back). None when no test fires; unset thresholds and NaN never fire.
    static std::optional<DecodingFallback> evaluate(const DecodingOptions& options, bool isFirstTokenLogProbTooLow,
                                                    float noSpeechProb, float compressionRatio, float avgLogProb);

    bool operator==(const DecodingFallback&) const = default;
};

struct DecodingResult {
    std::string language{};
    std::map<std::string, float> languageProbs{};
    std::vector<std::int64_t> tokens{};
    std::vector<std::map<std::int64_t, float>> tokenLogProbs{};
    std::string text{};
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    float compressionRatio = 0;
    std::optional<DecodingCache> cache{};
    std::optional<TranscriptionTimings> timings{};
    std::optional<DecodingFallback> fallback{};

    /// Empty texts and lists, zero numbers, nothing optional set.
    static const DecodingResult& emptyResults();

    bool operator==(const DecodingResult&) const = default;
};

} // namespace ostrivox
