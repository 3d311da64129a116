// The embedding worker of the preparation stage: windows arrive over the chunk stream in order,
// their FBANK features are computed in batches, every local speaker's mask is embedded, and the
// embeddings are projected by the PLDA transform in batches.

#include "Halvenmoor/Diarizer/Offline/OfflineEmbeddingExtractor.hpp"

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineProfiling.hpp"
#include "Halvenmoor/Diarizer/Offline/SegmentationChunkStream.hpp"
#include "Halvenmoor/Shared/LinearInterpolation.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>

namespace halvenmoor {

using offline_internal::formatText;
using offline_internal::milliseconds;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using Clock = std::chrono::steady_clock;

namespace {

// A weight must lie above this to count as speech, both when looking for overlap and when finding
// a mask's first and last frame.
constexpr float activeWeight = 0.001f;
// The overlap-free weight a mask needs, as a share of the window's frames: with 500 frames its sum
// must reach 100.
constexpr double minimumCleanShare = 0.2;

/// A whole number of the 64-bit range, or processingFailed naming what it was meant to be.
std::int64_t representable(double value, const char* what) {
    // Both callers round beforehand, so the cast drops no fraction. The range test stands before
    // it because casting an infinite, NaN or too large double is undefined.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        throw OfflineDiarizationError::processingFailed(std::string(what) + " is not a representable integer (" +
                                                        formatText("%g", value) + ")");
    return static_cast<std::int64_t>(value);
}

// The start value must be a float: with a plain 0 `std::accumulate` would sum in `int` and cut
// every partial sum down to a whole number.
float sumOf(const std::vector<float>& values) { return std::accumulate(values.begin(), values.end(), 0.0f); }

// Gives 0 for empty masks, masks of different lengths and masks without any weight, so these do
// not reach a positive skip threshold. Example: {1, 1, 0} against {1, 0, 0} is 1 / (√2 × 1) ≈
// 0.71.
float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    float dot = 0;
    float normA = 0;
    float normB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        normA += a[i] * a[i];
        normB += b[i] * b[i];
    }
    const float denominator = std::sqrt(normA) * std::sqrt(normB);
    return denominator > 0 ? dot / denominator : 0;
}

