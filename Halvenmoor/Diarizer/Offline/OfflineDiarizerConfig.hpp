#pragma once
// Tuning of the offline (batch) diarization pipeline: seven option groups, each with one preset,
// a flat view of the most used fields, two helpers that pin the speaker count, the window and
// step in samples, and a validation that reports the first broken rule.

#include <cstdint>
#include <optional>
#include <string>

namespace halvenmoor {

struct OfflineDiarizerConfig {
    /// Sliding-window powerset segmentation.
    struct Segmentation {
        /// Length of one analysis window; the embedding front end uses the same window.
        double windowDurationSeconds = 10.0;
        /// Rate of all pipeline audio; files are decoded to it.
        std::int64_t sampleRate = 16000;
        /// Shortest final speaker segment (the larger of this and the embedding minimum applies).
        double minDurationOn = 0.0;
        /// Gaps shorter than this are merged (the larger of this and the post-processing gap applies).
        double minDurationOff = 0.0;
        /// Hop between windows as a fraction of the window.
        double stepRatio = 0.2;
        /// Speech threshold of the segmentation's diagnostic statistics only.
        float speechOnsetThreshold = 0.5f;
        /// Never above the onset; only validation reads it.
        float speechOffsetThreshold = 0.5f;

        static Segmentation community() { return {}; }
        bool operator==(const Segmentation&) const = default;
    };

    /// Whether a similar mask may reuse an embedding already computed.
    struct EmbeddingSkipStrategy {
        enum class Kind { maskSimilarity, none };
        Kind kind = Kind::none;
        /// Cosine similarity of two masks of one local speaker from which the cached embedding is
        /// reused (maskSimilarity only).
        float threshold = 0.0f;

        static EmbeddingSkipStrategy maskSimilarity(float threshold) { return {Kind::maskSimilarity, threshold}; }
        static EmbeddingSkipStrategy none() { return {}; }
        bool operator==(const EmbeddingSkipStrategy&) const = default;
    };

    /// Speaker-mask embeddings.
    struct Embedding {
        /// Embeddings per PLDA batch, also the embedding model's batch limit; 1 to 32.
        std::int64_t batchSize = 32;
        /// Frames where two or more speakers talk are left out of a speaker's mask.
        bool excludeOverlap = true;
        /// Clean speech a mask must hold for the clean mask to be used; also the shortest final
        /// speaker segment (with the segmentation's minimum).
        double minSegmentDurationSeconds = 1.0;
        EmbeddingSkipStrategy skipStrategy = EmbeddingSkipStrategy::none();

        static Embedding community() { return {}; }
        bool operator==(const Embedding&) const = default;
    };

    struct Clustering {
        /// Agglomerative threshold, in (0, 2].
        double threshold = 0.6;
        /// VBx acoustic scaling factor Fa.
        double warmStartFa = 0.07;
        /// VBx speaker regularisation factor Fb.
        double warmStartFb = 0.8;
        std::optional<std::int64_t> minSpeakers;
        std::optional<std::int64_t> maxSpeakers;
        std::optional<std::int64_t> numSpeakers;
        /// Within one window, local speakers are given distinct clusters.
        bool constrainedAssignment = true;

        static Clustering community() { return {}; }
        bool operator==(const Clustering&) const = default;
    };

    struct VBx {
        /// Upper bound on VBx iterations, at least 1.
        std::int64_t maxIterations = 20;
        /// Change of the VBx lower bound below which iteration stops.
        double convergenceTolerance = 1e-4;

        static VBx community() { return {}; }
        bool operator==(const VBx&) const = default;
    };

    struct PostProcessing {
        /// Gaps shorter than this (or the segmentation's minDurationOff when larger) are merged.
        double minGapDurationSeconds = 0.1;
        /// Overlapping segments are made exclusive.
        bool exclusiveSegments = true;

        static PostProcessing community() { return {}; }
        bool operator==(const PostProcessing&) const = default;
    };

    struct ZeroVoteReembed {
        bool enabled = false;
        /// Shortest span that is re-embedded.
        double minDurationSeconds = 0.4;

        static ZeroVoteReembed disabled() { return {}; }
        bool operator==(const ZeroVoteReembed&) const = default;
    };

    struct Export {
        /// File of the chunk-embedding export; none means no export.
        std::optional<std::string> embeddingsPath;

        static Export none() { return {}; }
        bool operator==(const Export&) const = default;
    };

    Segmentation segmentation = Segmentation::community();
    Embedding embedding = Embedding::community();
    Clustering clustering = Clustering::community();
    VBx vbx = VBx::community();
    PostProcessing postProcessing = PostProcessing::community();
    ZeroVoteReembed zeroVoteReembed = ZeroVoteReembed::disabled();
    /// The export group (`export` is a reserved word here).
    Export exportOptions = Export::none();
    /// The result carries the per-chunk embeddings.
    bool exposeChunkEmbeddings = false;

