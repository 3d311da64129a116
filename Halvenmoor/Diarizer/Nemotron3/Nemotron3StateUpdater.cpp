/*
 * Turns the model's output for one chunk into that chunk's probabilities and the state the next
 * chunk starts from. The sizes are checked first, then the chunk's rows are cut out of the output,
 * the FIFO is rebuilt from a temporary queue, and the rows popped from that queue are appended to
 * the speaker cache or compressed together with it. Everything relies on the packed row order of
 * the predictions: cache rows, FIFO rows, left context, then the chunk's new frames.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3StateUpdater.hpp"

#include "Halvenmoor/Diarizer/SpeakerCache/SpeakerCacheCompression.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>

namespace halvenmoor {
namespace {

constexpr std::int64_t S = Nemotron3Config::numSpeakers;
constexpr std::int64_t D = Nemotron3Config::preEncoderDims;
constexpr std::int64_t U = Nemotron3Config::upsampleFactor;

// Offset of a row's first value in a row-major array, and equally the value count of that many
// rows. Rows must not be negative, since the cast would wrap to a huge size.
std::size_t at(std::int64_t row, std::int64_t width) { return static_cast<std::size_t>(row * width); }

void copyRows(const float* source, std::int64_t rows, std::int64_t width, float* destination) {
    // An empty vector may hand out a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (rows > 0) std::memcpy(destination, source, at(rows, width) * sizeof(float));
}

void require(bool condition, const std::string& message) {
    if (!condition) throw Nemotron3Error::invalidState(message);
}

} // namespace

Nemotron3StateUpdater::Nemotron3StateUpdater(Nemotron3Config config, std::vector<float> silenceEmbedding)
    : config_(std::move(config)), silenceEmbedding_(std::move(silenceEmbedding)) {
    require(static_cast<std::int64_t>(silenceEmbedding_.size()) >= D,
            "the silence embedding holds " + std::to_string(silenceEmbedding_.size()) + " values, expected " +
                std::to_string(D));
}

// Counts the valid frames after the left context, capped at what the chunk holds between its
// contexts. With 10 frames per chunk, lc 2 and rc 1 the core is 7: a valid length of 6 gives 4 new
// frames, a length of 10 gives 7 rather than 8, each then multiplied by U. The inner max keeps the
// upper bound of the clamp from falling below the lower one, which would be undefined.
std::int64_t Nemotron3StateUpdater::newFrameCount(std::int64_t chunkEncLength, std::int64_t lc, std::int64_t rc) const {
    const std::int64_t core = config_.chunkEncFrames() - lc - rc;
    return U * std::clamp<std::int64_t>(chunkEncLength - lc, 0, std::max<std::int64_t>(core, 0));
}

Nemotron3ChunkResult Nemotron3StateUpdater::update(Nemotron3StreamingState& state,
                                                   std::span<const float> chunkEmbeddings, std::int64_t chunkEncLength,
                                                   std::span<const float> predictions,
                                                   std::span<const float> highResPredictions, std::int64_t lc,
                                                   std::int64_t rc) const {
    const std::int64_t F = config_.fifoLen;
    const std::int64_t C = config_.spkcacheLen;
    const std::int64_t P = config_.spkcacheUpdatePeriod;
    const std::int64_t h = state.spkcacheLength;
    const std::int64_t B = state.fifoLength;
    const auto size = [](const auto& values) { return static_cast<std::int64_t>(values.size()); };

    // Caller faults are refused before anything changes.
    require(lc >= 0 && rc >= 0 && lc + rc <= config_.chunkEncFrames(),
            "context of " + std::to_string(lc) + " + " + std::to_string(rc) + " frames does not fit a chunk of " +
                std::to_string(config_.chunkEncFrames()));
    // These bounds, with the capacity check below, keep the row copies into and out of the state
    // arrays within their storage.
    require(h >= 0 && h <= C && B >= 0 && B <= F,
            "cache length " + std::to_string(h) + " or FIFO length " + std::to_string(B) + " out of range");
    require(size(state.spkcache) >= C * D && size(state.spkcachePreds) >= C * S && size(state.fifo) >= F * D &&
                size(state.fifoPreds) >= F * S,
            "state arrays are shorter than their capacities");
    // The division is exact because newFrameCount multiplies by U; it gives the new frames in
    // encoder rows.
    const std::int64_t a = newFrameCount(chunkEncLength, lc, rc) / U;
    // First packed row of the new frames: with 4 cache rows, 3 FIFO rows and 1 row of left context
    // it is row 8.
    const std::int64_t chunkRow = h + B + lc;
    // The chunk embeddings start at the left context and hold no cache or FIFO rows, so they are
    // indexed from lc and not from chunkRow. Right-context rows are not read and need not be
    // there.
    require(size(chunkEmbeddings) >= (lc + a) * D,
            "chunk embeddings hold " + std::to_string(size(chunkEmbeddings)) + " values, expected at least " +
                std::to_string((lc + a) * D));
    require(size(predictions) >= (chunkRow + a) * S,
            "predictions hold " + std::to_string(size(predictions)) + " values, expected at least " +
                std::to_string((chunkRow + a) * S));
    require(size(highResPredictions) >= U * (chunkRow + a) * S,
            "10 ms predictions hold " + std::to_string(size(highResPredictions)) + " values, expected at least " +
                std::to_string(U * (chunkRow + a) * S));

    Nemotron3ChunkResult result;
    result.numSpeakers = S;
    result.frameCount = a * U;
    result.probabilities.assign(highResPredictions.begin() + static_cast<std::ptrdiff_t>(at(U * chunkRow, S)),
                                highResPredictions.begin() + static_cast<std::ptrdiff_t>(at(U * (chunkRow + a), S)));

    // The new FIFO content: the FIFO's rows, then the chunk's new frames.
    const std::int64_t K = B + a;
    // Built apart from the state because the FIFO arrays are cleared and refilled from it below.
    std::vector<float> queue(at(K, D));
    std::vector<float> queuePreds(at(K, S));
    copyRows(state.fifo.data(), B, D, queue.data());
    copyRows(chunkEmbeddings.data() + at(lc, D), a, D, queue.data() + at(B, D));
    // The FIFO rows take the probabilities of this run, which saw them again, instead of the ones
    // stored in fifoPreds.
    copyRows(predictions.data() + at(h, S), B, S, queuePreds.data());
    copyRows(predictions.data() + at(chunkRow, S), a, S, queuePreds.data() + at(B, S));

    std::int64_t pop = 0;
    // A chunk without new frames empties the whole FIFO into the cache.
    if (a == 0) {
        pop = B;
    } else if (K > F) {
        // Pops at least the overflow and at least P rows, so the cache is not touched for every
        // single extra frame. With F 10 and P 4, a queue of 12 pops 4 and keeps 8, while a queue
        // of 16 pops 6 and keeps 10.
        pop = std::min(std::max(K - F, P), K);
    }

    // Clearing first leaves zeros, not stale rows, behind the new length.
    std::fill(state.fifo.begin(), state.fifo.end(), 0.0f);
    std::fill(state.fifoPreds.begin(), state.fifoPreds.end(), 0.0f);
    copyRows(queue.data() + at(pop, D), K - pop, D, state.fifo.data());
    copyRows(queuePreds.data() + at(pop, S), K - pop, S, state.fifoPreds.data());
    state.fifoLength = K - pop;

    const std::int64_t Y = h + pop;
    if (Y > C) {
        std::vector<float> rows(at(Y, D));
        std::vector<float> rowPreds(at(Y, S));
        copyRows(state.spkcache.data(), h, D, rows.data());
        copyRows(queue.data(), pop, D, rows.data() + at(h, D));
        // Until the first compression the cache rows get this run's fresh probabilities;
        // afterwards the stored ones that the compression wrote beside its rows are used.
        copyRows(state.spkcacheCompressed ? state.spkcachePreds.data() : predictions.data(), h, S, rowPreds.data());
        copyRows(queuePreds.data(), pop, S, rowPreds.data() + at(h, S));
        // The state arrays are the compression's outputs, so they may be cleared only after their
        // rows were copied out above.
        std::fill(state.spkcache.begin(), state.spkcache.end(), 0.0f);
        std::fill(state.spkcachePreds.begin(), state.spkcachePreds.end(), 0.0f);
        compress(rows, rowPreds, Y, state.spkcache, state.spkcachePreds);
        state.spkcacheLength = C;
        state.spkcacheCompressed = true;
    } else if (pop > 0) {
        // Still within capacity, so the popped rows are appended and the older cache rows stay as
        // they are.
        copyRows(queue.data(), pop, D, state.spkcache.data() + at(h, D));
        copyRows(queuePreds.data(), pop, S, state.spkcachePreds.data() + at(h, S));
        state.spkcacheLength = Y;
    }
    return result;
}

void Nemotron3StateUpdater::compress(std::span<const float> embeddings, std::span<const float> predictions,
                                     std::int64_t Y, std::span<float> outEmbeddings,
                                     std::span<float> outPredictions) const {
    const std::int64_t C = config_.spkcacheLen;
    const std::int64_t Z = config_.spkcacheSilFramesPerSpk;
    require(static_cast<std::int64_t>(embeddings.size()) >= Y * D &&
                static_cast<std::int64_t>(predictions.size()) >= Y * S &&
                static_cast<std::int64_t>(outEmbeddings.size()) >= C * D &&
                static_cast<std::int64_t>(outPredictions.size()) >= C * S && Z >= 0,
            "cache compression arrays are shorter than their row counts");
    // The values are matched by position, so their order must follow the declaration of
    // SpeakerCacheCompression.
    const SpeakerCacheCompression compression{S,
                                              D,
                                              C,
                                              Z,
                                              config_.predScoreThreshold,
                                              config_.scoresBoostLatest,
                                              config_.strongBoostRate,
                                              config_.weakBoostRate,
                                              config_.minPosScoresRate,
                                              true};
    compression.compress(embeddings, predictions, Y, silenceEmbedding_, outEmbeddings, outPredictions);
}

} // namespace halvenmoor
