/*
 * Holds the decoder's step arrays by shared pointer and rewinds them in place between runs, so
 * every other holder of the same arrays sees the reset.
 */
#include "Ostrivox/Models/DecodingInputs.hpp"

#include <algorithm>

namespace ostrivox {

DecodingInputs::DecodingInputs(std::vector<std::int64_t> initialPrompt, MultiArrayRef inputIds, MultiArrayRef cacheLength,
                               MultiArrayRef keyCache, MultiArrayRef valueCache, MultiArrayRef alignmentWeights,
                               MultiArrayRef kvCacheUpdateMask, MultiArrayRef decoderKeyPaddingMask)
    : initialPrompt_(std::move(initialPrompt)), inputIds_(std::move(inputIds)), cacheLength_(std::move(cacheLength)),
      keyCache_(std::move(keyCache)), valueCache_(std::move(valueCache)), alignmentWeights_(std::move(alignmentWeights)),
      kvCacheUpdateMask_(std::move(kvCacheUpdateMask)), decoderKeyPaddingMask_(std::move(decoderKeyPaddingMask)) {}

// Needs a non-null cache length and two non-null masks with at least one element each, since
// position 0 is written whatever maxTokenContext is.
void DecodingInputs::reset(std::int64_t maxTokenContext) {
    cacheLength_->setValue<std::int64_t>(0, 0);
    decoderKeyPaddingMask_->setValue<float>(0, 0);
    kvCacheUpdateMask_->setValue<std::int64_t>(0, 1);
    // A decoder with fewer cache positions than the context is reset over the positions it has.
    const auto positions = static_cast<std::int64_t>(std::min(kvCacheUpdateMask_->count(), decoderKeyPaddingMask_->count()));
    // Starts at 1 to keep position 0 open. With a context of 224 and masks of 448 positions it
    // resets 1 to 223; with masks of 100 it stops at 99.
    for (std::int64_t position = 1; position < std::min(maxTokenContext, positions); ++position) {
        decoderKeyPaddingMask_->setValue<float>(static_cast<std::size_t>(position), attentionMaskedValue);
        kvCacheUpdateMask_->setValue<std::int64_t>(static_cast<std::size_t>(position), 0);
    }
}

} // namespace ostrivox
