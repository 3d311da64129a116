#pragma once
// Speaker embeddings from audio and per-frame speaker weights, with two models: the filter-bank
// (FBANK) model turns a window of samples into features, the embedding model turns features plus
// one weight per segmentation frame into a 256-value embedding. The models' interfaces are checked
// and their input shapes derived once, when the extractor is built. Besides its building blocks it
// offers the streaming extraction of the preparation stage (windows arriving over a chunk stream,
// FBANK runs batched, embeddings projected by the PLDA transform in batches), the embedding of an
// arbitrary span, and the extraction of a finished segmentation.

#include "Halvenmoor/Audio/AudioSampleSource.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationTypes.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerConfig.hpp"
#include "Halvenmoor/Diarizer/Offline/PLDATransform.hpp"
#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace halvenmoor {

class SegmentationChunkStream;

/// A window queued for the batched FBANK run, with what its features are matched with afterwards.
struct OfflineChunkBatchInfo {
    std::int64_t chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    /// frames × local speakers.
    std::vector<std::vector<float>> speakerWeights;
};

/// An embedding waiting for its PLDA projection; with `rho128` it becomes a TimedEmbedding.
struct OfflineEmbeddingPending {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::vector<float> frameWeights;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
};

/// The last mask and embedding of one local speaker slot, for the mask-similarity skip.
struct CachedSpeakerEmbedding {
    std::vector<float> mask;
    std::vector<float> embedding;
};

class OfflineEmbeddingExtractor {
public:
    /// Checks the models ("audio" in and "fbank_features" out of the FBANK model; "fbank_features"
    /// and "weights" in and "embedding" out of the embedding model) and derives the shapes: fixed
    /// dimensions are taken, free ones get the defaults (the window's samples, 589 weights).
    /// Throws OfflineDiarizationError: processingFailed naming what a model lacks (after the same
    /// error-level log line), invalidConfiguration for a window whose sample count has no 64-bit
    /// value.
    OfflineEmbeddingExtractor(std::shared_ptr<platform::MLModel> fbankModel,
                              std::shared_ptr<platform::MLModel> embeddingModel, PLDATransform pldaTransform,
                              OfflineDiarizerConfig config);

    /// The embedding of the span [start, end) seconds of the recording (clipped to it, at most one
    /// window long), with the leading weights set for the span's share of a window. No PLDA
    /// projection. Throws OfflineDiarizationError (processingFailed) for an empty span or times
    /// that are not finite sample positions; the models' errors pass through.
    std::vector<float> embedSpan(const AudioSampleSource& audioSource, double start, double end,
                                 const platform::CancellationToken& token = {}) const;

    /// The timed embeddings of a finished segmentation of in-memory samples.
    std::vector<TimedEmbedding> extractEmbeddings(const std::vector<float>& audio, const SegmentationOutput& segmentation,
                                                  const platform::CancellationToken& token = {}) const;

    /// The streaming extraction: reads windows from `chunks` until it ends and returns the timed
    /// embeddings of the whole recording in window order, local speakers in order within a
    /// window. The stream's error ends the run with that error; the stream is terminated whenever
    /// the run ends, so its producer learns that nobody reads any longer. Throws
    /// OfflineDiarizationError (processingFailed) when a batch's result counts disagree, and the
    /// models', the PLDA transform's and the source's errors; CancellationError once per window.
    std::vector<TimedEmbedding> extractEmbeddings(const AudioSampleSource& audioSource, SegmentationChunkStream& chunks,
                                                  const platform::CancellationToken& token = {}) const;

    // Building blocks.
    /// A zeroed array of fbankInputShape holding the first min(audioSampleCount, validCount) samples.
    std::shared_ptr<platform::MLMultiArray> makeFbankInput(std::span<const float> samples, std::int64_t validCount) const;
    std::shared_ptr<platform::MLMultiArray> runFbank(const std::shared_ptr<platform::MLMultiArray>& input,
                                                     const platform::CancellationToken& token = {}) const;
    /// The features of every input, in order, from one batched prediction (none for no inputs).
    std::vector<std::shared_ptr<platform::MLMultiArray>> runFbankBatch(
        const std::vector<std::shared_ptr<platform::MLMultiArray>>& inputs, const platform::CancellationToken& token = {}) const;
    /// A zeroed array of weightInputShape holding the first min(count, weightFrameCount) weights.
    std::shared_ptr<platform::MLMultiArray> makeWeightInput(std::span<const float> weights) const;
    /// One embedding prediction; throws processingFailed when the output is missing or does not
    /// hold 256 values.
    std::vector<float> runEmbedding(const std::shared_ptr<platform::MLMultiArray>& features,
                                    const std::shared_ptr<platform::MLMultiArray>& weights,
                                    const platform::CancellationToken& token = {}) const;
    /// One silent window through both models; errors are thrown.
    void warmUp(const platform::CancellationToken& token = {}) const;
    static void writeProfilingLine(const std::string& line);

    static constexpr std::int64_t expectedEmbeddingSize = 256;
    static constexpr std::int64_t defaultWeightFrameCount = 589;

    const std::shared_ptr<platform::MLModel>& fbankModel() const { return fbankModel_; }
    const std::shared_ptr<platform::MLModel>& embeddingModel() const { return embeddingModel_; }
    const PLDATransform& pldaTransform() const { return pldaTransform_; }
    const OfflineDiarizerConfig& config() const { return config_; }
    const std::shared_ptr<ANEMemoryOptimizer>& memoryOptimizer() const { return memoryOptimizer_; }
    const std::vector<std::int64_t>& fbankInputShape() const { return fbankInputShape_; }
    const std::vector<std::int64_t>& weightInputShape() const { return weightInputShape_; }
    std::int64_t audioSampleCount() const { return audioSampleCount_; }
    std::int64_t weightFrameCount() const { return weightFrameCount_; }
    std::int64_t modelBatchLimit() const { return modelBatchLimit_; }
    std::int64_t windowSamples() const { return windowSamples_; }

    static inline const std::string fbankInputName = "audio";
    static inline const std::string fbankOutputName = "fbank_features";
    static inline const std::string fbankFeatureName = "fbank_features";
    static inline const std::string weightInputName = "weights";
    static inline const std::string embeddingOutputName = "embedding";

private:
    std::shared_ptr<platform::MLModel> fbankModel_;
    std::shared_ptr<platform::MLModel> embeddingModel_;
    PLDATransform pldaTransform_;
    OfflineDiarizerConfig config_;
    AppLogger logger_{"OfflineEmbedding"};
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_ = std::make_shared<ANEMemoryOptimizer>();
    std::vector<std::int64_t> fbankInputShape_;
    std::vector<std::int64_t> weightInputShape_;
    std::int64_t audioSampleCount_ = 1;
    std::int64_t weightFrameCount_ = defaultWeightFrameCount;
    std::int64_t modelBatchLimit_ = 1;
    std::int64_t windowSamples_ = 0;
};

} // namespace halvenmoor
