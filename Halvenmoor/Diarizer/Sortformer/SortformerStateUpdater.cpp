/*
 * Moves one chunk's model output through the streaming state: core embeddings enter at the FIFO's
 * end, leave from its front into the speaker cache, and the cache is cut back once it exceeds its
 * capacity. Embeddings and probabilities travel as parallel frame-major arrays, so whatever shifts
 * one must shift the other by the same number of frames. Popped frames refine the silence mean
 * before compression runs, because compression fills its silence rows from that mean. The stream's
 * data lives in the state the caller passes in, so chunks must arrive in stream order.
 */
#include "Halvenmoor/Diarizer/Sortformer/SortformerStateUpdater.hpp"

#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"
#include "Halvenmoor/Diarizer/SpeakerCache/SpeakerCacheCompression.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace halvenmoor {
namespace {

// Widths of one row: frame i starts at i * S in a probability array and at i * D in an embedding
// array.
constexpr std::int64_t S = SortformerConfig::numSpeakers;
constexpr std::int64_t D = SortformerConfig::preEncoderDims;

// Both counts are in values, not frames.
std::string shortfall(std::int64_t needed, std::size_t actual) {
    return std::to_string(needed) + " > " + std::to_string(actual);
}

// Copies the half-open range [from, to), counted in values. Bounds are not tested here, so callers
// must establish them first.
template <typename Values> auto slice(const Values& values, std::int64_t from, std::int64_t to) {
    return std::vector<float>(values.begin() + from, values.begin() + to);
}

} // namespace

SortformerStateUpdater::SortformerStateUpdater(SortformerConfig config)
    : logger_("SortformerStateUpdater"), config_(std::move(config)) {}

// An input of 0 gives 0.5; for a strongly negative x the exponential overflows to infinity and the
// quotient becomes 0.
std::vector<float> SortformerStateUpdater::applySigmoid(std::span<const float> values) {
    std::vector<float> result(values.size());
    std::transform(values.begin(), values.end(), result.begin(), [](float x) { return 1.0f / (1.0f + std::exp(-x)); });
    return result;
}

StreamingUpdateResult SortformerStateUpdater::streamingUpdate(SortformerStreamingState& state,
                                                              std::span<const float> chunk,
                                                              std::span<const float> preds, std::int64_t lc,
                                                              std::int64_t rc) const {
    // The lengths before the update are kept because they describe the layout of preds: C0 cached
    // frames, F0 FIFO frames, then the chunk's frames, packed without gaps.
    const std::int64_t C0 = state.spkcacheLength;
    const std::int64_t F0 = state.fifoLength;
    const auto count = static_cast<std::int64_t>(preds.size());
    // Caller faults that would read out of bounds are refused before anything changes.
    if (static_cast<std::int64_t>(state.meanSilenceEmbedding.size()) < D)
        throw SortformerError::invalidState("the silence profile holds " +
                                            std::to_string(state.meanSilenceEmbedding.size()) + " values, expected " +
                                            std::to_string(D));
    if (C0 < 0 || F0 < 0 || lc < 0 || rc < 0 || static_cast<std::int64_t>(state.spkcache.size()) < C0 * D ||
        static_cast<std::int64_t>(state.fifo.size()) < F0 * D)
        throw SortformerError::invalidState("the speaker cache or FIFO holds fewer frames than its length");

    // 1. The FIFO frames carry the model's latest view of them.
    if (F0 > 0) {
        if (count < S * (C0 + F0))
            throw SortformerError::insufficientPredsLength("Not enough predictions for FIFO in streaming update: " +
                                                           shortfall(S * (C0 + F0), preds.size()));
        // Replaces the stored probabilities instead of appending, so they line up again with the
        // F0 frames now in the FIFO.
        state.fifoPreds = slice(preds, S * C0, S * (C0 + F0));
    }
    // 2. The chunk's core embeddings.
    const std::int64_t n = static_cast<std::int64_t>(chunk.size()) / D;
    // The core is what the two contexts leave over: 9 frames with lc 1 and rc 2 give g = 6. Below
    // zero the contexts alone exceed the chunk; zero is accepted and adds no frames.
    const std::int64_t g = n - lc - rc;
    if (g < 0 || static_cast<std::int64_t>(chunk.size()) < (lc + g) * D)
        throw SortformerError::insufficientChunkLength("Not enough chunk embeddings for streaming update: " +
                                                       shortfall(std::max(lc + g, lc + rc) * D, chunk.size()));
    // 3. The chunk's probabilities.
    const std::int64_t a = S * (C0 + F0 + lc), b = S * (C0 + F0 + lc + g), c = S * (C0 + F0 + lc + g + rc);
    // c is the largest of the three bounds, so passing this test covers both slices below; b just
    // selects which part the message names.
    if (count < c) {
        throw SortformerError::insufficientPredsLength(
            count >= b ? "Not enough predictions for tentative predictions in streaming update: " + shortfall(c, preds.size())
                       : "Not enough predictions for chunk in streaming update: " + shortfall(b, preds.size()));
    }
    // With S = 4, C0 = 10, F0 = 5, lc = 1, g = 6 and rc = 2, the core covers values 64 to 88 and
    // the right context 88 to 96.
    auto confirmed = slice(preds, a, b);
    auto tentative = slice(preds, b, c);

    // 4. The core joins the FIFO.
    state.fifo.insert(state.fifo.end(), chunk.begin() + lc * D, chunk.begin() + (lc + g) * D);
    // Grows by the core alone. The right context stays out because its frames are still tentative
    // and would be stored twice once they return as core.
    state.fifoLength = F0 + g;
    if (!state.fifoPreds) state.fifoPreds.emplace();
    state.fifoPreds->insert(state.fifoPreds->end(), confirmed.begin(), confirmed.end());

    // 5. The FIFO's overflow moves to the speaker cache.
    if (state.fifoLength > config_.fifoLen) {
        // Pops at least a whole update period, so the cache is not touched for every small excess.
        // With fifoLen 40, 46 frames held and a period of 30, the excess is 6 but 30 frames leave
        // and 16 stay; a period of 60 is capped at the 46 held.
        const std::int64_t popOut =
            std::min(state.fifoLength, std::max(config_.spkcacheUpdatePeriod, state.fifoLength - config_.fifoLen));
        // Copied out because the erase below removes the source while the popped rows are still
        // needed for the cache.
        const auto poppedEmbeddings = slice(state.fifo, 0, popOut * D);
        const auto availablePreds = static_cast<std::int64_t>(state.fifoPreds->size());
        const auto poppedPreds = slice(*state.fifoPreds, 0, std::min(popOut * S, availablePreds));
        updateSilenceProfile(state, poppedEmbeddings, poppedPreds, popOut);
        state.fifo.erase(state.fifo.begin(), state.fifo.begin() + popOut * D);
        state.fifoPreds->erase(state.fifoPreds->begin(), state.fifoPreds->begin() + static_cast<std::ptrdiff_t>(poppedPreds.size()));
        state.fifoLength -= popOut;
        state.spkcache.insert(state.spkcache.end(), poppedEmbeddings.begin(), poppedEmbeddings.end());
        state.spkcacheLength += popOut;
        // Before the first overflow there is nothing to append to; the branch below then builds
        // the whole array.
        if (state.spkcachePreds) state.spkcachePreds->insert(state.spkcachePreds->end(), poppedPreds.begin(), poppedPreds.end());
        if (state.spkcacheLength > config_.spkcacheLen) {
            if (!state.spkcachePreds) {
                // First overflow: the model's view of the frames cached before this call.
                auto cached = slice(preds, 0, std::min(S * C0, count));
                // Cached frames first, popped ones after: the order of spkcache, so row i means
                // the same frame in both arrays.
                cached.insert(cached.end(), poppedPreds.begin(), poppedPreds.end());
                state.spkcachePreds = std::move(cached);
            }
            compressSpeakerCache(state);
        }
    }
    return StreamingUpdateResult(std::move(confirmed), std::move(tentative), S);
}