    /// The community presets of every group, no chunk embeddings.
    OfflineDiarizerConfig() = default;
    OfflineDiarizerConfig(Segmentation segmentation, Embedding embedding, Clustering clustering, VBx vbx,
                          PostProcessing postProcessing, ZeroVoteReembed zeroVoteReembed, Export exportOptions,
                          bool exposeChunkEmbeddings);
    /// The flat form: each argument goes into the field its flat accessor names; no speaker
    /// limits, constrained assignment, zero-vote re-embedding off (0.4 s), no chunk embeddings.
    OfflineDiarizerConfig(double clusteringThreshold, double Fa, double Fb, double windowDuration,
                          std::int64_t sampleRate, double segmentationStepRatio, std::int64_t embeddingBatchSize,
                          bool embeddingExcludeOverlap, EmbeddingSkipStrategy embeddingSkipStrategy,
                          double minSegmentDuration, double minGapDuration, bool exclusiveSegments,
                          float speechOnsetThreshold, float speechOffsetThreshold, double segmentationMinDurationOn,
                          double segmentationMinDurationOff, std::int64_t maxVBxIterations,
                          double convergenceTolerance, std::optional<std::string> embeddingExportPath);

    /// The all-community preset.
    static OfflineDiarizerConfig defaultConfig() { return {}; }

    /// Throws OfflineDiarizationError (invalidConfiguration or invalidBatchSize) for the first
    /// rule that fails; NaN fails every rule that reads it.
    void validate() const;

    /// A copy with these bounds and no exact count.
    OfflineDiarizerConfig withSpeakers(std::optional<std::int64_t> min, std::optional<std::int64_t> max) const;
    /// A copy with this exact count and no bounds.
    OfflineDiarizerConfig withSpeakers(std::int64_t exactly) const;

    /// windowDurationSeconds × sampleRate truncated toward zero (160000 for the community preset).
    /// Throws OfflineDiarizationError (invalidConfiguration) when that is not a finite number within
    /// the 64-bit range.
    std::int64_t samplesPerWindow() const;
    /// max(1, stepRatio × samplesPerWindow truncated) (32000 for the community preset); throws as
    /// samplesPerWindow does.
    std::int64_t samplesPerStep() const;

    // The flat view.
    double clusteringThreshold() const { return clustering.threshold; }
    void setClusteringThreshold(double value) { clustering.threshold = value; }
    double Fa() const { return clustering.warmStartFa; }
    void setFa(double value) { clustering.warmStartFa = value; }
    double Fb() const { return clustering.warmStartFb; }
    void setFb(double value) { clustering.warmStartFb = value; }
    double windowDuration() const { return segmentation.windowDurationSeconds; }
    void setWindowDuration(double value) { segmentation.windowDurationSeconds = value; }
    std::int64_t sampleRate() const { return segmentation.sampleRate; }
    void setSampleRate(std::int64_t value) { segmentation.sampleRate = value; }
    double segmentationStepRatio() const { return segmentation.stepRatio; }
    void setSegmentationStepRatio(double value) { segmentation.stepRatio = value; }
    double segmentationMinDurationOn() const { return segmentation.minDurationOn; }
    void setSegmentationMinDurationOn(double value) { segmentation.minDurationOn = value; }
    double segmentationMinDurationOff() const { return segmentation.minDurationOff; }
    void setSegmentationMinDurationOff(double value) { segmentation.minDurationOff = value; }
    float speechOnsetThreshold() const { return segmentation.speechOnsetThreshold; }
    void setSpeechOnsetThreshold(float value) { segmentation.speechOnsetThreshold = value; }
    float speechOffsetThreshold() const { return segmentation.speechOffsetThreshold; }
    void setSpeechOffsetThreshold(float value) { segmentation.speechOffsetThreshold = value; }
    std::int64_t embeddingBatchSize() const { return embedding.batchSize; }
    void setEmbeddingBatchSize(std::int64_t value) { embedding.batchSize = value; }
    bool embeddingExcludeOverlap() const { return embedding.excludeOverlap; }
    void setEmbeddingExcludeOverlap(bool value) { embedding.excludeOverlap = value; }
    EmbeddingSkipStrategy embeddingSkipStrategy() const { return embedding.skipStrategy; }
    void setEmbeddingSkipStrategy(EmbeddingSkipStrategy value) { embedding.skipStrategy = value; }
    double minSegmentDuration() const { return embedding.minSegmentDurationSeconds; }
    void setMinSegmentDuration(double value) { embedding.minSegmentDurationSeconds = value; }
    std::int64_t maxVBxIterations() const { return vbx.maxIterations; }
    void setMaxVBxIterations(std::int64_t value) { vbx.maxIterations = value; }
    double convergenceTolerance() const { return vbx.convergenceTolerance; }
    void setConvergenceTolerance(double value) { vbx.convergenceTolerance = value; }
    double minGapDuration() const { return postProcessing.minGapDurationSeconds; }
    void setMinGapDuration(double value) { postProcessing.minGapDurationSeconds = value; }
    bool exclusiveSegments() const { return postProcessing.exclusiveSegments; }
    void setExclusiveSegments(bool value) { postProcessing.exclusiveSegments = value; }
    const std::optional<std::string>& embeddingExportPath() const { return exportOptions.embeddingsPath; }
    void setEmbeddingExportPath(std::optional<std::string> value) { exportOptions.embeddingsPath = std::move(value); }

    bool operator==(const OfflineDiarizerConfig&) const = default;
};

} // namespace halvenmoor
