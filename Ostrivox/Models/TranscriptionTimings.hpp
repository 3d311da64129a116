#pragma once
// Where one transcription run spent its time: durations in seconds, run counts held as doubles,
// and two absolute clock readings. Build with designated initializers; every field left out is
// 0, except the two clock readings (the largest finite double) and the input length (0.001 s).

#include <cfloat>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ostrivox {

struct TranscriptionTimings {
    double pipelineStart = DBL_MAX;
    double firstTokenTime = DBL_MAX;
    double inputAudioSeconds = 0.001;
    double modelLoading = 0;
    double prewarmLoadTime = 0;
    double encoderLoadTime = 0;
    double decoderLoadTime = 0;
    double encoderSpecializationTime = 0;
    double decoderSpecializationTime = 0;
    double tokenizerLoadTime = 0;
    double audioLoading = 0;
    double audioProcessing = 0;
    double logmels = 0;
    double encoding = 0;
    double decodingInit = 0;
    double decodingLoop = 0;
    double decodingPredictions = 0;
    double decodingFiltering = 0;
    double decodingSampling = 0;
    double decodingFallback = 0;
    double decodingWindowing = 0;
    double decodingKvCaching = 0;
    double decodingWordTimestamps = 0;
    double decodingNonPrediction = 0;
    double totalAudioProcessingRuns = 0;
    double totalLogmelRuns = 0;
    double totalEncodingRuns = 0;
    double totalDecodingLoops = 0;
    double totalKVUpdateRuns = 0;
    double totalTimestampAlignmentRuns = 0;
    double totalDecodingFallbacks = 0;
    double totalDecodingWindows = 0;
    double fullPipeline = 0;

    double tokensPerSecond() const { return totalDecodingLoops / fullPipeline; }
    double realTimeFactor() const { return fullPipeline / inputAudioSeconds; }
    double speedFactor() const { return inputAudioSeconds / fullPipeline; }

    /// The multi-line timings report, given the total number of tokens of the result's segments.
    /// Numbers are written the same in every locale; no final line break.
    std::string report(std::int64_t totalTokens) const;

    bool operator==(const TranscriptionTimings&) const = default;
};

/// Every field under its own name, in field order; a non-finite value throws
/// platform::JsonError.
nlohmann::json toJson(const TranscriptionTimings& timings);
/// Every key is required and must hold a number; platform::JsonError otherwise.
TranscriptionTimings transcriptionTimingsFromJson(const nlohmann::json& json);

} // namespace ostrivox
