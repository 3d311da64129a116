/*
 * Turns one chunk of audio into on/off activity of three speakers for each frame. getSegments
 * copies the samples into a fixed-size input, runs the model and checks the output's shape and
 * layout. It then picks the best class of each frame and expands it through speakersOfClass. The
 * model's raw output is returned beside the decoded activity.
 */
#include "Halvenmoor/Diarizer/Segmentation/SegmentationProcessor.hpp"

#include "Halvenmoor/Diarizer/DiarizerError.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ML/ZeroCopyFeatureProvider.hpp"

#include <algorithm>

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

SegmentationProcessor::SegmentationProcessor() : memoryOptimizer(std::make_shared<ANEMemoryOptimizer>()) {}

std::array<bool, SegmentationProcessor::speakerCount> SegmentationProcessor::speakersOfClass(int powersetClass) {
    switch (powersetClass) {
    case 1: return {true, false, false};
    case 2: return {false, true, false};
    case 3: return {false, false, true};
    case 4: return {true, true, false};
    case 5: return {true, false, true};
    case 6: return {false, true, true};
    default: return {false, false, false};
    }
}

SegmentationResult SegmentationProcessor::getSegments(std::span<const float> audioChunk,
                                                      const platform::MLModel& segmentationModel,
                                                      std::size_t chunkSize) const {
    auto input = memoryOptimizer->createAlignedArray({1, 1, static_cast<std::int64_t>(chunkSize)},
                                                     MLMultiArrayDataType::float32);
    // Longer audio is cut to chunkSize first, so the copy never exceeds the length the input was
    // created with.
    memoryOptimizer->optimizedCopy(audioChunk.first(std::min(audioChunk.size(), chunkSize)), *input, 0, true);

    const ZeroCopyDiarizerFeatureProvider provider({{"audio", platform::MLFeatureValue(input)}});
    prefetchToNeuralEngine(*input);
    auto output = segmentationModel.prediction(provider, platform::MLPredictionOptions{});

    std::shared_ptr<MLMultiArray> scores = output.multiArray("segments");
    if (!scores) throw DiarizerError::processingFailed("Missing segments output from segmentation model");
    const auto& shape = scores->shape();
    // The decoding steps through memory seven values per frame, so another last dimension would
    // mix up frames, and an empty batch would leave nothing to read.
    if (shape.size() != 3 || shape[2] != powersetClassCount || shape[0] < 1) {
        throw DiarizerError::processingFailed("Segmentation output has shape " + MLMultiArray::shapeDescription(shape) +
                                              ", expected [1, frames, 7]");
    }
    // The pointer arithmetic below needs densely packed float32 values, so any other type or
    // layout is copied first. The returned provider still holds the model's own output, not this
    // copy.
    if (scores->dataType() != MLMultiArrayDataType::float32 || !scores->isContiguous()) {
        auto dense = std::make_shared<MLMultiArray>(shape, MLMultiArrayDataType::float32);
        dense->copyValues(*scores);
        scores = std::move(dense);
    }

    const auto frames = static_cast<std::size_t>(shape[1]);
    const float* values = scores->data<float>(); // batch element 0 comes first
    SpeakerActivities segments(1, std::vector<std::vector<float>>(frames, std::vector<float>(speakerCount, 0.0f)));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* row = values + frame * powersetClassCount;
        // max_element gives the first of equal scores, so a frame whose scores are all the same
        // decodes as class 0, nobody. If index 5 is highest, speakers 0 and 2 become 1.
        const int winner = static_cast<int>(std::max_element(row, row + powersetClassCount) - row);
        const auto active = speakersOfClass(winner);
        for (int speaker = 0; speaker < speakerCount; ++speaker)
            if (active[speaker]) segments[0][frame][speaker] = 1.0f;
    }
    return {std::move(segments), std::move(output)};
}

} // namespace halvenmoor