// Folds the silent frames among the popped ones into the running mean without keeping the frames
// themselves. A frame is silent when its probabilities, summed over the speaker slots, stay below
// the threshold; missing probabilities count as 0.
void SortformerStateUpdater::updateSilenceProfile(SortformerStreamingState& state, std::span<const float> embeddings,
                                                  std::span<const float> probabilities, std::int64_t frames) const {
    for (std::int64_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::int64_t k = 0; k < S; ++k) {
            const auto index = static_cast<std::size_t>(i * S + k);
            if (index < probabilities.size()) sum += probabilities[index];
        }
        // Written as a negation so that a NaN sum also skips the frame and cannot spoil the mean.
        if (!(config_.silenceThreshold > sum)) continue;
        const float k = static_cast<float>(state.silenceFrameCount);
        for (std::int64_t d = 0; d < D; ++d) {
            auto& mean = state.meanSilenceEmbedding[static_cast<std::size_t>(d)];
            // Incremental mean: a mean of 2 over 3 frames and a new value of 6 give (2 * 3 + 6) /
            // 4 = 3.
            mean = (mean * k + embeddings[static_cast<std::size_t>(i * D + d)]) / (k + 1);
        }
        // Counted after the loop, so all dimensions are weighted with the same old count.
        ++state.silenceFrameCount;
    }
}

// Needs spkcachePreds to be set, as it dereferences the optional unchecked; streamingUpdate fills
// it before calling.
void SortformerStateUpdater::compressSpeakerCache(SortformerStreamingState& state) const {
    const std::int64_t N = state.spkcacheLength;
    const std::int64_t L = config_.spkcacheLen;
    if (static_cast<std::int64_t>(state.spkcachePreds->size()) < N * S)
        throw SortformerError::insufficientPredsLength("Not enough speaker-cache predictions for compression: " +
                                                       shortfall(N * S, state.spkcachePreds->size()));
    // The closing false lets any non-zero bonus for the newest rows apply, a negative one
    // included.
    const SpeakerCacheCompression compression{S,
                                              D,
                                              L,
                                              config_.spkcacheSilFramesPerSpk,
                                              config_.predScoreThreshold,
                                              config_.scoresBoostLatest,
                                              config_.strongBoostRate,
                                              config_.weakBoostRate,
                                              config_.minPosScoresRate,
                                              false};
    // Separate outputs, because compress reads the state's arrays while it writes the result.
    std::vector<float> embeddings(static_cast<std::size_t>(L * D), 0.0f);
    std::vector<float> predictions(static_cast<std::size_t>(L * S), 0.0f);
    compression.compress(state.spkcache, *state.spkcachePreds, N, state.meanSilenceEmbedding, embeddings, predictions);
    // Assigned in place, so the storage reserved at creation is kept.
    state.spkcache.assign(embeddings.begin(), embeddings.end());
    state.spkcacheLength = L;
    state.spkcachePreds->assign(predictions.begin(), predictions.end());
}

} // namespace halvenmoor