/// Terminates the stream when the run ends, however it ends.
struct StreamTermination {
    SegmentationChunkStream& stream;
    ~StreamTermination() { stream.terminate(); }
};

} // namespace

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const AudioSampleSource& audioSource,
                                                                         SegmentationChunkStream& chunks,
                                                                         const platform::CancellationToken& token) const {
    // Stands before everything else so that each way out below, an exception included, terminates
    // the stream and the producer does not go on for a reader that is gone.
    const StreamTermination termination{chunks};
    // Both batch sizes come out as the configured batch size limited to 1 to 32. They count
    // different things, though: windows for the FBANK run, embeddings for the PLDA projection.
    const std::size_t fbankBatchSize = static_cast<std::size_t>(std::min<std::int64_t>(modelBatchLimit_, 32));
    const std::size_t pldaBatchSize =
        static_cast<std::size_t>(std::max<std::int64_t>(1, std::min(modelBatchLimit_, config_.embedding.batchSize)));
    const double windowSeconds = config_.segmentation.windowDurationSeconds;
    const auto sampleRate = static_cast<double>(config_.segmentation.sampleRate);
    const bool maskSimilarity =
        config_.embedding.skipStrategy.kind == OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::maskSimilarity;
    const float skipThreshold = config_.embedding.skipStrategy.threshold;

    std::vector<TimedEmbedding> result;
    result.reserve(static_cast<std::size_t>(8 * modelBatchLimit_));
    std::vector<std::shared_ptr<MLMultiArray>> fbankInputs;
    std::vector<OfflineChunkBatchInfo> fbankInfos;
    fbankInputs.reserve(fbankBatchSize);
    fbankInfos.reserve(fbankBatchSize);
    // These two vectors grow and are cleared together; entry i of one belongs to entry i of the
    // other, which is how a projection finds its embedding again.
    std::vector<std::vector<float>> pldaEmbeddings;
    std::vector<OfflineEmbeddingPending> pending;
    pldaEmbeddings.reserve(pldaBatchSize);
    pending.reserve(pldaBatchSize);
    // Keyed by the speaker's slot within a window and filled only with the mask-similarity
    // strategy.
    std::map<std::int64_t, CachedSpeakerEmbedding> cache;
    std::vector<float> window(static_cast<std::size_t>(windowSamples_), 0.0f);
    const std::int64_t totalSamples = audioSource.sampleCount();
    // The interpolation plan depends only on the two lengths, so it is kept with its source frame
    // count and rebuilt when a window has another number of frames.
    std::optional<std::pair<std::int64_t, LinearInterpolationPlan>> plan;

    // Feeds the log and profiling lines at the end only; no result depends on it.
    struct {
        Clock::duration fbank{}, maskPrep{}, resample{}, embedding{}, plda{};
        std::int64_t windows = 0, fbankBatches = 0, evaluated = 0, valid = 0, skipped = 0, fallbackMasks = 0,
                     emptyMasks = 0, pldaBatches = 0, projected = 0;
        double activeFrames = 0;
    } stats;

    // A warm-up that fails is logged and passed over, since its output is not needed; the real
    // batches report the models' errors themselves.
    try {
        warmUp(token);
    } catch (const std::exception& error) {
        logger_.debug(std::string("Embedding warmup skipped due to error: ") + error.what());
    }

    // Projects everything waiting and appends it to `result` in the order it was queued, which
    // keeps windows and speakers in order. It runs whenever the batch is full and once more at the
    // end for the rest.
    const auto flushPlda = [&] {
        const auto started = Clock::now();
        auto projections = pldaTransform_.transform(pldaEmbeddings, token);
        stats.plda += Clock::now() - started;
        ++stats.pldaBatches;
        stats.projected += static_cast<std::int64_t>(projections.size());
        // Has to pass before the loop, which pairs projections with pending items by index.
        if (projections.size() != pending.size())
            throw OfflineDiarizationError::processingFailed("PldaRho batch size mismatch (expected " +
                                                            std::to_string(pending.size()) + ", got " +
                                                            std::to_string(projections.size()) + ")");
        for (std::size_t index = 0; index < pending.size(); ++index) {
            auto& item = pending[index];
            result.push_back(TimedEmbedding{item.chunkIndex, item.speakerIndex, item.startFrame, item.endFrame,
                                            std::move(item.frameWeights), item.startTime, item.endTime,
                                            std::move(item.embedding256), std::move(projections[index])});
        }
        // Both must be emptied, or the next flush would project and return the same embeddings
        // again.
        pldaEmbeddings.clear();
        pending.clear();
    };

    // Masks and embeddings of one window with its FBANK features.
    const auto embedWindow = [&](const OfflineChunkBatchInfo& info, const std::shared_ptr<MLMultiArray>& features) {
        const auto& rows = info.speakerWeights;
        const std::size_t n = rows.size();
        // The first row sets the number of speakers for the whole window; shorter rows are filled
        // up with zeros below and longer ones are cut off.
        const std::size_t speakers = n == 0 ? 0 : rows.front().size();
        if (n == 0 || speakers == 0) return;
        const double frameDuration = info.frameDuration;
        // The shortest mask in frames, rounded up: a minimum of 1 second with frames of 0.02
        // seconds gives 50. It is at least 1, also for a minimum of 0 seconds.
        const std::int64_t minFrames =
            frameDuration > 0
                ? std::max<std::int64_t>(1, representable(std::ceil(config_.embedding.minSegmentDurationSeconds /
                                                                     frameDuration),
                                                           "The minimum frame count of a mask"))
                : 1;
        std::vector<bool> overlapped(n, false);
        if (config_.embedding.excludeOverlap) {
            for (std::size_t f = 0; f < n; ++f) {
                int active = 0;
                for (const float weight : rows[f]) active += weight > activeWeight ? 1 : 0;
                // Two or more active speakers make an overlap: the weights {0.9, 0.4, 0} mark the
                // frame, {0.9, 0.0005, 0} do not.
                overlapped[f] = active >= 2;
            }
        }
        const auto frames = static_cast<std::int64_t>(n);
        const auto slots = static_cast<std::int64_t>(speakers);
        // The dimensions are part of the pool key, so windows of another size use another buffer.
        auto rowMajor = memoryOptimizer_->getPooledBuffer(
            "offline_embedding_row_major_" + std::to_string(n) + "_" + std::to_string(speakers), {frames, slots},
            MLMultiArrayDataType::float32);
        auto transposed = memoryOptimizer_->getPooledBuffer(
            "offline_embedding_transposed_" + std::to_string(speakers) + "_" + std::to_string(n), {slots, frames},
            MLMultiArrayDataType::float32);
        float* laidOut = rowMajor->data<float>();
        // A pooled buffer may hold an earlier window's weights, and rows shorter than `speakers`
        // do not overwrite their whole place.
        std::fill_n(laidOut, n * speakers, 0.0f);
        for (std::size_t f = 0; f < n; ++f)
            std::copy_n(rows[f].begin(), std::min(speakers, rows[f].size()), laidOut + f * speakers);
        float* bySpeaker = transposed->data<float>();
        // Puts each speaker's frames next to each other, so a mask is one plain range. With 4
        // frames and 3 speakers, frame 2 of speaker 1 moves from 2 × 3 + 1 = 7 to 1 × 4 + 2 = 6.
        // Every cell is written, so this buffer needs no clearing first.
        for (std::size_t f = 0; f < n; ++f)
            for (std::size_t s = 0; s < speakers; ++s) bySpeaker[s * n + f] = laidOut[f * speakers + s];

        for (std::size_t s = 0; s < speakers; ++s) {
            ++stats.evaluated;
            const auto prepStarted = Clock::now();
            // A copy of its own, because the buffer goes back into use for the next window while
            // the chosen mask lives on in the result.
            std::vector<float> mask(bySpeaker + s * n, bySpeaker + (s + 1) * n);
            if (sumOf(mask) <= 0) {
                stats.maskPrep += Clock::now() - prepStarted;
                ++stats.emptyMasks;
                continue;
            }
            // With overlap exclusion switched off this stays equal to the mask, and the two tests
            // below then judge the full mask.
            std::vector<float> clean = mask;
            if (config_.embedding.excludeOverlap)
                for (std::size_t f = 0; f < n; ++f)
                    if (overlapped[f]) clean[f] = 0;
            const float cleanSum = sumOf(clean);
            // This gate applies to the overlap-free weight before the fallback is considered, so a
            // speaker heard almost only in overlap is dropped, not embedded from the full mask.
            if (static_cast<double>(cleanSum) < minimumCleanShare * static_cast<double>(n)) {
                stats.maskPrep += Clock::now() - prepStarted;
                ++stats.emptyMasks;
                continue;
            }
            std::vector<float> chosen;
            // The sum of weights is compared with a frame count, so two frames of 0.5 count as
            // one. With 500 frames and a minimum of 150, a clean sum of 120 passes the gate of 100
            // but not this test, and the full mask is taken. The fallback needs a minimum above a
            // fifth of the frames.
            if (static_cast<double>(cleanSum) >= static_cast<double>(minFrames)) {
                chosen = std::move(clean);
            } else {
                chosen = std::move(mask);
                ++stats.fallbackMasks;
            }
            const float chosenSum = sumOf(chosen);
            stats.maskPrep += Clock::now() - prepStarted;

            const auto resampleStarted = Clock::now();
            std::vector<float> resampled;
            if (weightFrameCount_ >= 1) {
                if (frames == weightFrameCount_) {
                    resampled = chosen;
                } else {
                    // The plan also remembers the target length, which is fixed for the extractor,
                    // so only the source length has to be compared.
                    if (!plan || plan->first != frames)
                        plan.emplace(frames, makeLinearInterpolationPlan(frames, weightFrameCount_));
                    resampled = applyLinearInterpolationPlan(plan->second, chosen);
                }
            }
            stats.resample += Clock::now() - resampleStarted;
            // Tested again because the model gets the resampled weights, not the mask judged
            // above; without any weight left there is nothing to embed.
            if (resampled.empty() || sumOf(resampled) <= 0) {
                ++stats.emptyMasks;
                continue;
            }

            std::vector<float> embedding;
            const auto speaker = static_cast<std::int64_t>(s);
            bool reused = false;
            if (maskSimilarity) {
                // Compares the masks before resampling. After a hit the entry stays as it is, so
                // later masks are measured against the one the embedding was really computed from,
                // and small changes cannot add up unnoticed.
                if (const auto cached = cache.find(speaker);
                    cached != cache.end() && cosineSimilarity(chosen, cached->second.mask) >= skipThreshold) {
                    embedding = cached->second.embedding;
                    reused = true;
                    ++stats.skipped;
                }
            }
            if (!reused) {
                const auto embeddingStarted = Clock::now();
                embedding = runEmbedding(features, makeWeightInput(resampled), token);
                stats.embedding += Clock::now() - embeddingStarted;
                // Replaces the slot's entry only after a real model run, which keeps mask and
                // embedding a matching pair.
                if (maskSimilarity) cache[speaker] = CachedSpeakerEmbedding{chosen, embedding};
            }

            // Finds the first and last active frame of the chosen mask, so with a clean mask
            // overlapped frames at the edges shorten the span. Pauses in between remain part of
            // it.
            std::int64_t startFrame = 0;
            std::int64_t endFrame = 0;
            for (std::size_t f = 0; f < n; ++f) {
                if (chosen[f] > activeWeight) {
                    startFrame = static_cast<std::int64_t>(f);
                    break;
                }
            }
            endFrame = startFrame;
            // Counts down without an unsigned wrap: the test uses the old value and the body the
            // reduced one, so 3 frames are visited as 2, 1, 0.
            for (std::size_t f = n; f-- > 0;) {
                if (chosen[f] > activeWeight) {
                    endFrame = static_cast<std::int64_t>(f);
                    break;
                }
            }
            // Counts reused embeddings as well; each of them still gets its own frames, times and
            // projection.
            ++stats.valid;
            stats.activeFrames += static_cast<double>(chosenSum);
            // Copied here because the projection needs it and the pending item below takes over
            // the original; the copy has to come before that move.
            pldaEmbeddings.push_back(embedding);
            // `endFrame` is inclusive, so the end time adds one frame. With an offset of 20
            // seconds and frames of 0.02 seconds, frames 50 to 149 span 21.0 to 23.0 seconds.
            pending.push_back(OfflineEmbeddingPending{
                info.chunkIndex, speaker, startFrame, endFrame, std::move(chosen),
                info.chunkOffsetSeconds + frameDuration * static_cast<double>(startFrame),
                info.chunkOffsetSeconds + frameDuration * static_cast<double>(endFrame + 1), std::move(embedding)});
            // Tested after each single push, so the batch never grows past its size, even when one
            // window's speakers fall into two batches.
            if (pending.size() == pldaBatchSize) flushPlda();
        }
    };

    // Runs the queued windows through the FBANK model and then embeds them one after the other in
    // arrival order. Expects at least one queued window, which both callers make sure of.
    const auto processFbankBatch = [&] {
        const auto started = Clock::now();
        const auto features = runFbankBatch(fbankInputs, token);
        stats.fbank += Clock::now() - started;
        ++stats.fbankBatches;
        if (features.size() != fbankInfos.size())
            throw OfflineDiarizationError::processingFailed("FBANK batch produced mismatched output count (" +
                                                            std::to_string(features.size()) + " vs " +
                                                            std::to_string(fbankInfos.size()) + ")");
        for (std::size_t index = 0; index < fbankInfos.size(); ++index) embedWindow(fbankInfos[index], features[index]);
        if (maskSimilarity) cache.clear(); // a cached embedding serves one batch only
        // Inputs and infos are emptied together, because their shared index is what ties features
        // to a window.
        fbankInputs.clear();
        fbankInfos.clear();
    };

    while (auto chunk = chunks.next(token)) {
        token.checkCancellation();
        const std::size_t frames = chunk->speakerWeights.size();
        if (frames == 0) continue;
        // A missing frame duration is derived from the window: 10 seconds over 500 frames gives
        // 0.02 seconds. Frames is not 0 here thanks to the test above.
        const double frameDuration =
            chunk->frameDuration > 0 ? chunk->frameDuration : windowSeconds / static_cast<double>(frames);
        const double offset = std::isfinite(chunk->chunkOffsetSeconds)
                                  ? chunk->chunkOffsetSeconds
                                  : windowSeconds * static_cast<double>(chunk->chunkIndex);
        const std::int64_t startSample =
            representable(std::round(offset * sampleRate), "The first sample of a segmentation window");
        // An offset before the recording starts at sample 0; one past its end lands on
        // `totalSamples`, which leaves no samples and drops the window below.
        const std::int64_t start = std::clamp<std::int64_t>(startSample, 0, totalSamples);
        // Limits the length by what remains before adding it, so the sum cannot pass the end or
        // overflow. With 1000000 samples, a start at 960000 and a window of 160000, 40000 samples
        // are valid.
        const std::int64_t end = std::min(totalSamples, start + std::min(windowSamples_, totalSamples - start));
        if (end <= start) continue;

        // The buffer is shared by all windows; without this, old samples would stay wherever the
        // source writes fewer than a full window.
        std::fill(window.begin(), window.end(), 0.0f);
        audioSource.copySamples(window.data(), start, windowSamples_);
        // The valid samples are copied into an array of their own, so `window` can be overwritten
        // while the batch is still filling.
        fbankInputs.push_back(makeFbankInput(window, end - start));
        ++stats.windows;
        fbankInfos.push_back(
            OfflineChunkBatchInfo{chunk->chunkIndex, offset, frameDuration, std::move(chunk->speakerWeights)});
        if (fbankInfos.size() == fbankBatchSize) processFbankBatch();
    }
    // The remaining windows come first, because embedding them can add to `pending`; flushing the
    // projections earlier would lose those.
    if (!fbankInfos.empty()) processFbankBatch();
    if (!pending.empty()) flushPlda();

    if (stats.valid < 1) {
        logger_.debug("Embedding extractor produced no valid speaker masks");
    } else {
        // The mean is taken over sums of weights, so soft masks give fractions of a frame. The
        // division is covered by the test for at least one valid mask.
        logger_.debug(formatText("Embedding masks generated: %zu (meanActiveFrames=%.2f, fallbackMasks=%lld, emptyMasks=%lld)",
                                 result.size(), stats.activeFrames / static_cast<double>(stats.valid),
                                 static_cast<long long>(stats.fallbackMasks), static_cast<long long>(stats.emptyMasks)));
    }
    if (stats.windows > 0 || stats.evaluated > 0 || stats.projected > 0) {
        // Returns 0 for a count of 0, so a run without windows or valid masks does not divide by
        // zero.
        const auto per = [](Clock::duration total, std::int64_t divisor) {
            return divisor < 1 ? 0.0 : milliseconds(total) / static_cast<double>(divisor);
        };
        // The embedding time is divided by all valid masks, including reused ones that cost no
        // model run, so the value per mask falls as more are skipped.
        std::string line = formatText(
            "Embedding timings: fbankTotal=%.2fms (perWindow=%.3fms), maskPrepTotal=%.2fms (perEval=%.3fms), "
            "resampleTotal=%.2fms (perValid=%.3fms), embeddingTotal=%.2fms (perValid=%.3fms), pldaTotal=%.2fms "
            "(perValid=%.3fms), batches(fbank=%lld, plda=%lld)",
            milliseconds(stats.fbank), per(stats.fbank, stats.windows), milliseconds(stats.maskPrep),
            per(stats.maskPrep, stats.evaluated), milliseconds(stats.resample), per(stats.resample, stats.valid),
            milliseconds(stats.embedding), per(stats.embedding, stats.valid), milliseconds(stats.plda),
            per(stats.plda, stats.valid), static_cast<long long>(stats.fbankBatches),
            static_cast<long long>(stats.pldaBatches));
        if (stats.skipped > 0)
            line += ", skipped=" + std::to_string(stats.skipped) + "/" + std::to_string(stats.valid);
        logger_.debug(line);
        writeProfilingLine(line);
    }
    return result;
}

} // namespace halvenmoor
