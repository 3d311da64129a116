/*
 * Turns a recording into frame-level speaker activity by running a segmentation model over
 * overlapping windows. A run checks its sizes, tries one warm-up prediction, then goes batch by
 * batch: windows are cut from the source into a pooled input buffer, the model scores them, and
 * the scores are normalised and mapped through the powerset table to speaker weights. One rolling
 * sample window and the position of the last start are carried from batch to batch, so windows
 * have to be cut in order. Statistics are gathered along the way and feed only the log and
 * profiling lines at the end, never the returned output.
 */
#include "Halvenmoor/Diarizer/Offline/OfflineSegmentationProcessor.hpp"

#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineProfiling.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ML/ZeroCopyFeatureProvider.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace halvenmoor {

using offline_internal::formatText;
using offline_internal::milliseconds;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using Clock = std::chrono::steady_clock;

namespace {

// Frame decoding clamps the winning class to tableSize - 1 and indexes `powerset` with it, so the
// table built in the constructor must hold at least this many entries.
constexpr std::size_t tableSize = 8;
constexpr std::array<float, 9> probabilityThresholds{0.5f, 0.7f, 0.8f, 0.9f, 0.95f, 0.98f, 0.99f, 0.995f, 0.999f};

/// What a run gathers for its diagnostic lines.
struct Statistics {
    std::array<std::int64_t, tableSize> winnerCounts{};
    std::array<float, tableSize> probabilitySums{};
    std::int64_t speechFrames = 0;
    float winningSum = 0;
    // Minimum and maximum start at the opposite ends of the probability range, so the first speech
    // frame replaces both. They mean nothing while speechFrames is 0.
    float winningMin = 1.0f;
    float winningMax = 0.0f;
    float emptyOnSpeechSum = 0;
    std::array<std::int64_t, probabilityThresholds.size()> thresholdCounts{};
    // Counts by summed speech probability against the onset threshold, whereas speechFrames counts
    // by winning class, so the two can differ for the same audio.
    std::int64_t maskSpeechFrames = 0;
    std::int64_t windows = 0;
    Clock::duration prepare{};
    Clock::duration prediction{};
};

// The opening bracket makes the length 1, so a longer text means a name is already there and a
// comma is due. Two names give ["a", "b"], an empty set gives [].
std::string namesLiteral(const std::set<std::string>& names) {
    std::string text = "[";
    for (const auto& name : names) text += (text.size() > 1 ? ", \"" : "\"") + name + "\"";
    return text + "]";
}

/// The scores array of the output: "segments", else "log_probs", else the first array output.
std::shared_ptr<MLMultiArray> scoresOf(const platform::MLDictionaryFeatureProvider& output) {
    for (const char* name : {"segments", "log_probs"})
        if (auto array = output.multiArray(name)) return array;
    for (const auto& name : output.featureNames())
        if (auto array = output.multiArray(name)) return array;
    throw OfflineDiarizationError::processingFailed("Segmentation model missing expected multiarray output. Available: " +
                                                    namesLiteral(output.featureNames()));
}

/// Fills `window` with the samples of [start, start + window size) of the source, zeros past its
/// end; reuses the overlap with the previous window when `slide` samples moved on.
void fillWindow(std::vector<float>& window, const AudioSampleSource& source, std::int64_t start, std::int64_t total,
                std::int64_t slide) {
    // With a window of 10, a slide of 4, start 4 and 12 samples in total, the last 6 samples move
    // to the front, the fresh part begins at sample 10, 2 samples are copied and 2 are zeroed.
    const auto size = static_cast<std::int64_t>(window.size());
    if (slide > 0 && slide < size) {
        // Source and destination overlap whenever the slide is less than half the window, which
        // memmove allows and memcpy does not.
        std::memmove(window.data(), window.data() + slide, static_cast<std::size_t>(size - slide) * sizeof(float));
        const std::int64_t offset = start + size - slide;
        // The clamp gives 0 once the offset lies past the end of the source, so the source is
        // never asked for samples it does not have and the whole fresh part becomes silence.
        const std::int64_t available = std::clamp<std::int64_t>(total - offset, 0, slide);
        float* fresh = window.data() + (size - slide);
        if (available > 0) source.copySamples(fresh, offset, available);
        std::fill(fresh + available, fresh + slide, 0.0f);
        return;
    }
    // Full load for the first window, or when windows do not overlap and nothing can be reused.
    // Old contents are overwritten completely, either by samples or by zeros.
    const std::int64_t available = std::clamp<std::int64_t>(total - start, 0, size);
    if (available > 0) source.copySamples(window.data(), start, available);
    std::fill(window.begin() + available, window.end(), 0.0f);
}

} // namespace

