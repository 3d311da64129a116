#pragma once
// The segmentation-and-embedding diarizer: cuts 16 kHz mono audio into chunks, finds up to three
// speaker slots per chunk with the segmentation model, embeds each active slot, matches the
// embeddings against a speaker database that lasts as long as the diarizer (so a voice keeps its
// id across chunks and runs), and turns each matched slot's frames into timed segments. It also
// embeds a whole recording, which is how a voice is enrolled.
//
// No lock: one caller at a time per instance; separate instances are independent.

#include "Halvenmoor/Audio/AudioValidation.hpp"
#include "Halvenmoor/Diarizer/Core/DiarizerModels.hpp"
#include "Halvenmoor/Diarizer/Core/DiarizerTypes.hpp"
#include "Halvenmoor/Diarizer/Core/EmbeddingExtractor.hpp"
#include "Halvenmoor/Diarizer/Segmentation/SegmentationProcessor.hpp"
#include "Halvenmoor/Diarizer/Speakers/SpeakerManager.hpp"
#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace halvenmoor {

class DiarizerManager {
public:
    /// Seconds per segmentation frame (270 samples at 16 kHz).
    static constexpr double frameStepSeconds = 0.016875;
    /// The segmentation model always takes 10 s of 16 kHz audio.
    static constexpr std::size_t segmentationChunkSamples = 160000;
    static constexpr int sampleRateHz = 16000;

    explicit DiarizerManager(DiarizerConfig config = DiarizerConfig::defaultConfig());

    /// Takes the models (replacing earlier ones) and makes the embedding extractor.
    void initialize(DiarizerModels models);
    /// Drops the models; the extractor and the speaker database stay.
    void cleanup();
    bool isAvailable() const { return models_.has_value(); }

    const DiarizerConfig& config() const { return config_; }
    std::shared_ptr<platform::MLModel> segmentationModel() const;
    const SegmentationProcessor& segmentationProcessor() const { return segmentationProcessor_; }

    /// Finite values and a Euclidean norm above 0.1.
    bool validateEmbedding(std::span<const float> embedding) const;
    AudioValidationResult validateAudio(std::span<const float> samples) const;
    /// Adds the speakers whose ids are not yet known (permanent ones are kept); new speakers are
    /// numbered after the largest numeric id among them.
    void initializeKnownSpeakers(const std::vector<Speaker>& speakers);

    /// One 256-value embedding of the whole recording (only its first 10 s count). Throws
    /// DiarizerError: notInitialized, processingFailed when the segmentation model does not say
    /// its frame count, embeddingExtractionFailed.
    std::vector<float> extractSpeakerEmbedding(std::span<const float> samples);

    /// Diarizes 16 kHz samples; `atTime` seconds are added to every time. Progress fractions go
    /// to `progressHandler` between chunks. Throws DiarizerError (notInitialized; processingFailed
    /// for a chunk length or overlap that cannot be used or another sample rate) and the models'
    /// errors; the speaker database keeps what earlier chunks added.
    DiarizationResult performCompleteDiarization(std::span<const float> samples, int sampleRate = sampleRateHz,
                                                 double atTime = 0,
                                                 const std::function<void(double)>& progressHandler = nullptr);

    AppLogger logger{"Diarizer"};
    std::shared_ptr<EmbeddingExtractor> embeddingExtractor;
    SpeakerManager speakerManager;

private:
    struct ChunkOutcome {
        std::vector<TimedSpeakerSegment> segments;
        double segmentationSeconds = 0;
        double embeddingSeconds = 0;
        double clusteringSeconds = 0;
    };
    ChunkOutcome processChunk(std::span<const float> chunkBuffer, double chunkOffset);

    DiarizerConfig config_;
    std::optional<DiarizerModels> models_;
    SegmentationProcessor segmentationProcessor_;
    AudioValidation audioValidation_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
};

/// Kept beside the diarizer as an empty namespace.
namespace CoreMLDiarizer {}

} // namespace halvenmoor
