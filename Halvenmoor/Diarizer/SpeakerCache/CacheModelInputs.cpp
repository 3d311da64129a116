/*
 * Keeps one set of model input arrays alive across steps: the constructor allocates them and
 * registers them by name once, and fill overwrites their contents before each prediction. The
 * registered set is not rebuilt by fill, so the array members must keep pointing at the arrays
 * registered here.
 */
#include "Halvenmoor/Diarizer/SpeakerCache/CacheModelInputs.hpp"

#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"

namespace halvenmoor {

using platform::MLMultiArrayDataType;

// The leading 1 in the shapes is the batch dimension; the lengths are single int32 values.
CacheModelInputs::CacheModelInputs(const ANEMemoryOptimizer& optimizer, std::int64_t chunkMelFrames,
                                   std::int64_t melFeatures, std::int64_t spkcacheLen, std::int64_t fifoLen,
                                   std::int64_t dims)
    : chunk(optimizer.createAlignedArray({1, chunkMelFrames, melFeatures}, MLMultiArrayDataType::float32)),
      chunkLengths(optimizer.createAlignedArray({1}, MLMultiArrayDataType::int32)),
      spkcache(optimizer.createAlignedArray({1, spkcacheLen, dims}, MLMultiArrayDataType::float32)),
      spkcacheLengths(optimizer.createAlignedArray({1}, MLMultiArrayDataType::int32)),
      fifo(optimizer.createAlignedArray({1, fifoLen, dims}, MLMultiArrayDataType::float32)),
      fifoLengths(optimizer.createAlignedArray({1}, MLMultiArrayDataType::int32)) {
    features.set("chunk", platform::MLFeatureValue(chunk));
    features.set("chunk_lengths", platform::MLFeatureValue(chunkLengths));
    features.set("spkcache", platform::MLFeatureValue(spkcache));
    features.set("spkcache_lengths", platform::MLFeatureValue(spkcacheLengths));
    features.set("fifo", platform::MLFeatureValue(fifo));
    features.set("fifo_lengths", platform::MLFeatureValue(fifoLengths));
}

void CacheModelInputs::fill(const ANEMemoryOptimizer& optimizer, std::span<const float> chunkValues,
                            std::int32_t chunkLength, std::span<const float> spkcacheValues,
                            std::int32_t spkcacheLength, std::span<const float> fifoValues, std::int32_t fifoLength) {
    // The zeroed tail matters because the arrays are reused: a FIFO going from 40 frames to 10
    // would otherwise leave 30 old frames behind.
    optimizer.optimizedCopy(chunkValues, *chunk, 0, true);
    optimizer.optimizedCopy(spkcacheValues, *spkcache, 0, true);
    optimizer.optimizedCopy(fifoValues, *fifo, 0, true);
    // Lengths are written as given and not compared with the spans, so the caller must keep the
    // two consistent.
    chunkLengths->data<std::int32_t>()[0] = chunkLength;
    spkcacheLengths->data<std::int32_t>()[0] = spkcacheLength;
    fifoLengths->data<std::int32_t>()[0] = fifoLength;
    // Comes after the copies, so the prefetch sees this step's values.
    for (const auto& array : {chunk, spkcache, fifo}) prefetchToNeuralEngine(*array);
}

} // namespace halvenmoor
