#pragma once
// Every per-call parameter of Whisper decoding. Build one with the defaults and change a few
// fields. The language-detection switch defaults to the negation of `usePrefillPrompt`:
// makeDecodingOptions applies that rule (and the other two derived defaults) to a record built
// with designated initializers.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Ostrivox/Models/DecodingTask.hpp"

namespace ostrivox {

struct DecodingOptions {
    bool verbose = false;
    DecodingTask task = DecodingTask::transcribe;
    std::optional<std::string> language{};
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    std::int64_t temperatureFallbackCount = 5;
    std::int64_t sampleLength = 224;
    std::int64_t topK = 5;
    bool usePrefillPrompt = true;
    /// Defaults to the negation of `usePrefillPrompt`.
    bool detectLanguage = false;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp{};
    std::optional<std::int64_t> maxWindowSeek{};
    /// Clip boundaries in seconds: start, end, start, end …
    std::vector<float> clipTimestamps{};
    float windowClipTime = 1.0f;
    std::optional<std::vector<std::int64_t>> promptTokens{};
    std::optional<std::vector<std::int64_t>> prefixTokens{};
    bool suppressBlank = false;
    std::vector<std::int64_t> suppressTokens{};
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    std::optional<float> noSpeechThreshold = 0.6f;
    std::int64_t concurrentWorkerCount = 16;
    std::optional<ChunkingStrategy> chunkingStrategy{};

    /// The sample ranges (start, end exclusive) to decode, at 16000 samples per second: the clip
    /// timestamps as sample indexes (halves rounded away from zero), a lone 0 when there are
    /// none, `totalSamples` appended to an odd list, then paired in order. Neither sorted, merged
    /// nor clamped. A timestamp that is not finite or whose index does not fit counts as 0 (when
    /// negative or not a number) or as `totalSamples` (when too large).
    std::vector<std::pair<std::int64_t, std::int64_t>> seekClips(std::int64_t totalSamples) const;

    bool operator==(const DecodingOptions&) const = default;
};

/// The arguments of DecodingOptions::make whose defaults are not plain constants.
struct DecodingOptionsDerived {
    std::optional<bool> detectLanguage{};
    std::optional<std::vector<std::int64_t>> suppressTokens{};
    std::optional<std::int64_t> concurrentWorkerCount{};
};

/// `base` with the derived arguments applied: an absent `detectLanguage` becomes
/// !base.usePrefillPrompt, absent suppressed tokens an empty list, an absent worker count 16.
DecodingOptions makeDecodingOptions(DecodingOptions base, const DecodingOptionsDerived& derived = {});

/// The keyed JSON form: the 17 fields that are never absent always, the optional ones only when
/// present. Reading requires every non-optional key with a value of its type (platform::JsonError
/// otherwise, no defaults filled in); a missing or null optional key gives absent; other keys
/// are ignored.
/// Non-finite numbers are refused (platform::JsonError).
nlohmann::json toJson(const DecodingOptions& options);
DecodingOptions decodingOptionsFromJson(const nlohmann::json& json);

} // namespace ostrivox