OfflineSegmentationProcessor::OfflineSegmentationProcessor()
    : signposter(diarizationSignposter()), memoryOptimizer(std::make_shared<ANEMemoryOptimizer>()),
      powerset{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}} {}

std::int64_t OfflineSegmentationProcessor::batchLimit(const platform::MLModel& segmentationModel) {
    for (const auto& input : segmentationModel.modelDescription().inputs) {
        // Inputs without a usable shape are passed over. A first dimension of 1 gives batches of
        // 1, one of 64 is cut to 32, and one below 1 sets no limit here, so the default at the end
        // applies.
        if (input.name != "audio" || !input.multiArrayConstraint || input.multiArrayConstraint->shape.empty()) continue;
        const std::int64_t first = input.multiArrayConstraint->shape.front();
        if (first >= 1) return std::min(first, maxBatchSize);
    }
    return maxBatchSize;
}

void OfflineSegmentationProcessor::warmUp(const platform::MLModel& segmentationModel, std::int64_t chunkSize,
                                          const platform::CancellationToken& token) const {
    auto input = memoryOptimizer->getPooledBuffer("offline_segmentation_warmup_" + std::to_string(chunkSize),
                                                  {1, 1, chunkSize}, MLMultiArrayDataType::float32);
    // The buffer comes from a pool, so its contents are set explicitly rather than assumed to be
    // silence.
    input->fill(0);
    const ZeroCopyDiarizerFeatureProvider provider({{"audio", MLFeatureValue(input)}});
    prefetchToNeuralEngine(*input);
    platform::MLPredictionOptions options;
    options.cancellation = token.stopToken();
    segmentationModel.prediction(provider, options);
}

void OfflineSegmentationProcessor::writeProfilingLine(const std::string& line) {
    offline_internal::writeProfilingLine(line, "OfflineSegmentation");
}

