#include "Halvenmoor/Diarizer/Core/DiarizerManager.hpp"

#include "Halvenmoor/Diarizer/DiarizerError.hpp"
#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"
#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include "Platform/System/Uptime.hpp"

namespace halvenmoor {
namespace {

using Clock = std::chrono::steady_clock;


constexpr int slotCount = SegmentationProcessor::speakerCount;

/// Chunk length, overlap and the step between chunk starts, in samples.
struct ChunkPlan {
    std::int64_t chunkSize;
    std::int64_t step;
};

ChunkPlan planChunks(const DiarizerConfig& config, int sampleRate) {
    if (sampleRate != DiarizerManager::sampleRateHz) {
        throw DiarizerError::processingFailed("The diarizer takes audio at 16000 Hz, not " + std::to_string(sampleRate) +
                                              " Hz");
    }
    const double chunkSeconds = std::round(static_cast<double>(config.chunkDuration));
    const double overlapSeconds = std::round(static_cast<double>(config.chunkOverlap));
    if (!std::isfinite(chunkSeconds) || !std::isfinite(overlapSeconds)) {
        throw DiarizerError::processingFailed("Chunk duration and overlap must be finite numbers of seconds");
    }
    // Every sample count below, and their sum and difference, must fit a 64-bit integer.
    constexpr double limit = 0x1p62;
    const double chunkSamples = sampleRate * chunkSeconds;
    const double overlapSamples = sampleRate * overlapSeconds;
    if (std::fabs(chunkSamples) >= limit || std::fabs(overlapSamples) >= limit) {
        throw DiarizerError::processingFailed("Chunk duration or overlap is too large");
    }
    if (chunkSeconds < 1) {
        throw DiarizerError::processingFailed("Chunk duration must be at least 1 second (it is rounded to whole "
                                              "seconds), not " + shortestFloatText(config.chunkDuration));
    }
    const auto chunkSize = static_cast<std::int64_t>(chunkSamples);
    const auto step = chunkSize - static_cast<std::int64_t>(overlapSamples);
    if (step <= 0) {
        throw DiarizerError::processingFailed("Chunk overlap (" + shortestFloatText(config.chunkOverlap) +
                                              " s) must be shorter than the chunk duration (" +
                                              shortestFloatText(config.chunkDuration) +
                                              " s), both rounded to whole seconds");
    }
    return {chunkSize, step};
}

} // namespace

DiarizerManager::DiarizerManager(DiarizerConfig config)
    : speakerManager(config.clusteringThreshold * 1.2f, config.clusteringThreshold * 0.8f, config.minSpeechDuration,
                     config.minEmbeddingUpdateDuration),
      config_(config), memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {}

void DiarizerManager::initialize(DiarizerModels models) {
    logger.info("Initializing diarization system");
    embeddingExtractor = std::make_shared<EmbeddingExtractor>(models.embeddingModel);
    logger.info("EmbeddingExtractor initialized with embedding model");
    models_ = std::move(models);
}

void DiarizerManager::cleanup() {
    models_.reset();
    logger.info("Diarization resources cleaned up");
}

std::shared_ptr<platform::MLModel> DiarizerManager::segmentationModel() const {
    return models_ ? models_->segmentationModel : nullptr;
}

bool DiarizerManager::validateEmbedding(std::span<const float> embedding) const {
    return audioValidation_.isValidEmbedding(embedding);
}

AudioValidationResult DiarizerManager::validateAudio(std::span<const float> samples) const {
    return audioValidation_.validateAudio(samples);
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<Speaker>& speakers) {
    speakerManager.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

std::vector<float> DiarizerManager::extractSpeakerEmbedding(std::span<const float> samples) {
    if (!embeddingExtractor || !models_) throw DiarizerError::notInitialized();
    const auto outputs = models_->segmentationModel->modelDescription().outputDescriptionsByName();
    const auto segments = outputs.find("segments");
    if (segments == outputs.end() || !segments->second.multiArrayConstraint ||
        segments->second.multiArrayConstraint->shape.size() < 2 || segments->second.multiArrayConstraint->shape[1] < 0) {
        throw DiarizerError::processingFailed("Cannot determine segmentation frame count from model output shape");
    }
    const auto frames = static_cast<std::size_t>(segments->second.multiArrayConstraint->shape[1]);
    const auto embeddings =
        embeddingExtractor->getEmbeddings(samples, {std::vector<float>(frames, 1.0f)}, 10.0f);
    if (embeddings.empty()) throw DiarizerError::embeddingExtractionFailed();
    return embeddings.front();
}

DiarizationResult DiarizerManager::performCompleteDiarization(std::span<const float> samples, int sampleRate,
                                                              double atTime,
                                                              const std::function<void(double)>& progressHandler) {
    if (!models_) throw DiarizerError::notInitialized();
    const ChunkPlan plan = planChunks(config_, sampleRate);
    if (plan.chunkSize > static_cast<std::int64_t>(segmentationChunkSamples)) {
        logger.warning("Chunks of " + shortestFloatText(config_.chunkDuration) +
                       " s are longer than the 10 s the segmentation model analyses; the rest of each chunk is "
                       "not diarized");
    }
    // The models read at most three 10 s windows of a chunk (segmentation the first, the
    // embedding model's batch rows all three), so a longer buffer would only hold zeros and
    // samples no model sees.
    const auto bufferSize = static_cast<std::size_t>(
        std::min<std::int64_t>(plan.chunkSize, 3 * static_cast<std::int64_t>(segmentationChunkSamples)));
    std::vector<float> chunkBuffer(bufferSize, 0.0f);

    DiarizationResult result;
    double segmentationSeconds = 0;
    double embeddingSeconds = 0;
    double clusteringSeconds = 0;
    const auto totalSamples = static_cast<std::int64_t>(samples.size());
    for (std::int64_t chunkStart = 0; chunkStart < totalSamples; chunkStart += plan.step) {
        const std::int64_t chunkEnd = std::min(chunkStart + plan.chunkSize, totalSamples);
        const auto copied = static_cast<std::size_t>(std::min<std::int64_t>(chunkEnd - chunkStart, bufferSize));
        std::memcpy(chunkBuffer.data(), samples.data() + chunkStart, copied * sizeof(float));
        platform::dsp::fill(chunkBuffer.data() + copied, 0.0f, bufferSize - copied);

        const double chunkOffset = atTime + static_cast<double>(chunkStart) / sampleRate;
        auto outcome = processChunk(chunkBuffer, chunkOffset);
        result.segments.insert(result.segments.end(), std::make_move_iterator(outcome.segments.begin()),
                               std::make_move_iterator(outcome.segments.end()));
        segmentationSeconds += outcome.segmentationSeconds;
        embeddingSeconds += outcome.embeddingSeconds;
        clusteringSeconds += outcome.clusteringSeconds;
        if (progressHandler) {
            progressHandler(static_cast<double>(std::min(chunkStart + plan.step, totalSamples)) /
                            static_cast<double>(totalSamples));
        }
        if (totalSamples - chunkStart <= plan.step) break; // the next start would be past the end
    }
    if (progressHandler) progressHandler(1.0);

    const auto postProcessingStart = Clock::now();
    const double postProcessingSeconds = platform::secondsSince(postProcessingStart);
    if (config_.debugMode) {
        std::map<std::string, std::vector<float>> database;
        for (const auto& [id, speaker] : speakerManager.speakerDatabase) database[id] = speaker.currentEmbedding;
        result.speakerDatabase = std::move(database);
        result.timings = PipelineTimings(models_->compilationDuration, 0, segmentationSeconds, embeddingSeconds,
                                         clusteringSeconds, postProcessingSeconds);
    }
    return result;
}

DiarizerManager::ChunkOutcome DiarizerManager::processChunk(std::span<const float> chunkBuffer, double chunkOffset) {
    ChunkOutcome outcome;

    auto started = Clock::now();
    const auto segmentation =
        segmentationProcessor_.getSegments(chunkBuffer, *models_->segmentationModel, segmentationChunkSamples);
    outcome.segmentationSeconds = platform::secondsSince(started);
    if (!embeddingExtractor) throw DiarizerError::notInitialized();

    const auto& activity = segmentation.segments.front(); // activity[frame][slot]
    const std::size_t frames = activity.size();

    // Frames where two or more slots speak at once are left out of every mask.
    started = Clock::now();
    std::vector<std::vector<float>> masks(slotCount, std::vector<float>(frames, 0.0f));
    std::array<float, slotCount> activeFrames{};
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float speaking = 0;
        for (int slot = 0; slot < slotCount; ++slot) speaking += activity[frame][slot];
        for (int slot = 0; slot < slotCount; ++slot) {
            if (speaking < 2) masks[slot][frame] = activity[frame][slot];
            activeFrames[slot] += activity[frame][slot];
        }
    }
    const auto embeddings = embeddingExtractor->getEmbeddings(chunkBuffer, masks, config_.minActiveFramesCount);
    outcome.embeddingSeconds = platform::secondsSince(started);

    started = Clock::now();
    std::array<std::string, slotCount> speakerIds;
    for (int slot = 0; slot < slotCount && slot < static_cast<int>(embeddings.size()); ++slot) {
        if (!(activeFrames[slot] > config_.minActiveFramesCount) || !validateEmbedding(embeddings[slot])) continue;
        const auto speaker = speakerManager.assignSpeaker(
            embeddings[slot], static_cast<float>(activeFrames[slot] * frameStepSeconds), std::nullopt);
        if (speaker) speakerIds[slot] = speaker->id();
    }
    outcome.clusteringSeconds = platform::secondsSince(started);

    for (int slot = 0; slot < slotCount; ++slot) {
        if (activeFrames[slot] < config_.minActiveFramesCount || speakerIds[slot].empty()) continue;
        const auto& embedding = embeddings[slot];
        const float norm = std::sqrt(platform::dsp::sumOfSquares(embedding.data(), embedding.size()));
        const float embeddingQuality = std::min(norm / 10.0f, 1.0f);

        const auto isActive = [&](std::size_t frame) {
            bool othersSpeak = false;
            for (int other = 0; other < slotCount; ++other)
                if (other != slot && activity[frame][other] > 0.3f) othersSpeak = true;
            return othersSpeak ? activity[frame][slot] > 0.15f : activity[frame][slot] > 0.3f;
        };
        const auto addRun = [&](std::size_t first, std::size_t end) {
            const double start = chunkOffset + static_cast<double>(first) * frameStepSeconds;
            const double stop = chunkOffset + static_cast<double>(end) * frameStepSeconds;
            if (static_cast<float>(stop - start) < config_.minSpeechDuration) return;
            const float quality = activeFrames[slot] / static_cast<float>(end - first) * embeddingQuality;
            outcome.segments.emplace_back(speakerIds[slot], embedding, static_cast<float>(start),
                                          static_cast<float>(stop), quality);
        };
        std::optional<std::size_t> runStart;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            if (isActive(frame)) {
                if (!runStart) runStart = frame;
            } else if (runStart) {
                addRun(*runStart, frame);
                runStart.reset();
            }
        }
        if (runStart) addRun(*runStart, frames);
    }
    std::stable_sort(outcome.segments.begin(), outcome.segments.end(),
                     [](const TimedSpeakerSegment& a, const TimedSpeakerSegment& b) {
                         return a.startTimeSeconds < b.startTimeSeconds;
                     });
    return outcome;
}

} // namespace halvenmoor
