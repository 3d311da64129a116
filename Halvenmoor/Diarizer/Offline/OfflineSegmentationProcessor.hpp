#pragma once
// The first stage of the offline diarization pipeline: a fixed window slides over the whole
// recording, the speaker-segmentation model scores every frame's powerset class for batches of
// windows, and each frame becomes hard activities of three local speakers plus its normalised
// class log-probabilities. Every decoded window is handed to an optional handler at once, so the
// embedding stage can work on early windows while later ones are segmented.
//
// Powerset classes: 0 nobody, 1 to 3 one local speaker alone, 4 speakers 0 and 1, 5 speakers 0
// and 2, 6 speakers 1 and 2 (7, all three, only through clamping a larger class index).

#include "Halvenmoor/Audio/AudioSampleSource.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationTypes.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerConfig.hpp"
#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/ML/MLModel.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halvenmoor {

class OfflineSegmentationProcessor {
public:
    /// Called once per decoded window, in window order; returning true stops further calls while
    /// segmentation goes on to the end.
    using ChunkHandler = std::function<bool(SegmentationChunk)>;

    /// Windows per model call at most.
    static constexpr std::int64_t maxBatchSize = 32;

    OfflineSegmentationProcessor();

    /// Segments the whole source with windows of `config.samplesPerWindow()` samples every
    /// `config.samplesPerStep()` samples ("audio" [n, 1, window] in, "segments", else "log_probs",
    /// else the first array output [n, frames, classes] out). Throws OfflineDiarizationError:
    /// noSpeechDetected for an empty source (before any model call), processingFailed for an
    /// output that is missing, mis-shaped, of another window count than sent or without classes;
    /// the model's and the source's errors pass through; CancellationError when `token` is
    /// cancelled (checked at the start, before each prediction and after each batch).
    SegmentationOutput runSegmentation(const AudioSampleSource& audioSource, const platform::MLModel& segmentationModel,
                                       const OfflineDiarizerConfig& config, const ChunkHandler& onChunk = nullptr,
                                       const platform::CancellationToken& token = {}) const;

    /// One prediction on a window of silence; errors are thrown.
    void warmUp(const platform::MLModel& segmentationModel, std::int64_t chunkSize,
                const platform::CancellationToken& token = {}) const;

    /// "[Profiling] " + line to standard error.
    static void writeProfilingLine(const std::string& line);

    /// The windows one call takes: 32, or the model's fixed first input dimension when smaller.
    static std::int64_t batchLimit(const platform::MLModel& segmentationModel);

    AppLogger logger{"OfflineSegmentation"};
    platform::Logger signposter;
    /// Input buffers pooled per batch size; they live as long as the processor.
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    /// Class index → local speakers (8 entries).
    std::vector<std::vector<int>> powerset;
};

} // namespace halvenmoor
