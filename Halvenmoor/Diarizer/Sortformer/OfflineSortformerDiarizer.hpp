#pragma once
// The offline Sortformer diarizer: a whole recording cut into overlapping 30.72-second windows,
// each run through the offline model, the speaker slots of every later window matched to the
// slots already written over the shared frames, overlapping frames averaged, and the stitched
// probabilities turned into speaker segments by a timeline.

#include "Halvenmoor/Diarizer/Sortformer/SortformerConfig.hpp"
#include "Halvenmoor/Diarizer/Timeline/DiarizerTimeline.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace platform {
class MLModel;
enum class MLComputeUnits;
} // namespace platform

namespace halvenmoor {

struct OfflineSortformerConfig {
    OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision precision, std::int64_t overlapOutputFrames = 100);

    ModelNames::Sortformer::ModelPrecision precision;
    static constexpr std::int64_t windowOutputFrames = 384;
    static constexpr std::int64_t subsamplingFactor = 8;
    static constexpr std::int64_t numSpeakers = 4;
    static constexpr std::int64_t melFeatures = 128;
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t melWindow = 400;
    static constexpr std::int64_t melStride = 160;
    std::int64_t overlapOutputFrames;

    float frameDurationSeconds() const;
    static constexpr std::int64_t windowMelFrames() { return windowOutputFrames * subsamplingFactor; }

    static const OfflineSortformerConfig& offlineV2_1();

    bool operator==(const OfflineSortformerConfig&) const = default;
};

/// The offline model with its two reused inputs ("mel" [1, 128, 3072] and "mel_length").
class OfflineSortformerModels {
public:
    OfflineSortformerModels(const OfflineSortformerConfig& config, std::shared_ptr<platform::MLModel> main,
                            double compilationDuration);

    static OfflineSortformerModels load(const OfflineSortformerConfig& config, const std::filesystem::path& modelPath,
                                        platform::MLComputeUnits computeUnits);
    /// The precision's offline bundle from the "sortformer" repository folder below
    /// `cacheDirectory` (the library's models folder when absent), through the hub's loader.
    static OfflineSortformerModels loadFromHuggingFace(const OfflineSortformerConfig& config,
                                                       const std::optional<std::filesystem::path>& cacheDirectory,
                                                       platform::MLComputeUnits computeUnits,
                                                       const DownloadProgressHandler& progressHandler = nullptr);

    /// One window of time-major mel frames (128 values each), `validMelFrames` of them valid;
    /// returns "speaker_preds" in the model's element order. Throws SortformerError
    /// (inferenceFailed "Missing speaker_preds") when the model gives no float32 output.
    std::vector<float> runOffline(std::span<const float> melTimeMajor, std::int64_t validMelFrames);

    const std::shared_ptr<platform::MLModel>& mainModel() const;
    double compilationDuration() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

class OfflineSortformerDiarizer {
public:
    /// Without a timeline configuration: 4 slots of 0.08 s, thresholds 0.5, no pads, all frames kept.
    explicit OfflineSortformerDiarizer(OfflineSortformerConfig config,
                                       std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);

    bool isAvailable() const;
    void initialize(const std::filesystem::path& modelPath, platform::MLComputeUnits computeUnits);
    void initializeFromHuggingFace(platform::MLComputeUnits computeUnits,
                                   const DownloadProgressHandler& progressHandler = nullptr);
    void initialize(OfflineSortformerModels models);

    /// A new timeline of the recording's speakers. Samples at `sourceSampleRate` (16 kHz when
    /// absent). Throws SortformerError (notInitialized, inferenceFailed, insufficientPredsLength
    /// for a model answering fewer than 384 × 4 values), conversion and timeline errors.
    std::unique_ptr<DiarizerTimeline> processComplete(const std::vector<float>& samples,
                                                      std::optional<double> sourceSampleRate = std::nullopt);
    std::unique_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL);

    /// The map from the current block's slots to the previous block's: the ordering of slots with
    /// the highest overlap score; among equal scores the first tried (the identity first).
    static std::vector<std::int64_t> matchSpeakerPermutation(std::span<const float> previous,
                                                             std::span<const float> current, std::int64_t frames,
                                                             std::int64_t speakers);

    const OfflineSortformerConfig& config() const { return config_; }

private:
    OfflineSortformerConfig config_;
    DiarizerTimelineConfig timelineConfig_;
    mutable std::mutex lock_;
    std::optional<OfflineSortformerModels> models_;
};

} // namespace halvenmoor
