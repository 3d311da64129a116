#pragma once
// The batch (offline) speaker diarization of a whole recording: validate the configuration, load
// the model set on first need, prepare (segmentation and embeddings by two workers in parallel),
// then cluster the embeddings and rebuild timed "S1", "S2" … speaker segments.
//
//     OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig().withSpeakers(2));
//     manager.prepareModels(std::nullopt, std::nullopt, false);
//     const DiarizationResult result = manager.process(std::filesystem::path("interview.wav"));
//
// The installed model set is guarded by a lock and read once per call, so installing a set while
// another call runs is safe; every call works with the set it found when it started.

#include "Halvenmoor/Audio/AudioSampleSource.hpp"
#include "Halvenmoor/Diarizer/Core/DiarizerTypes.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationTypes.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerConfig.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerModels.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvenmoor {

class OfflineDiarizerManager {
public:
    /// (completed windows, expected windows); called from the segmentation worker's thread.
    using ProgressCallback = std::function<void(std::int64_t completed, std::int64_t total)>;

    explicit OfflineDiarizerManager(OfflineDiarizerConfig config);

    const OfflineDiarizerConfig& config() const { return config_; }
    /// The installed model set, or null.
    std::shared_ptr<const OfflineDiarizerModels> models() const;

    /// Installs a model set, replacing any earlier one.
    void initialize(OfflineDiarizerModels models);
    /// Makes sure a set is installed: nothing when one is and no reload is forced; otherwise loads
    /// it from `directory` (the default models root when absent) with the configuration's compute
    /// units, once more after removing the repository folder when that fails, installs and
    /// prewarms it. Throws the second load's error.
    void prepareModels(const std::optional<std::filesystem::path>& directory,
                       const std::optional<platform::MLModelConfiguration>& configuration, bool forceRedownload,
                       const platform::CancellationToken& token = {});

    /// Decodes the file into a temporary file of samples, prepares and clusters it; the temporary
    /// file is removed on every path. Returns the complete result or throws.
    DiarizationResult process(const std::filesystem::path& url, const ProgressCallback& progressCallback = nullptr,
                              const platform::CancellationToken& token = {});
    /// Samples at the configuration's rate, mono.
    DiarizationResult process(std::vector<float> audio, const ProgressCallback& progressCallback = nullptr,
                              const platform::CancellationToken& token = {});
    DiarizationResult process(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                              const ProgressCallback& progressCallback = nullptr,
                              const platform::CancellationToken& token = {});

    /// The first half: validation, models on first need, then segmentation and embeddings by two
    /// workers in parallel. Throws OfflineDiarizationError (configuration, modelNotLoaded,
    /// noSpeechDetected, processingFailed), the stages' and the models' errors, CancellationError.
    PreparedDiarization prepare(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                                const ProgressCallback& progressCallback = nullptr,
                                const platform::CancellationToken& token = {});
    PreparedDiarization prepare(std::vector<float> audio, const ProgressCallback& progressCallback = nullptr,
                                const platform::CancellationToken& token = {});

    /// The second half: clustering, assignment, reconstruction, exports and timings. Throws
    /// OfflineDiarizationError (modelNotLoaded, noSpeechDetected, processingFailed when every
    /// embedding holds a non-finite value) and the export's errors.
    DiarizationResult cluster(const PreparedDiarization& prepared) const;

    /// One prediction of the segmentation model on a silent window.
    void prewarmSegmentationModel(const platform::MLModel& segmentationModel,
                                  const platform::CancellationToken& token = {}) const;
    /// One silent window through the whole embedding stack.
    void prewarmEmbeddingPipeline(const OfflineDiarizerModels& models, const platform::CancellationToken& token = {}) const;

    /// Writes every timed embedding with its cluster (−1 where the assignments run short) as one
    /// compact JSON array, atomically. Throws platform::JsonError for a non-finite number and the
    /// file system's errors; an earlier file stays as it was on failure.
    void exportEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings, const std::vector<std::int64_t>& assignments,
                          const std::string& path) const;
    /// The timed embeddings as public records named "S" + (cluster + 1); empty, with a warning,
    /// when the counts differ.
    std::vector<ChunkEmbedding> buildPublicChunkEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings,
                                                           const std::vector<std::int64_t>& assignments) const;

private:
    void installPrewarmed(OfflineDiarizerModels models, const platform::CancellationToken& token);

    AppLogger logger_{"OfflineDiarizer"};
    OfflineDiarizerConfig config_;
    mutable std::mutex modelsMutex_;
    std::shared_ptr<const OfflineDiarizerModels> models_;
};

} // namespace halvenmoor
