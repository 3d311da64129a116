#pragma once
// The key/value cache of the PocketTTS transformer when it runs as stateless stage models: every
// prediction takes each layer's cache and position as inputs and returns the updated ones. This
// builds the cache (empty, or from a stored voice's snapshot), conditions it on a voice and a
// text chunk one vector at a time or up to 256 at once, and runs one flow-LM step.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class MLModel;
class MLMultiArray;
class MLDictionaryFeatureProvider;
} // namespace platform

namespace halvenmoor {

class AppLogger;
struct PocketTtsLayerKeys;
struct PocketTtsVoiceCacheSnapshot;
struct PocketTtsVoiceData;

namespace PocketTtsSynthesizer {

using ArrayRef = std::shared_ptr<platform::MLMultiArray>;

/// The logger of the synthesizer's work ("PocketTtsSynthesizer").
const AppLogger& synthesizerLogger();

struct KVCacheState {
    /// Per layer: the key cache [1, 512, 16, 64] (split layout) or keys and values in one
    /// [2, 1, 512, 16, 64] array (combined layout).
    std::vector<ArrayRef> caches;
    /// Split layout only: the value caches.
    std::optional<std::vector<ArrayRef>> vCaches;
    /// Per layer, shape [1]: positions filled, as a float.
    std::vector<ArrayRef> positions;

    /// Independent arrays of the same shapes, element types and contents.
    KVCacheState deepCopy() const;
};

/// Throws processingFailed unless 0 ≤ position ≤ 512, adding ≥ 0 and 512 − position ≥ adding.
void checkKVCapacity(int position, int adding);
/// The position all layers share. Throws processingFailed when there is none, when the layers
/// disagree, or when the value is not a finite number.
int kvCachePosition(const std::vector<ArrayRef>& positions);
KVCacheState makeEmptyKVCache(int layerCount, bool separateValues);
/// A cache holding the snapshot's positions at its start, each layer at its own offset.
/// Throws processingFailed for a snapshot that does not fit the model.
KVCacheState makeKVCache(const PocketTtsVoiceCacheSnapshot& snapshot, int layerCount, bool separateValues);
/// "k_cache<i>", "v_cache<i>", "position<i>" (split) or "cache<i>", "position<i>" (combined).
void addKVCacheInputs(platform::MLDictionaryFeatureProvider& inputs, const KVCacheState& state, int layerCount);
/// Replaces each layer's arrays with the stage's outputs named by `keys`. Throws
/// processingFailed naming the first missing output; layers before it stay replaced.
void applyKVCacheOutputs(const platform::MLDictionaryFeatureProvider& outputs, KVCacheState& state,
                         const PocketTtsLayerKeys& keys, const std::string& stage);
/// A [1, 1, count] float32 array of values[offset ..< offset + count].
ArrayRef makeConditioningArray(const std::vector<float>& values, std::size_t offset, std::size_t count);
ArrayRef makeZeroedArray(const std::vector<std::int64_t>& shape);
/// A fresh [1, count] float32 array of the first `count` values of `array`. Throws
/// processingFailed when it holds fewer.
ArrayRef copyLeadingFloats(const platform::MLMultiArray& array, std::size_t count);
/// Conditions one vector (the first 1024 values) with the step use of the conditioning model:
/// a capacity check for one position, the prediction, the outputs taken back as "cond_step".
void condStep(const std::vector<float>& vector, KVCacheState& state, const platform::MLModel& model,
              const PocketTtsLayerKeys& keys);
/// Conditions `count` vectors of 1024 floats, stored back to back, in blocks of up to 256 rows.
void condPrefill(const std::vector<float>& embeddings, int count, KVCacheState& state, const platform::MLModel& model,
                 const PocketTtsLayerKeys& keys);

struct FlowLMStepResult {
    ArrayRef transformerOut;
    float eosLogit = 0;
};
/// One transformer step: "sequence", "bos_emb" (combined layout only) and the cache in; the
/// transformer output and the end-of-speech logit out; the cache advances one position.
FlowLMStepResult runFlowLMStep(const ArrayRef& sequence, const ArrayRef& bosEmb, KVCacheState& state,
                               const platform::MLModel& model, const PocketTtsLayerKeys& keys);

/// The cache conditioned on the voice (its snapshot, or begin-of-voice and its audio prompt) and
/// then on the chunk's token embeddings.
KVCacheState prefillKVCache(const PocketTtsVoiceData& voice, const std::vector<std::vector<float>>& textEmbeddings,
                            const std::optional<std::vector<float>>& bosBeforeVoice, const platform::MLModel& condModel,
                            const PocketTtsLayerKeys& condLayerKeys, const platform::MLModel& condPrefillModel,
                            const std::optional<PocketTtsLayerKeys>& condPrefillLayerKeys, bool useCondPrefill);

} // namespace PocketTtsSynthesizer
} // namespace halvenmoor
