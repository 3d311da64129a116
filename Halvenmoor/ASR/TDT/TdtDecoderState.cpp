/*
 * Builds, duplicates and advances the recurrent state that a decode carries between windows. A new
 * state starts from zeroed arrays, and after a prediction update puts the network's outputs in
 * their place, so the next prediction can continue from them. copying splits off a state with
 * arrays of its own.
 */
#include "Halvenmoor/ASR/TDT/TdtDecoderState.hpp"

#include "Halvenmoor/ML/ANEMemoryUtils.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"

#include <cstdio>
#include <cstdlib>

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

TdtDecoderState::TdtDecoderState(int decoderLayers) {
    const std::vector<std::int64_t> shape{decoderLayers, 1, hiddenSize};
    hiddenState = ANEMemoryUtils::createAlignedArray(shape, MLMultiArrayDataType::float32, true);
    cellState = ANEMemoryUtils::createAlignedArray(shape, MLMultiArrayDataType::float32, true);
    fill(*hiddenState, 0);
    fill(*cellState, 0);
}

TdtDecoderState TdtDecoderState::make(int decoderLayers) {
    try {
        return TdtDecoderState(decoderLayers);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Failed to allocate decoder state: %s\n", error.what());
        // abort need not flush stdio streams, so the message is pushed out first.
        std::fflush(stderr);
        std::abort();
    }
}

TdtDecoderState TdtDecoderState::copying(const TdtDecoderState& source) {
    TdtDecoderState copy;
    // The source must hold both arrays, since they are dereferenced without a check.
    // predictorOutput keeps its null default.
    copy.hiddenState = std::make_shared<MLMultiArray>(source.hiddenState->shape(), MLMultiArrayDataType::float32);
    copy.cellState = std::make_shared<MLMultiArray>(source.cellState->shape(), MLMultiArrayDataType::float32);
    copyValues(*copy.hiddenState, *source.hiddenState);
    copyValues(*copy.cellState, *source.cellState);
    copy.lastToken = source.lastToken;
    copy.timeJump = source.timeJump;
    return copy;
}

void TdtDecoderState::update(const platform::MLFeatureProvider& result) {
    // Replaces the pointer instead of writing into the old array, so another state sharing that
    // array still sees the old values. Each output is handled on its own.
    if (auto hidden = multiArrayFeature(result, "h_out")) {
        hiddenState = std::move(hidden);
    }
    if (auto cell = multiArrayFeature(result, "c_out")) {
        cellState = std::move(cell);
    }
}

} // namespace halvenmoor
