#pragma once
// The values through which callers drive the segmentation-and-embedding diarizer and read what
// the batch diarizers found: settings, results, timed speaker segments, stage timings, per-chunk
// embeddings and model locations. Plain values, safe to pass between threads.

#include "Halvenmoor/Audio/AudioValidation.hpp" // AudioValidationResult
#include "Platform/Foundation/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace halvenmoor {

struct DiarizerConfig {
    /// Cosine-distance scale of speaker matching: joins below 1.2 × it, refines below 0.8 × it.
    float clusteringThreshold = 0.7f;
    /// Seconds: the least speech that founds a speaker, and the shortest segment reported.
    float minSpeechDuration = 1.0f;
    float minEmbeddingUpdateDuration = 2.0f;
    /// Carried for callers; the diarizer does not read it.
    float minSilenceGap = 0.5f;
    /// Expected number of speakers, -1 when not given; carried for callers, not read here.
    std::int64_t numClusters = -1;
    /// Segmentation frames a speaker slot of a chunk needs before it is embedded and matched.
    float minActiveFramesCount = 10.0f;
    /// Adds the speaker database and the stage timings to the result.
    bool debugMode = false;
    /// Seconds, rounded to whole seconds when used.
    float chunkDuration = 10.0f;
    /// Seconds, rounded to whole seconds when used.
    float chunkOverlap = 0.0f;

    static const DiarizerConfig& defaultConfig();

    bool operator==(const DiarizerConfig&) const = default;
};

struct PipelineTimings {
    /// The two totals are computed from the six stages.
    PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
                    double embeddingExtractionSeconds, double speakerClusteringSeconds, double postProcessingSeconds);

    double modelCompilationSeconds;
    double audioLoadingSeconds;
    double segmentationSeconds;
    double embeddingExtractionSeconds;
    double speakerClusteringSeconds;
    double postProcessingSeconds;
    double totalInferenceSeconds;
    double totalProcessingSeconds;

    /// Each stage's share of the total in percent, by stage name; empty when the total is not
    /// above 0.
    std::map<std::string, double> stagePercentages() const;
    /// The stage with the most seconds, the earlier stage on ties.
    std::string bottleneckStage() const;

    bool operator==(const PipelineTimings&) const = default;

private:
    friend PipelineTimings pipelineTimingsFromJson(const nlohmann::json& json);
    PipelineTimings() = default;
};

struct TimedSpeakerSegment {
    /// Draws a new random id.
    TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                        float endTimeSeconds, float qualityScore);

    platform::UUID id;
    std::string speakerId;
    std::vector<float> embedding;
    float startTimeSeconds;
    float endTimeSeconds;
    float qualityScore;

    float durationSeconds() const { return endTimeSeconds - startTimeSeconds; }

    bool operator==(const TimedSpeakerSegment&) const = default;
};

struct ChunkEmbedding {
    std::string speakerId;
    std::int64_t chunkIndex;
    std::int64_t speakerIndex;
    double startTimeSeconds;
    double endTimeSeconds;
    std::vector<float> embedding256;
    std::vector<double> rho128;

    bool operator==(const ChunkEmbedding&) const = default;
};

struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;
    /// Each known speaker's current embedding, by speaker id.
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
    std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    std::optional<PipelineTimings> timings;

    bool operator==(const DiarizationResult&) const = default;
};

struct ModelPaths {
    std::filesystem::path segmentationPath;
    std::filesystem::path embeddingPath;

    bool operator==(const ModelPaths&) const = default;
};

/// JSON records keyed by the field names, written in declaration order; decoding needs every
/// key (the timings' totals are read, not recomputed) and throws platform::JsonError otherwise.
nlohmann::ordered_json toJson(const PipelineTimings& timings);
PipelineTimings pipelineTimingsFromJson(const nlohmann::json& json);
nlohmann::ordered_json toJson(const ChunkEmbedding& embedding);
ChunkEmbedding chunkEmbeddingFromJson(const nlohmann::json& json);

} // namespace halvenmoor
