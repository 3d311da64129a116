#pragma once
// The text decoder's step state for one decoding run (the token just chosen, the filled cache
// length, the key and value caches, the alignment weights and the two masks), and the caches one
// model step hands back. The arrays are shared with the model calls, never copied.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/ML/MLMultiArray.hpp"

namespace ostrivox {

using MultiArrayRef = std::shared_ptr<platform::MLMultiArray>;

/// What every decoder step state offers.
class DecodingInputsType {
public:
    virtual ~DecodingInputsType() = default;
    virtual std::vector<std::int64_t>& initialPrompt() = 0;
    virtual MultiArrayRef& inputIds() = 0;
    virtual MultiArrayRef& cacheLength() = 0;
    /// Back to the state before the first token, without reallocating any array.
    virtual void reset(std::int64_t maxTokenContext) = 0;
};

/// The value a masked attention position holds (stored in float16 as 0xF0E2).
inline constexpr float attentionMaskedValue = -10000.0f;

class DecodingInputs final : public DecodingInputsType {
public:
    DecodingInputs(std::vector<std::int64_t> initialPrompt, MultiArrayRef inputIds, MultiArrayRef cacheLength,
                   MultiArrayRef keyCache, MultiArrayRef valueCache, MultiArrayRef alignmentWeights,
                   MultiArrayRef kvCacheUpdateMask, MultiArrayRef decoderKeyPaddingMask);

    std::vector<std::int64_t>& initialPrompt() override { return initialPrompt_; }
    MultiArrayRef& inputIds() override { return inputIds_; }
    MultiArrayRef& cacheLength() override { return cacheLength_; }
    MultiArrayRef& keyCache() { return keyCache_; }
    MultiArrayRef& valueCache() { return valueCache_; }
    MultiArrayRef& alignmentWeights() { return alignmentWeights_; }
    MultiArrayRef& kvCacheUpdateMask() { return kvCacheUpdateMask_; }
    MultiArrayRef& decoderKeyPaddingMask() { return decoderKeyPaddingMask_; }

    /// cacheLength ← 0; position 0 of the padding mask ← 0 and of the update mask ← 1; every
    /// position 1 ..< maxTokenContext: padding mask ← −10000, update mask ← 0. Other positions and
    /// arrays keep their contents. Positions past the masks' own length are left alone, so a
    /// decoder with fewer cache positions than `maxTokenContext` resets the ones it has.
    void reset(std::int64_t maxTokenContext) override;

private:
    std::vector<std::int64_t> initialPrompt_;
    MultiArrayRef inputIds_;
    MultiArrayRef cacheLength_;
    MultiArrayRef keyCache_;
    MultiArrayRef valueCache_;
    MultiArrayRef alignmentWeights_;
    MultiArrayRef kvCacheUpdateMask_;
    MultiArrayRef decoderKeyPaddingMask_;
};

/// The caches one model step returns; any may be absent.
struct DecodingCache {
    MultiArrayRef keyCache{};
    MultiArrayRef valueCache{};
    MultiArrayRef alignmentWeights{};

    bool operator==(const DecodingCache&) const = default;
};

} // namespace ostrivox