// An exception leaves the caller without any output, even for batches already decoded, although
// the handler may have received their windows by then.
SegmentationOutput OfflineSegmentationProcessor::runSegmentation(const AudioSampleSource& audioSource,
                                                                 const platform::MLModel& segmentationModel,
                                                                 const OfflineDiarizerConfig& config,
                                                                 const ChunkHandler& onChunk,
                                                                 const platform::CancellationToken& token) const {
    const std::int64_t total = audioSource.sampleCount();
    if (total < 1) throw OfflineDiarizationError::noSpeechDetected();
    const std::int64_t windowSamples = config.samplesPerWindow();
    const std::int64_t step = config.samplesPerStep();
    // Checked before the window vector is sized, since a negative count cast to size_t would ask
    // for an enormous allocation.
    if (windowSamples < 1)
        throw OfflineDiarizationError::processingFailed("Segmentation window holds " + std::to_string(windowSamples) +
                                                        " samples");
    logger.debug("Offline segmentation: chunkSize=" + std::to_string(windowSamples) +
                  ", stepSize=" + std::to_string(step) + ", totalSamples=" + std::to_string(total));
    std::vector<float> window(static_cast<std::size_t>(windowSamples), 0.0f);

    // The warm-up is optional, so its failure is only logged and the real predictions decide
    // whether the run succeeds. If a cancellation ends up in this catch, the check just before the
    // batch loop still raises it.
    try {
        warmUp(segmentationModel, windowSamples, token);
    } catch (const std::exception& error) {
        logger.debug(std::string("Segmentation warmup skipped due to error: ") + error.what());
    }

    // Rounds up so that the tail of the recording gets a window of its own. 100 samples with a
    // step of 30 give 3 + 1 = 4 windows, starting at 0, 30, 60 and 90; whatever reaches past
    // sample 100 is padded with zeros.
    const std::int64_t windowCount = total / step + (total % step != 0 ? 1 : 0);
    const std::int64_t batchSize = batchLimit(segmentationModel);
    if (windowCount < 1) throw OfflineDiarizationError::processingFailed("Segmentation produced no analysis windows");

    const float onset = config.segmentation.speechOnsetThreshold;
    const double windowSeconds = config.segmentation.windowDurationSeconds;
    const auto sampleRate = static_cast<double>(config.segmentation.sampleRate);
    SegmentationOutput output;
    // Must agree with the width of the weight rows and with the bound on speaker indices in the
    // decoding loop, both of which are 3.
    output.numSpeakers = 3;
    output.logProbs.reserve(static_cast<std::size_t>(windowCount));
    output.speakerWeights.reserve(static_cast<std::size_t>(windowCount));
    output.chunkOffsets.reserve(static_cast<std::size_t>(windowCount));
    Statistics stats;
    bool handlerStopped = false;
    std::int64_t chunkIndex = 0;
    // -1 marks that `window` holds no audio yet, which forces a full load for the first window.
    std::int64_t previousStart = -1;
    std::vector<float> probabilities;

    token.checkCancellation();
    for (std::int64_t firstWindow = 0; firstWindow < windowCount; firstWindow += batchSize) {
        // The last batch takes what is left: 70 windows at a limit of 32 run as 32, 32 and 6. The
        // batch size is part of the pool key because the buffer's shape depends on it.
        const std::int64_t n = std::min(batchSize, windowCount - firstWindow);
        auto input = memoryOptimizer->getPooledBuffer(
            "offline_segmentation_audio_" + std::to_string(n) + "_" + std::to_string(windowSamples),
            {n, 1, windowSamples}, MLMultiArrayDataType::float32);

        const auto prepareStart = Clock::now();
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t start = (firstWindow + i) * step;
            // Reuse is valid only if `window` still holds the window exactly one step earlier.
            // Both it and previousStart live outside the batch loop, so the overlap also carries
            // over from the last window of one batch to the first of the next.
            const bool slides = step < windowSamples && previousStart >= 0 && start == previousStart + step;
            fillWindow(window, audioSource, start, total, slides ? step : 0);
            // The samples are copied rather than built in place because the next slide needs this
            // window again. Slot i of the batch begins at i * windowSamples.
            std::copy(window.begin(), window.end(), input->data<float>() + i * windowSamples);
            previousStart = start;
        }
        stats.prepare += Clock::now() - prepareStart;

        const ZeroCopyDiarizerFeatureProvider provider({{"audio", MLFeatureValue(input)}});
        platform::MLPredictionOptions options;
        options.cancellation = token.stopToken();
        prefetchToNeuralEngine(*input);
        // Declared outside the inner scope so that the result outlives it for decoding, while the
        // interval and the prediction timer leave decoding out.
        platform::MLDictionaryFeatureProvider prediction;
        {
            auto interval = signposter.beginInterval("Segmentation Model Prediction");
            token.checkCancellation();
            const auto predictionStart = Clock::now();
            prediction = segmentationModel.prediction(provider, options);
            stats.prediction += Clock::now() - predictionStart;
        }

        auto scores = scoresOf(prediction);
        const auto shape = scores->shape();
        // A two-dimensional output has no batch dimension and is read as one window, so it passes
        // the check below only when a single window was sent.
        std::int64_t batch = 1;
        std::int64_t frames = 0;
        std::int64_t classes = 0;
        if (shape.size() == 3) {
            batch = shape[0];
            frames = shape[1];
            classes = shape[2];
        } else if (shape.size() == 2) {
            frames = shape[0];
            classes = shape[1];
        } else {
            throw OfflineDiarizationError::processingFailed("Unexpected segmentation output shape " +
                                                            MLMultiArray::shapeDescription(shape));
        }
        // Decoding walks n windows through the raw values, so fewer returned windows would mean
        // reading past the end of the array.
        if (batch != n)
            throw OfflineDiarizationError::processingFailed("Segmentation model returned " + std::to_string(batch) +
                                                            " windows for a batch of " + std::to_string(n));
        if (classes < 1)
            throw OfflineDiarizationError::processingFailed("Segmentation output " +
                                                            MLMultiArray::shapeDescription(shape) + " has no classes");
        // Only logged, and the run goes on: the log-probabilities keep every class, while the
        // speaker lookup clamps to the last table entry.
        if (classes > static_cast<std::int64_t>(tableSize))
            logger.error("Segmentation model returned " + std::to_string(classes) + " classes but only " +
                         std::to_string(tableSize) + " powerset entries available");
        // Decoding reads the scores through a plain float pointer with rows packed one after
        // another, so another data type or a strided layout is first copied into a dense float
        // array.
        if (scores->dataType() != MLMultiArrayDataType::float32 || !scores->isContiguous()) {
            auto dense = std::make_shared<MLMultiArray>(shape, MLMultiArrayDataType::float32);
            dense->copyValues(*scores);
            scores = std::move(dense);
        }

        // A 10 s window with 500 frames gives 0.02 s per frame. Both values are written again for
        // each batch, and those of the last batch stay in the output.
        const double frameDuration = windowSeconds / static_cast<double>(frames);
        output.numFrames = frames;
        output.frameDuration = frameDuration;
        const float* values = scores->data<float>();
        const auto classCount = static_cast<std::size_t>(classes);
        probabilities.resize(classCount);
        for (std::int64_t b = 0; b < n; ++b) {
            const std::int64_t start = (firstWindow + b) * step;
            const double offset = static_cast<double>(start) / sampleRate;
            output.chunkOffsets.push_back(offset);
            std::vector<std::vector<float>> logProbs(static_cast<std::size_t>(frames));
            std::vector<std::vector<float>> weights(static_cast<std::size_t>(frames), std::vector<float>(3, 0.0f));
            for (std::int64_t f = 0; f < frames; ++f) {
                const float* row = values + static_cast<std::size_t>(b * frames + f) * classCount;
                std::size_t winner = 0;
                // The strict comparison lets the lower class win a tie. If no score exceeds this
                // start value, as when all are NaN or minus infinity, the winner stays 0, which
                // means nobody speaks.
                float best = -std::numeric_limits<float>::max();
                float maximum = -std::numeric_limits<float>::infinity();
                for (std::size_t c = 0; c < classCount; ++c) {
                    if (row[c] > best) {
                        best = row[c];
                        winner = c;
                    }
                    maximum = std::max(maximum, row[c]);
                }
                // Log-sum-exp with the maximum taken out, so the largest exponent is 0 and exp
                // cannot overflow. Scores 0 and 2 give 2 + log(1 + e^-2) ≈ 2.127, hence
                // log-probabilities of about -2.127 and -0.127 and probabilities of about 0.12 and
                // 0.88. Scores that are already normalised sum to about 1 and pass nearly
                // unchanged.
                float logSumExp = maximum;
                if (std::isfinite(maximum)) {
                    float sum = 0;
                    for (std::size_t c = 0; c < classCount; ++c) sum += std::exp(row[c] - maximum);
                    logSumExp = maximum + std::log(sum);
                }
                auto& logRow = logProbs[static_cast<std::size_t>(f)];
                logRow.resize(classCount);
                for (std::size_t c = 0; c < classCount; ++c) {
                    logRow[c] = row[c] - logSumExp;
                    probabilities[c] = std::exp(logRow[c]);
                }
                for (std::size_t c = 0; c < std::min(classCount, tableSize); ++c)
                    stats.probabilitySums[c] += probabilities[c];
                if (winner < tableSize) ++stats.winnerCounts[winner];

                // A winner of 9 becomes entry 7 and marks all three speakers. The entry never
                // exceeds the winner, so it is also a valid index into `probabilities`.
                const std::size_t entry = std::min(winner, tableSize - 1);
                for (const int speaker : powerset[entry])
                    if (speaker < 3) weights[static_cast<std::size_t>(f)][static_cast<std::size_t>(speaker)] = 1.0f;
                if (!powerset[entry].empty()) {
                    const float winning = probabilities[entry];
                    ++stats.speechFrames;
                    stats.winningSum += winning;
                    stats.winningMin = std::min(stats.winningMin, winning);
                    stats.winningMax = std::max(stats.winningMax, winning);
                    // The counts are cumulative: a winning probability of 0.96 adds to the first
                    // five thresholds, 0.5 to 0.95.
                    for (std::size_t t = 0; t < probabilityThresholds.size(); ++t)
                        if (winning >= probabilityThresholds[t]) ++stats.thresholdCounts[t];
                    stats.emptyOnSpeechSum += probabilities[0];
                }
                // One minus the empty class is the summed probability of all other classes. With
                // 0.4 for nobody and 0.1 for each of six speech classes, nobody wins, yet the sum
                // of 0.6 counts as speech at an onset of 0.5. The speaker weights do not depend on
                // this.
                if (std::clamp(1.0f - probabilities[0], 0.0f, 1.0f) >= onset) ++stats.maskSpeechFrames;
            }

            if (chunkIndex == 0) {
                std::array<std::int64_t, 3> speaking{};
                for (const auto& frameWeights : weights)
                    for (std::size_t s = 0; s < 3; ++s) speaking[s] += frameWeights[s] >= onset ? 1 : 0;
                logger.debug("Chunk 0 speaker frame counts: [" + std::to_string(speaking[0]) + ", " +
                             std::to_string(speaking[1]) + ", " + std::to_string(speaking[2]) + "]");
            }
            // Has to come before the moves below, which empty both vectors. The call is
            // synchronous, so a slow handler holds up the next window.
            if (onChunk && !handlerStopped) {
                handlerStopped = onChunk(SegmentationChunk{chunkIndex, offset, frameDuration, logProbs, weights});
            }
            output.logProbs.push_back(std::move(logProbs));
            output.speakerWeights.push_back(std::move(weights));
            ++chunkIndex;
            ++stats.windows;
        }
        // Also runs after the last batch, so a cancellation arriving that late still discards the
        // finished result.
        token.checkCancellation();
    }
    output.numChunks = static_cast<std::int64_t>(output.logProbs.size());

    std::int64_t counted = 0;
    // Class 0 is the empty class, so the total minus its count is the number of frames won by a
    // speech class.
    for (const auto count : stats.winnerCounts) counted += count;
    if (counted > 0) {
        const double speech = static_cast<double>(counted - stats.winnerCounts[0]);
        logger.debug(formatText("Segmentation histogram: speechFrames=%lld totalFrames=%lld speechRatio=%.3f "
                                "avgNonSpeechProb=%.3f",
                                static_cast<long long>(counted - stats.winnerCounts[0]), static_cast<long long>(counted),
                                speech / static_cast<double>(counted),
                                static_cast<double>(stats.probabilitySums[0]) / static_cast<double>(counted)));
    }
    const std::int64_t allFrames = output.numChunks * output.numFrames;
    if (allFrames > 0) {
        // Frames of overlapping windows count once per window, so the seconds are summed over
        // windows and can exceed the length of the recording.
        logger.debug(formatText("Segmentation mask speech frames = %lld / %lld (ratio=%.3f, speechSeconds≈%.1fs)",
                                static_cast<long long>(stats.maskSpeechFrames), static_cast<long long>(allFrames),
                                static_cast<double>(stats.maskSpeechFrames) / static_cast<double>(allFrames),
                                output.frameDuration * static_cast<double>(stats.maskSpeechFrames)));
    }
    if (stats.speechFrames > 0) {
        const auto count = static_cast<double>(stats.speechFrames);
        logger.debug(formatText("Winning speaker probability stats: count=%lld, avg=%.3f, min=%.3f, max=%.3f",
                                static_cast<long long>(stats.speechFrames), static_cast<double>(stats.winningSum) / count,
                                static_cast<double>(stats.winningMin), static_cast<double>(stats.winningMax)));
        std::string distribution;
        for (std::size_t t = 0; t < probabilityThresholds.size(); ++t)
            distribution += formatText("%s≥%.3f:%lld", t == 0 ? "" : ", ", static_cast<double>(probabilityThresholds[t]),
                                       static_cast<long long>(stats.thresholdCounts[t]));
        logger.debug("Winning probability distribution " + distribution);
        logger.debug(formatText("Empty-class probability on speech frames: avg=%.3f",
                                static_cast<double>(stats.emptyOnSpeechSum) / count));
    }
    if (stats.windows > 0) {
        // Preparation covers only cutting and copying windows, prediction only the model call.
        // Decoding and the handler's time appear in neither.
        const double prepareMs = milliseconds(stats.prepare);
        const double predictionMs = milliseconds(stats.prediction);
        const auto windows = static_cast<double>(stats.windows);
        const std::string line =
            formatText("Segmentation timings: windows=%lld prepareTotal=%.2fms (perWindow=%.4fms) predictionTotal=%.2fms "
                       "(perWindow=%.4fms)",
                       static_cast<long long>(stats.windows), prepareMs, prepareMs / windows, predictionMs,
                       predictionMs / windows);
        logger.debug(line);
        writeProfilingLine(line);
    }
    return output;
}

} // namespace halvenmoor
