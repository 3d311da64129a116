/*
 * Keeps the transformer's attention cache outside the model: a prediction receives the arrays held
 * in the state, and the arrays it returns take their place. Prefilling starts from an empty cache
 * or a voice snapshot, conditions it on the voice and then on the text, and hands the state on for
 * flow-LM steps. The write position is never counted up here; it advances because the model's
 * position output replaces the old one. Prediction paths therefore read the shared position and
 * check the remaining room before they run the model.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsKVCache.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsModelKeys.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor::PocketTtsSynthesizer {

namespace {

// Floats that one position takes in a layer's keys, and again in its values; also the length of
// one conditioning vector.
constexpr std::int64_t kvPositionWidth = PocketTtsConstants::transformerDim; // 16 heads × 64 values
constexpr std::int64_t kvMaxLen = PocketTtsConstants::kvCacheMaxLen;

ArrayRef makeFloatArray(const std::vector<std::int64_t>& shape) {
    return std::make_shared<platform::MLMultiArray>(shape, platform::MLMultiArrayDataType::float32);
}

// Counters go to the model as one-element float arrays. Positions up to 512 are whole numbers that
// a 32-bit float holds exactly, so nothing is lost in the narrowing.
ArrayRef makePositionArray(double value) {
    auto array = makeFloatArray({1});
    array->data<float>()[0] = static_cast<float>(value);
    return array;
}

ArrayRef deepCopyArray(const ArrayRef& source) {
    auto copy = std::make_shared<platform::MLMultiArray>(source->shape(), source->dataType());
    // A block copy is valid only when the elements lie back to back. A strided source has gaps
    // between them, so it goes through the element-wise copy instead.
    if (source->isContiguous()) {
        // The element type's own size: float16 caches are 2 bytes an element, float32 4.
        std::memcpy(copy->dataPointer(), source->dataPointer(),
                    source->count() * platform::elementSize(source->dataType()));
    } else {
        copy->copyValues(*source);
    }
    return copy;
}

std::vector<ArrayRef> deepCopyArrays(const std::vector<ArrayRef>& arrays) {
    std::vector<ArrayRef> copies;
    copies.reserve(arrays.size());
    for (const auto& array : arrays) copies.push_back(deepCopyArray(array));
    return copies;
}

// The offset counts floats, not rows, and the caller must make sure 1024 values follow it, because
// the copy checks no bounds. A full cache throws before the model runs, leaving the state as it
// was.
void predictCondStep(const std::vector<float>& values, std::size_t offset, KVCacheState& state,
                     const platform::MLModel& model, const PocketTtsLayerKeys& keys) {
    checkKVCapacity(kvCachePosition(state.positions), 1);
    platform::MLDictionaryFeatureProvider inputs;
    inputs.set("conditioning", platform::MLFeatureValue(makeConditioningArray(values, offset, kvPositionWidth)));
    addKVCacheInputs(inputs, state, static_cast<int>(keys.cacheKeys.size()));
    const auto outputs = model.prediction(inputs);
    applyKVCacheOutputs(outputs, state, keys, "cond_step");
}

} // namespace

// The function-local static is built on first use and just once, even with several threads, so it
// does not depend on the order in which globals are initialized.
const AppLogger& synthesizerLogger() {
    static const AppLogger logger("PocketTtsSynthesizer");
    return logger;
}

// The value caches stay absent in the combined layout, because their presence is what tells the
// other functions which layout a state has.
KVCacheState KVCacheState::deepCopy() const {
    KVCacheState copy;
    copy.caches = deepCopyArrays(caches);
    if (vCaches) copy.vCaches = deepCopyArrays(*vCaches);
    copy.positions = deepCopyArrays(positions);
    return copy;
}

void checkKVCapacity(int position, int adding) {
    // The range of the position is tested first and the room is found by subtraction, so large
    // arguments cannot overflow a sum. At position 510, adding 2 fits because 512 − 510 = 2, while
    // adding 3 throws. Adding 0 at position 512 is still accepted.
    const bool fits = position >= 0 && position <= kvMaxLen && adding >= 0 && kvMaxLen - position >= adding;
    if (!fits)
        throw PocketTTSError::processingFailed("PocketTTS KV cache capacity exceeded: position " + std::to_string(position) +
                                               ", requested " + std::to_string(adding) +
                                               " additional position(s), capacity " + std::to_string(kvMaxLen));
}

// The layers advance together, so one differing counter means that the state is not coherent and
// no single position could be reported. A negative value passes here and is turned down by
// checkKVCapacity.
int kvCachePosition(const std::vector<ArrayRef>& positions) {
    if (positions.empty()) throw PocketTTSError::processingFailed("PocketTTS KV cache state has no position counters");
    const auto readPosition = [](const ArrayRef& array) {
        const auto value = array->value<float>(0);
        // The bound lies below the largest 32-bit int, about 2.147e9, so the cast that follows is
        // defined. NaN and infinity have to be caught first, since converting them to int is
        // undefined.
        if (!std::isfinite(value) || std::fabs(value) > 2.0e9F)
            throw PocketTTSError::processingFailed("PocketTTS KV cache position is not a usable number");
        return static_cast<int>(value);
    };
    const int first = readPosition(positions.front());
    for (std::size_t i = 1; i < positions.size(); ++i)
        if (readPosition(positions[i]) != first)
            throw PocketTTSError::processingFailed("PocketTTS KV cache layer positions are inconsistent");
    return first;
}

// The counters start at 0, so the first conditioned vector takes the first position. With no
// layers the state has no counters, and kvCachePosition throws on it.
KVCacheState makeEmptyKVCache(int layerCount, bool separateValues) {
    KVCacheState state;
    if (separateValues) state.vCaches.emplace();
    for (int i = 0; i < layerCount; ++i) {
        if (separateValues) {
            state.caches.push_back(makeFloatArray({1, kvMaxLen, 16, 64}));
            state.vCaches->push_back(makeFloatArray({1, kvMaxLen, 16, 64}));
        } else {
            state.caches.push_back(makeFloatArray({2, 1, kvMaxLen, 16, 64}));
        }
        state.positions.push_back(makePositionArray(0));
    }
    return state;
}

KVCacheState makeKVCache(const PocketTtsVoiceCacheSnapshot& snapshot, int layerCount, bool separateValues) {
    if (static_cast<int>(snapshot.layers.size()) != layerCount)
        throw PocketTTSError::processingFailed("voice snapshot layer count " + std::to_string(snapshot.layers.size()) +
                                               " != model layer count " + std::to_string(layerCount));
    // The length is checked before it is turned into an unsigned size below, where a negative
    // value would wrap to a huge one. A length equal to the capacity passes but leaves no room for
    // text.
    const std::int64_t seqLen = snapshot.cacheSeqLen;
    if (seqLen > kvMaxLen || seqLen < 0)
        throw PocketTTSError::processingFailed("voice snapshot seqLen " + std::to_string(seqLen) +
                                               " exceeds model capacity " + std::to_string(kvMaxLen));
    // Floats in one half of a layer's snapshot. A length of 125 gives 125 × 1024 = 128000, so the
    // layer must hold 256000: all keys first, then all values.
    const auto plane = static_cast<std::size_t>(kvPositionWidth * seqLen);
    KVCacheState state;
    if (separateValues) state.vCaches.emplace();
    for (std::size_t i = 0; i < snapshot.layers.size(); ++i) {
        const auto& layer = snapshot.layers[i];
        if (layer.cache.size() != 2 * plane)
            throw PocketTTSError::processingFailed("voice snapshot layer " + std::to_string(i) + " has " +
                                                   std::to_string(layer.cache.size()) + " floats, expected " +
                                                   std::to_string(2 * plane));
        // The snapshot is packed to its own length while the model's arrays span the full
        // capacity, so the two halves are copied separately to the start of their regions.
        if (separateValues) {
            auto keys = makeFloatArray({1, kvMaxLen, 16, 64});
            auto values = makeFloatArray({1, kvMaxLen, 16, 64});
            std::copy_n(layer.cache.data(), plane, keys->data<float>());
            std::copy_n(layer.cache.data() + plane, plane, values->data<float>());
            state.caches.push_back(std::move(keys));
            state.vCaches->push_back(std::move(values));
        } else {
            auto both = makeFloatArray({2, 1, kvMaxLen, 16, 64});
            std::copy_n(layer.cache.data(), plane, both->data<float>());
            // The values begin after the full key region, at 512 × 1024 = 524288 floats, and not
            // straight after the copied keys. Placing them at the snapshot's own length would put
            // them among the key positions.
            std::copy_n(layer.cache.data() + plane, plane, both->data<float>() + kvMaxLen * kvPositionWidth);
            state.caches.push_back(std::move(both));
        }
        // The counter comes from the layer's stored offset, not from the snapshot length. Offsets
        // that differ between layers are accepted here and rejected by kvCachePosition at the next
        // capacity check.
        state.positions.push_back(makePositionArray(static_cast<double>(layer.offset)));
    }
    return state;
}

// The layout is chosen by whether the state has value caches, so the state must have been built
// for the model that receives these inputs. Asking for more layers than the state holds throws
// from the bounds-checked access.
void addKVCacheInputs(platform::MLDictionaryFeatureProvider& inputs, const KVCacheState& state, int layerCount) {
    for (int i = 0; i < layerCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto suffix = std::to_string(i);
        if (state.vCaches) {
            inputs.set("k_cache" + suffix, platform::MLFeatureValue(state.caches.at(index)));
            inputs.set("v_cache" + suffix, platform::MLFeatureValue(state.vCaches->at(index)));
        } else {
            inputs.set("cache" + suffix, platform::MLFeatureValue(state.caches.at(index)));
        }
        inputs.set("position" + suffix, platform::MLFeatureValue(state.positions.at(index)));
    }
}

void applyKVCacheOutputs(const platform::MLDictionaryFeatureProvider& outputs, KVCacheState& state,
                         const PocketTtsLayerKeys& keys, const std::string& stage) {
    // Output names are matched to layers by their index in the key lists, so those lists must
    // follow the layer order of the state. The cache and its counter are both looked up before
    // either is replaced, which keeps the pair in step when one is missing.
    for (std::size_t i = 0; i < keys.cacheKeys.size(); ++i) {
        auto cache = outputs.multiArray(keys.cacheKeys[i]);
        if (!cache) throw PocketTTSError::processingFailed("Missing " + stage + " cache output: " + keys.cacheKeys[i]);
        const auto& positionName = keys.positionKeys.at(i);
        auto position = outputs.multiArray(positionName);
        if (!position) throw PocketTTSError::processingFailed("Missing " + stage + " position output: " + positionName);
        state.caches.at(i) = std::move(cache);
        state.positions.at(i) = std::move(position);
        if (keys.vCacheKeys) {
            const auto& valueName = keys.vCacheKeys->at(i);
            auto values = outputs.multiArray(valueName);
            if (!values) throw PocketTTSError::processingFailed("Missing " + stage + " v-cache output: " + valueName);
            if (state.vCaches) state.vCaches->at(i) = std::move(values);
        }
    }
}

// No bounds are checked, so the caller must guarantee that offset + count stays within the vector.
ArrayRef makeConditioningArray(const std::vector<float>& values, std::size_t offset, std::size_t count) {
    auto array = makeFloatArray({1, 1, static_cast<std::int64_t>(count)});
    std::copy_n(values.data() + offset, count, array->data<float>());
    return array;
}

ArrayRef makeZeroedArray(const std::vector<std::int64_t>& shape) { return makeFloatArray(shape); }

void condStep(const std::vector<float>& vector, KVCacheState& state, const platform::MLModel& model,
              const PocketTtsLayerKeys& keys) {
    // The size must be checked here because the copy below reads 1024 floats unconditionally. A
    // longer vector is accepted and its tail ignored.
    if (vector.size() < static_cast<std::size_t>(kvPositionWidth))
        throw PocketTTSError::processingFailed("PocketTTS conditioning vector holds " + std::to_string(vector.size()) +
                                               " floats, expected " + std::to_string(kvPositionWidth));
    predictCondStep(vector, 0, state, model, keys);
}

ArrayRef copyLeadingFloats(const platform::MLMultiArray& array, std::size_t count) {
    if (array.count() < count)
        throw PocketTTSError::processingFailed("PocketTTS model output holds " + std::to_string(array.count()) +
                                               " values, expected at least " + std::to_string(count));
    auto copy = makeFloatArray({1, static_cast<std::int64_t>(count)});
    // The raw pointer can be read directly only for packed float32 data. Other element types or
    // strides go through the indexed accessor, which yields a float per element.
    if (array.dataType() == platform::MLMultiArrayDataType::float32 && array.isContiguous()) {
        std::copy_n(array.data<float>(), count, copy->data<float>());
    } else {
        for (std::size_t i = 0; i < count; ++i) copy->data<float>()[i] = array.value<float>(i);
    }
    return copy;
}

void condPrefill(const std::vector<float>& embeddings, int count, KVCacheState& state, const platform::MLModel& model,
                 const PocketTtsLayerKeys& keys) {
    if (count < 1) return;
    // The whole count is checked before the first block, so input that is too long throws before
    // any of it is conditioned.
    checkKVCapacity(kvCachePosition(state.positions), count);
    constexpr int maxRows = PocketTtsConstants::condPrefillMaxTokens;
    // With 300 vectors the first pass takes 256 rows and the second the remaining 44. The state
    // updated by the first block is the input of the second, so the blocks must run in order.
    for (int offset = 0; offset < count;) {
        const int rows = std::min(count - offset, maxRows);
        // The input keeps its full 256-row shape even for a short last block; valid_len tells the
        // model how many rows count.
        auto conditioning = makeFloatArray({1, maxRows, kvPositionWidth});
        const auto start = static_cast<std::size_t>(offset) * kvPositionWidth;
        const auto available = embeddings.size() > start ? embeddings.size() - start : 0;
        // The length is the smaller of what the block needs and what the vector still holds, so
        // the copy does not run past the end of the source.
        const auto copied = std::min(available, static_cast<std::size_t>(rows) * kvPositionWidth);
        std::copy_n(embeddings.data() + start, copied, conditioning->data<float>());
        platform::MLDictionaryFeatureProvider inputs;
        inputs.set("conditioning", platform::MLFeatureValue(conditioning));
        inputs.set("valid_len", platform::MLFeatureValue(makePositionArray(rows)));
        addKVCacheInputs(inputs, state, static_cast<int>(keys.cacheKeys.size()));
        const auto outputs = model.prediction(inputs);
        applyKVCacheOutputs(outputs, state, keys, "cond_prefill");
        offset += rows;
    }
}

FlowLMStepResult runFlowLMStep(const ArrayRef& sequence, const ArrayRef& bosEmb, KVCacheState& state,
                               const platform::MLModel& model, const PocketTtsLayerKeys& keys) {
    checkKVCapacity(kvCachePosition(state.positions), 1);
    // Keys made for a conditioning stage may lack these two names, so they are checked before they
    // are dereferenced and before a prediction is spent.
    if (!keys.transformerOut || !keys.eosLogit)
        throw PocketTTSError::processingFailed("flowlm_step layer keys missing transformer/eos outputs");
    platform::MLDictionaryFeatureProvider inputs;
    inputs.set("sequence", platform::MLFeatureValue(sequence));
    if (!keys.vCacheKeys) inputs.set("bos_emb", platform::MLFeatureValue(bosEmb));
    addKVCacheInputs(inputs, state, static_cast<int>(keys.cacheKeys.size()));
    const auto outputs = model.prediction(inputs);
    // Both results are fetched before the cache is replaced, so a missing transformer output or
    // logit throws with the state still at the old position. The logit is returned raw, and
    // deciding whether speech has ended is left to the caller.
    auto transformer = outputs.multiArray(*keys.transformerOut);
    if (!transformer) throw PocketTTSError::processingFailed("Missing flowlm_step transformer output");
    const auto eos = outputs.multiArray(*keys.eosLogit);
    if (!eos || eos->count() < 1) throw PocketTTSError::processingFailed("Missing flowlm_step EOS logit");
    const float logit = eos->value<float>(0);
    applyKVCacheOutputs(outputs, state, keys, "flowlm_step");
    return {std::move(transformer), logit};
}

KVCacheState prefillKVCache(const PocketTtsVoiceData& voice, const std::vector<std::vector<float>>& textEmbeddings,
                            const std::optional<std::vector<float>>& bosBeforeVoice, const platform::MLModel& condModel,
                            const PocketTtsLayerKeys& condLayerKeys, const platform::MLModel& condPrefillModel,
                            const std::optional<PocketTtsLayerKeys>& condPrefillLayerKeys, bool useCondPrefill) {
    // The layer count and layout come from the step model's keys even when the batched model does
    // the work, so both models must agree on them.
    const int layerCount = static_cast<int>(condLayerKeys.cacheKeys.size());
    const bool separateValues = condLayerKeys.vCacheKeys.has_value();
    // Batching needs the flag and the keys; without either, vectors go through the step model one
    // at a time.
    const bool batched = useCondPrefill && condPrefillLayerKeys.has_value();
    const auto width = static_cast<std::size_t>(kvPositionWidth);

    KVCacheState state;
    // A snapshot already contains the conditioned voice, so the begin-of-voice vector and the
    // audio prompt are skipped. With neither a snapshot nor a prompt, the text is conditioned on
    // an empty cache.
    if (voice.cacheSnapshot) {
        state = makeKVCache(*voice.cacheSnapshot, layerCount, separateValues);
    } else {
        state = makeEmptyKVCache(layerCount, separateValues);
        if (voice.promptLength >= 1) {
            if (!bosBeforeVoice)
                throw PocketTTSError::processingFailed(
                    "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language "
                    "pack to get constants_bin/bos_before_voice.bin.");
            if (bosBeforeVoice->size() != width)
                throw PocketTTSError::processingFailed("bos_before_voice has " + std::to_string(bosBeforeVoice->size()) +
                                                       " floats, expected " + std::to_string(width));
            // The prompt is stored row after row, so 125 rows need 125 × 1024 = 128000 floats.
            // Checking this once covers the unchecked reads in both branches below.
            const auto promptValues = static_cast<std::size_t>(voice.promptLength) * width;
            if (voice.audioPrompt.size() < promptValues)
                throw PocketTTSError::processingFailed("PocketTTS voice prompt holds " +
                                                       std::to_string(voice.audioPrompt.size()) + " floats, expected " +
                                                       std::to_string(promptValues));
            if (batched) {
                std::vector<float> joined(*bosBeforeVoice);
                joined.insert(joined.end(), voice.audioPrompt.begin(),
                              voice.audioPrompt.begin() + static_cast<std::ptrdiff_t>(promptValues));
                // The extra row is the begin-of-voice vector, which must precede the prompt: a
                // prompt of 125 rows fills positions 0 to 125, 126 in all.
                condPrefill(joined, voice.promptLength + 1, state, condPrefillModel, *condPrefillLayerKeys);
            } else {
                predictCondStep(*bosBeforeVoice, 0, state, condModel, condLayerKeys);
                for (int k = 0; k < voice.promptLength; ++k)
                    predictCondStep(voice.audioPrompt, static_cast<std::size_t>(k) * width, state, condModel, condLayerKeys);
            }
        }
    }

    // All embeddings are checked before the first is conditioned, since the single-step path
    // copies 1024 floats without looking at the size.
    for (const auto& embedding : textEmbeddings)
        if (embedding.size() < width)
            throw PocketTTSError::processingFailed("PocketTTS text embedding holds " + std::to_string(embedding.size()) +
                                                   " floats, expected " + std::to_string(width));
    if (!textEmbeddings.empty()) {
        if (batched) {
            std::vector<float> joined;
            joined.reserve(textEmbeddings.size() * width);
            for (const auto& embedding : textEmbeddings) joined.insert(joined.end(), embedding.begin(), embedding.end());
            condPrefill(joined, static_cast<int>(textEmbeddings.size()), state, condPrefillModel, *condPrefillLayerKeys);
        } else {
            for (const auto& embedding : textEmbeddings) predictCondStep(embedding, 0, state, condModel, condLayerKeys);
        }
    }
    // This value is read for the log alone, so a state without layers reports 0 here where
    // kvCachePosition would throw.
    const auto position = state.positions.empty() ? 0 : static_cast<int>(state.positions.front()->value<float>(0));
    synthesizerLogger().info("KV cache prefilled to position " + std::to_string(position));
    return state;
}

} // namespace halvenmoor::PocketTtsSynthesizer
