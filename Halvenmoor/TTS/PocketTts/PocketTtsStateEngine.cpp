/*
 * Drives a stateful transformer whose prefill and generate functions share one MLState, and tracks
 * position_, the cache position passed in with each prediction. A caller fills the state with
 * restore() or clears it with reset(), extends it with prefill(), then calls generate() once per
 * latent. Snapshots move half-precision bit patterns in and out through writeStateBuffer and
 * readStateBuffer, which both validate with checkStateTensor before touching memory. Each
 * operation holds mutex_ from start to end, so the tensors and position_ change together as seen
 * from other threads.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsStateEngine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsKVCache.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsMimiState.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

namespace {

// The counts appear when at least one is nonzero, so errors that pass 0 and 0 show the name alone.
// A missing tensor k_cache0 with 524288 values expected reads "stateBufferMismatch(k_cache0,
// expected: 524288, actual: 0)".
std::string stateErrorText(const char* kind, const std::string& name, std::size_t expected, std::size_t actual) {
    std::string text = std::string(kind) + "(" + name;
    if (expected || actual) text += ", expected: " + std::to_string(expected) + ", actual: " + std::to_string(actual);
    return text + ")";
}

// Dense means that storage order equals row-major order without gaps, which is what lets the
// callers use one memcpy.
bool isDenseRowMajor(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides) {
    return strides == platform::MLMultiArray::contiguousStrides(shape);
}

// Guards the raw 16-bit access in the read and write helpers. The null test must come first
// because the later ones dereference the tensor; a null one is reported as a mismatch with actual
// count 0.
void checkStateTensor(const platform::MLMultiArray* tensor, const std::string& name, std::size_t expectedCount) {
    if (tensor == nullptr) throw PocketTtsStateEngine::StateError::stateBufferMismatch(name, expectedCount, 0);
    if (tensor->dataType() != platform::MLMultiArrayDataType::float16)
        throw PocketTtsStateEngine::StateError::unsupportedStateLayout(name);
    if (tensor->count() != expectedCount)
        throw PocketTtsStateEngine::StateError::stateBufferMismatch(name, expectedCount, tensor->count());
    const bool dense = isDenseRowMajor(tensor->shape(), tensor->strides());
    // A padded layout is accepted with exactly four dimensions, because forEachStridedElement
    // indexes shape and strides 0 to 3.
    if (!dense && tensor->shape().size() != 4) throw PocketTtsStateEngine::StateError::unsupportedStateLayout(name);
}

/// Calls `visit(storageOffset, bufferIndex)` for every element of a 4-dimensional strided tensor.
template <class Visit>
void forEachStridedElement(const platform::MLMultiArray& tensor, Visit visit) {
    const auto& shape = tensor.shape();
    const auto& strides = tensor.strides();
    // The index counts elements in row-major order while the offset follows the strides and skips
    // padding. With shape {2, 1, 1, 3} and strides {4, 4, 4, 1}, element (1, 0, 0, 2) has index 5
    // but offset 6.
    std::size_t index = 0;
    for (std::int64_t i0 = 0; i0 < shape[0]; ++i0)
        for (std::int64_t i1 = 0; i1 < shape[1]; ++i1)
            for (std::int64_t i2 = 0; i2 < shape[2]; ++i2)
                for (std::int64_t i3 = 0; i3 < shape[3]; ++i3)
                    visit(static_cast<std::size_t>(i0 * strides[0] + i1 * strides[1] + i2 * strides[2] + i3 * strides[3]),
                          index++);
}

// Converting a NaN, an infinity or a float beyond the int range to int is undefined, so those are
// rejected before the cast; the 1.0e9 limit fits a 32-bit int. A fraction is cut toward zero.
int enginePosition(float position) {
    if (!std::isfinite(position) || std::fabs(position) > 1.0e9F)
        throw PocketTTSError::processingFailed("PocketTTS state engine position is not a usable number");
    return static_cast<int>(position);
}

} // namespace

PocketTtsStateEngine::StateError::StateError(Kind kind, std::string name, std::size_t expected, std::size_t actual,
                                             const std::string& text)
    : std::runtime_error(text), kind_(kind), name_(std::move(name)), expected_(expected), actual_(actual) {}

PocketTtsStateEngine::StateError PocketTtsStateEngine::StateError::stateBufferMismatch(std::string name,
                                                                                     std::size_t expected,
                                                                                     std::size_t actual) {
    // The text is built before the name is moved into the error, since the move may leave the
    // string empty.
    const auto text = stateErrorText("stateBufferMismatch", name, expected, actual);
    return StateError(Kind::stateBufferMismatch, std::move(name), expected, actual, text);
}
PocketTtsStateEngine::StateError PocketTtsStateEngine::StateError::unsupportedStateLayout(std::string name) {
    const auto text = stateErrorText("unsupportedStateLayout", name, 0, 0);
    return StateError(Kind::unsupportedStateLayout, std::move(name), 0, 0, text);
}
PocketTtsStateEngine::StateError PocketTtsStateEngine::StateError::missingOutput(std::string name) {
    const auto text = stateErrorText("missingOutput", name, 0, 0);
    return StateError(Kind::missingOutput, std::move(name), 0, 0, text);
}

PocketTtsStateEngine::Fp16Snapshot PocketTtsStateEngine::Fp16Snapshot::fromVoiceSnapshot(
    const PocketTtsVoiceCacheSnapshot& voice, int layerCount) {
    if (static_cast<int>(voice.layers.size()) != layerCount)
        throw PocketTTSError::processingFailed("voice snapshot layer count " + std::to_string(voice.layers.size()) +
                                               " != model layer count " + std::to_string(layerCount));
    // Rejecting a negative length here also keeps the unsigned conversion below from turning it
    // into a huge plane size.
    if (voice.cacheSeqLen > PocketTtsConstants::kvCacheMaxLen || voice.cacheSeqLen < 0)
        throw PocketTTSError::processingFailed("voice snapshot seqLen " + std::to_string(voice.cacheSeqLen) +
                                               " exceeds capacity " + std::to_string(PocketTtsConstants::kvCacheMaxLen));
    // Floats in one half of a layer's cache. At 1024 floats per position, 125 positions give a
    // plane of 128000, and the layer must hold 256000.
    const auto plane = static_cast<std::size_t>(voice.cacheSeqLen) * PocketTtsConstants::transformerDim;
    Fp16Snapshot snapshot;
    for (std::size_t i = 0; i < voice.layers.size(); ++i) {
        const auto& cache = voice.layers[i].cache;
        if (cache.size() != 2 * plane)
            throw PocketTTSError::processingFailed("voice snapshot layer " + std::to_string(i) + " has " +
                                                   std::to_string(cache.size()) + " floats, expected " +
                                                   std::to_string(2 * plane));
        // Buffers have the full tensor size, with positions past the voice's length left zero,
        // because writeStateBuffer demands that the buffer and the tensor have equal counts.
        std::vector<std::uint16_t> keys(stateTensorCount, 0);
        std::vector<std::uint16_t> values(stateTensorCount, 0);
        // The stored cache is two consecutive planes, first the keys and then the values, so the
        // values start at plane.
        platform::dsp::convertToHalf(cache.data(), keys.data(), plane);
        platform::dsp::convertToHalf(cache.data() + plane, values.data(), plane);
        snapshot.kBuffers.push_back(std::move(keys));
        snapshot.vBuffers.push_back(std::move(values));
    }
    // The position comes from the first layer's offset, not from cacheSeqLen, and the offsets of
    // later layers are not consulted.
    snapshot.position = voice.layers.empty() ? 0.0F : static_cast<float>(voice.layers.front().offset);
    return snapshot;
}

// The state is made from models_, which is declared before state_ and therefore initialised first;
// keep that order. The generate model must not be null, as it is dereferenced here.
PocketTtsStateEngine::PocketTtsStateEngine(PocketTtsStateModels models, int layers)
    : models_(std::move(models)), state_(models_.generate->makeState()), layers_(layers) {}

PocketTtsStateEngine::~PocketTtsStateEngine() = default;

float PocketTtsStateEngine::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

// Expects the caller to hold mutex_ and does not lock it itself: std::mutex is not recursive, so a
// second lock on the same thread would be undefined behaviour.
void PocketTtsStateEngine::writeStateBuffer(const std::vector<std::uint16_t>& buffer, const std::string& name) {
    const auto tensor = state_->multiArray(name);
    // Passing the buffer's own size as the expected count ensures that neither copy below reads
    // past the buffer.
    checkStateTensor(tensor.get(), name, buffer.size());
    auto* bits = tensor->data<std::uint16_t>();
    if (isDenseRowMajor(tensor->shape(), tensor->strides())) {
        std::memcpy(bits, buffer.data(), buffer.size() * sizeof(std::uint16_t));
        return;
    }
    forEachStridedElement(*tensor, [&](std::size_t offset, std::size_t index) { bits[offset] = buffer[index]; });
}

// Returns the values in row-major order whatever the tensor's strides, so writeStateBuffer can put
// them back into a differently padded tensor of the same shape.
std::vector<std::uint16_t> PocketTtsStateEngine::readStateBuffer(const std::string& name) const {
    const auto tensor = state_->multiArray(name);
    // For an existing tensor the expected count is its own count, so just the type and layout can
    // be refused; stateTensorCount serves the error for a missing one.
    checkStateTensor(tensor.get(), name, tensor ? tensor->count() : stateTensorCount);
    std::vector<std::uint16_t> buffer(tensor->count(), 0);
    const auto* bits = tensor->data<std::uint16_t>();
    if (isDenseRowMajor(tensor->shape(), tensor->strides())) {
        std::memcpy(buffer.data(), bits, buffer.size() * sizeof(std::uint16_t));
    } else {
        forEachStridedElement(*tensor, [&](std::size_t offset, std::size_t index) { buffer[index] = bits[offset]; });
    }
    return buffer;
}

void PocketTtsStateEngine::reset() {
    std::lock_guard lock(mutex_);
    const std::vector<std::uint16_t> zeros(stateTensorCount, 0);
    for (int i = 0; i < layers_; ++i) {
        writeStateBuffer(zeros, "k_cache" + std::to_string(i));
        writeStateBuffer(zeros, "v_cache" + std::to_string(i));
    }
    // Set after the loop, so an exception from a tensor write leaves the old position in place.
    position_ = 0;
}

void PocketTtsStateEngine::restore(const Fp16Snapshot& snapshot) {
    std::lock_guard lock(mutex_);
    const auto layers = static_cast<std::size_t>(layers_);
    // Checked before the first write, so a snapshot with too few layers leaves the state
    // untouched. Extra layers are ignored. The smaller list is reported: 6 key and 5 value buffers
    // for 6 layers give expected 6, actual 5.
    if (snapshot.kBuffers.size() < layers || snapshot.vBuffers.size() < layers)
        throw StateError::stateBufferMismatch("snapshot layers", layers, std::min(snapshot.kBuffers.size(),
                                                                                  snapshot.vBuffers.size()));
    for (std::size_t i = 0; i < layers; ++i) {
        writeStateBuffer(snapshot.kBuffers[i], "k_cache" + std::to_string(i));
        writeStateBuffer(snapshot.vBuffers[i], "v_cache" + std::to_string(i));
    }
    position_ = snapshot.position;
}

PocketTtsStateEngine::Fp16Snapshot PocketTtsStateEngine::snapshot() const {
    // One lock spans all layers and the position, so no prefill or generation step can fall
    // between two buffers of the same snapshot.
    std::lock_guard lock(mutex_);
    Fp16Snapshot snapshot;
    for (int i = 0; i < layers_; ++i) {
        snapshot.kBuffers.push_back(readStateBuffer("k_cache" + std::to_string(i)));
        snapshot.vBuffers.push_back(readStateBuffer("v_cache" + std::to_string(i)));
    }
    snapshot.position = position_;
    return snapshot;
}

void PocketTtsStateEngine::prefill(const std::vector<float>& embeddings, int count) {
    std::lock_guard lock(mutex_);
    if (count < 1) return;
    // The whole count is checked up front, so a refusal comes before any block has changed the
    // state.
    PocketTtsSynthesizer::checkKVCapacity(enginePosition(position_), count);
    constexpr int maxRows = PocketTtsConstants::condPrefillMaxTokens;
    constexpr std::size_t width = PocketTtsConstants::transformerDim;
    for (int offset = 0; offset < count;) {
        // With blocks of 256, a count of 600 runs as 256, 256 and 88 rows.
        const int rows = std::min(count - offset, maxRows);
        // The input keeps its full maxRows shape even for a short last block; the unused rows stay
        // zero and valid_len tells the model how many count.
        auto conditioning = PocketTtsSynthesizer::makeZeroedArray({1, maxRows, static_cast<std::int64_t>(width)});
        const auto start = static_cast<std::size_t>(offset) * width;
        // If embeddings hold fewer than count rows, the missing floats stay zero. For count 2 and
        // 1500 floats, 1500 are copied and the remaining 548 of the 2048 are zeros.
        const auto available = embeddings.size() > start ? embeddings.size() - start : 0;
        std::copy_n(embeddings.data() + start, std::min(available, static_cast<std::size_t>(rows) * width),
                    conditioning->data<float>());
        auto validLength = PocketTtsSynthesizer::makeZeroedArray({1});
        validLength->data<float>()[0] = static_cast<float>(rows);
        auto position = PocketTtsSynthesizer::makeZeroedArray({1});
        position->data<float>()[0] = position_;
        platform::MLDictionaryFeatureProvider inputs;
        inputs.set("conditioning", platform::MLFeatureValue(conditioning));
        inputs.set("valid_len", platform::MLFeatureValue(validLength));
        inputs.set("position", platform::MLFeatureValue(position));
        const auto outputs = models_.prefill->prediction(inputs, *state_);
        const auto next = outputs.multiArray("new_position");
        // The model's own new_position takes precedence; without that output the position moves on
        // by the rows just sent. Either way the next block starts from the updated value.
        position_ = next && next->count() > 0 ? next->value<float>(0) : position_ + static_cast<float>(rows);
        offset += rows;
    }
}

PocketTtsStateEngine::GenerateResult PocketTtsStateEngine::generate(const std::vector<float>& sequence,
                                                                    const std::vector<float>& latentInit) {
    std::lock_guard lock(mutex_);
    // A step takes one cache position, so room for one is checked before the prediction runs.
    PocketTtsSynthesizer::checkKVCapacity(enginePosition(position_), 1);
    auto sequenceArray = PocketTtsSynthesizer::makeZeroedArray({1, 1, 32});
    // Shorter input is padded with zeros and longer input is cut at 32 values; the same holds for
    // latentInit below.
    std::copy_n(sequence.data(), std::min<std::size_t>(sequence.size(), 32), sequenceArray->data<float>());
    auto noiseArray = PocketTtsSynthesizer::makeZeroedArray({1, 32});
    std::copy_n(latentInit.data(), std::min<std::size_t>(latentInit.size(), 32), noiseArray->data<float>());
    auto position = PocketTtsSynthesizer::makeZeroedArray({1});
    position->data<float>()[0] = position_;
    platform::MLDictionaryFeatureProvider inputs;
    inputs.set("sequence", platform::MLFeatureValue(sequenceArray));
    inputs.set("latent_init", platform::MLFeatureValue(noiseArray));
    inputs.set("position", platform::MLFeatureValue(position));
    const auto outputs = models_.generate->prediction(inputs, *state_);
    const auto latent = outputs.multiArray("latent_final");
    // Both outputs are checked before position_ advances, so a missing one leaves the position as
    // it was although the prediction has already run on the state.
    if (!latent) throw StateError::missingOutput("latent_final");
    const auto eos = outputs.multiArray("is_eos");
    if (!eos || eos->count() < 1) throw StateError::missingOutput("is_eos");
    GenerateResult result{PocketTtsSynthesizer::readFloats(*latent, 32), eos->value<float>(0)};
    position_ += 1;
    return result;
}

} // namespace halvenmoor
