/*
 * Builds and resets the arrays that carry a decoding run from one model step to the next, and
 * copies each step's results into them. prepareDecoderInputs allocates the state from the sizes
 * the decoder reports, and prefillDecoderInputs replaces the prompt inside such a state. The two
 * static copies then write new cache columns and alignment rows at a given position. They check
 * types, shapes and range before taking raw pointers, so a refused update leaves its target
 * unchanged.
 */
#include "Ostrivox/Decoder/TextDecoding.hpp"

#include <algorithm>
#include <cstring>

#include "Ostrivox/Models/WhisperError.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"

namespace ostrivox {

namespace {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

/// The last `count` tokens of `tokens` (all when shorter) that are below `specialTokenBegin`.
std::vector<std::int64_t> lastTextTokens(const std::vector<std::int64_t>& tokens, std::size_t count,
                                         std::int64_t specialTokenBegin) {
    // The size comparison comes first because an unsigned subtraction would wrap for a short list.
    // The cut is made before the filter, so fewer than `count` tokens may come back: the last 3 of
    // four tokens, one of those 3 special, give 2.
    const std::size_t from = tokens.size() > count ? tokens.size() - count : 0;
    std::vector<std::int64_t> kept;
    for (std::size_t i = from; i < tokens.size(); ++i)
        if (tokens[i] < specialTokenBegin) kept.push_back(tokens[i]);
    return kept;
}

// Marks position 0 as the one to update and lets attention reach it. The other positions are left
// as they are, so the caller provides masks in which they are already closed.
void openFirstPosition(DecodingInputs& inputs) {
    inputs.kvCacheUpdateMask()->setValue(0, 1);
    inputs.decoderKeyPaddingMask()->setValue(0, 0.0f);
}

[[noreturn]] void cacheCopyRefused(const std::string& problem) {
    throw WhisperError::prepareDecoderInputsFailed("Unable to update the key-value cache: " + problem);
}

// The copies below address elements as 16-bit units, so another element type would be read and
// written at wrong offsets.
void requireHalf(const MLMultiArray& array, const char* role) {
    if (array.dataType() != MLMultiArrayDataType::float16) cacheCopyRefused(std::string(role) + " is not float16");
}

} // namespace

std::shared_ptr<DecodingInputsType> TextDecoding::prepareDecoderInputs(const std::vector<std::int64_t>& prompt) {
    const auto E = kvCacheEmbedDim();
    if (!E) throw WhisperError::prepareDecoderInputsFailed("Unable to determine kvCacheEmbedDim");
    const auto S = kvCacheMaxSequenceLength();
    if (!S) throw WhisperError::prepareDecoderInputsFailed("Unable to determine kvCacheMaxSequenceLength");
    const auto W = windowSize();
    if (!W) throw WhisperError::prepareDecoderInputsFailed("Unable to determine encoderOutputDim");

    using quorbel::makeMultiArray;
    const quorbel::Float16 zero{};
    auto inputIds = makeMultiArray({1}, MLMultiArrayDataType::int32, std::int32_t{0});
    auto cacheLength = makeMultiArray({1}, MLMultiArrayDataType::int32, std::int32_t{0});
    // Token positions run along the last axis of both caches, which is the axis updateKVCache
    // offsets by its index. The alignment weights hold positions on axis 0 instead.
    auto keyCache = makeMultiArray({1, *E, 1, *S}, MLMultiArrayDataType::float16, zero);
    auto valueCache = makeMultiArray({1, *E, 1, *S}, MLMultiArrayDataType::float16, zero);
    auto alignmentWeights = makeMultiArray({*S, *W}, MLMultiArrayDataType::float16, zero);
    // Both masks start with every position closed, which is 0 here but attentionMaskedValue in the
    // padding mask; openFirstPosition then opens the first.
    auto kvCacheUpdateMask = makeMultiArray({1, *S}, MLMultiArrayDataType::int32, std::int32_t{0});
    auto decoderKeyPaddingMask =
        makeMultiArray({1, *S}, MLMultiArrayDataType::float16, quorbel::Float16::fromFloat(attentionMaskedValue));
    auto inputs = std::make_shared<DecodingInputs>(prompt, inputIds, cacheLength, keyCache, valueCache, alignmentWeights,
                                                   kvCacheUpdateMask, decoderKeyPaddingMask);
    openFirstPosition(*inputs);
    return inputs;
}

std::shared_ptr<DecodingInputsType> TextDecoding::prefillDecoderInputs(const std::shared_ptr<DecodingInputsType>& inputs,
                                                                       const std::optional<DecodingOptions>& options) {
    const auto words = tokenizer();
    if (!words) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    // The prompt is replaced through the concrete type. A null pointer also casts to null, so it
    // ends in the same error as a foreign implementation.
    auto* decodingInputs = dynamic_cast<DecodingInputs*>(inputs.get());
    if (decodingInputs == nullptr) {
        throw WhisperError::prepareDecoderInputsFailed("Unable to cast decoderInputs to DecodingInputs");
    }
    const SpecialTokens& special = words->specialTokens();
    // Without options this single token is the whole prompt.
    std::vector<std::int64_t> prompt{special.startOfTranscriptToken};
    if (options) {
        if (isModelMultilingual()) {
            const std::string language = options->language.value_or("en");
            // A language the tokenizer has no token for falls back to English instead of failing
            // the run.
            prompt.push_back(words->convertTokenToId("<|" + language + "|>").value_or(special.englishToken));
            const char* task = options->task == DecodingTask::translate ? "<|translate|>" : "<|transcribe|>";
            prompt.push_back(words->convertTokenToId(task).value_or(special.transcribeToken));
        }
        prompt.push_back(options->withoutTimestamps ? special.noTimestampsToken : special.timeTokenBegin);
        if (options->promptTokens) {
            // Earlier text goes in front of the start-of-transcript token, behind its own marker.
            // If the filter leaves nothing, the marker is omitted too.
            const auto kept = lastTextTokens(*options->promptTokens, 111, special.specialTokenBegin);
            if (!kept.empty()) {
                std::vector<std::int64_t> withContext{special.startOfPreviousToken};
                withContext.insert(withContext.end(), kept.begin(), kept.end());
                withContext.insert(withContext.end(), prompt.begin(), prompt.end());
                prompt = std::move(withContext);
            }
        }
        if (options->prefixTokens) {
            const auto n = static_cast<std::int64_t>(prompt.size());
            // The prefix gets what is left of 222 tokens, at most 112. A 4-token prompt leaves
            // room for 112; with a marker and 111 context tokens in front it has 116, so 106
            // remain. The lower bound of 0 keeps a negative count from reaching the unsigned cast.
            const auto k = static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(0, 222 - n), 112));
            const auto kept = lastTextTokens(*options->prefixTokens, k, special.specialTokenBegin);
            prompt.insert(prompt.end(), kept.begin(), kept.end());
        }
    }
    decodingInputs->initialPrompt() = std::move(prompt);
    openFirstPosition(*decodingInputs);
    return inputs;
}

void TextDecoding::updateKVCache(MLMultiArray& keyTensor, const MLMultiArray& keySlice, MLMultiArray& valueTensor,
                                 const MLMultiArray& valueSlice, std::int64_t insertAtIndex) {
    requireHalf(keyTensor, "the key cache");
    requireHalf(valueTensor, "the value cache");
    requireHalf(keySlice, "the key update");
    requireHalf(valueSlice, "the value update");
    const auto& tensorShape = keyTensor.shape();
    const auto& sliceShape = keySlice.shape();
    if (tensorShape.size() != 4 || valueTensor.shape() != tensorShape) {
        cacheCopyRefused("the caches have the shapes " + MLMultiArray::shapeDescription(tensorShape) + " and " +
                         MLMultiArray::shapeDescription(valueTensor.shape()));
    }
    // The copy loop computes one source offset for both slices, so their strides must match as
    // well as their shapes. The two caches may differ in strides, as each has its own target
    // offset.
    if (sliceShape.size() != 4 || valueSlice.shape() != sliceShape || valueSlice.strides() != keySlice.strides() ||
        sliceShape[0] != tensorShape[0] || sliceShape[1] != tensorShape[1] || sliceShape[2] != tensorShape[2]) {
        cacheCopyRefused("updates of the shapes " + MLMultiArray::shapeDescription(sliceShape) + " and " +
                         MLMultiArray::shapeDescription(valueSlice.shape()) + " do not fit caches of " +
                         MLMultiArray::shapeDescription(tensorShape));
    }
    const std::int64_t columns = sliceShape[3];
    // With 8 cache positions, two columns fit at index 6 but not at 7, where they would end at 9.
    if (insertAtIndex < 0 || insertAtIndex + columns > tensorShape[3]) {
        cacheCopyRefused(std::to_string(columns) + " columns at position " + std::to_string(insertAtIndex) +
                         " do not fit " + std::to_string(tensorShape[3]) + " cache positions");
    }
    const auto& sliceStride = keySlice.strides();
    const auto& keyStride = keyTensor.strides();
    const auto& valueStride = valueTensor.strides();
    // The half-precision values are moved as raw 16-bit patterns, so nothing is converted or
    // rounded.
    const auto* keySource = keySlice.data<std::uint16_t>();
    const auto* valueSource = valueSlice.data<std::uint16_t>();
    auto* keyTarget = keyTensor.data<std::uint16_t>();
    auto* valueTarget = valueTensor.data<std::uint16_t>();
    // One column per token: a few thousand 2-byte copies, cheaper on this thread than spread out.
    for (std::int64_t j = 0; j < tensorShape[1]; ++j) {
        for (std::int64_t k = 0; k < columns; ++k) {
            // Only axes 1 and 3 are stepped through; axes 0 and 2 stay at index 0. With strides of
            // 64 and 1, row 2 of a single column is read at 128 and, for insertAtIndex 5, written
            // at 133.
            const std::int64_t source = j * sliceStride[1] + k * sliceStride[3];
            keyTarget[j * keyStride[1] + (insertAtIndex + k) * keyStride[3]] = keySource[source];
            valueTarget[j * valueStride[1] + (insertAtIndex + k) * valueStride[3]] = valueSource[source];
        }
    }
}

void TextDecoding::updateAlignmentWeights(MLMultiArray& alignmentTensor, const MLMultiArray& alignmentSlice,
                                          std::int64_t insertAtIndex) {
    requireHalf(alignmentTensor, "the alignment weights");
    requireHalf(alignmentSlice, "the alignment row");
    const auto& tensorShape = alignmentTensor.shape();
    const auto& sliceShape = alignmentSlice.shape();
    if (tensorShape.size() != 2 || sliceShape.size() != 2 || sliceShape[0] != 1 || sliceShape[1] != tensorShape[1]) {
        cacheCopyRefused("an alignment row of " + MLMultiArray::shapeDescription(sliceShape) + " does not fit weights of " +
                         MLMultiArray::shapeDescription(tensorShape));
    }
    // The row lies one past the index passed in, so -1 is accepted and fills row 0, while with 8
    // rows the highest accepted index is 6.
    const std::int64_t row = insertAtIndex + 1;
    if (row < 0 || row >= tensorShape[0]) {
        cacheCopyRefused("alignment row " + std::to_string(row) + " is outside " + std::to_string(tensorShape[0]) + " rows");
    }
    const auto& sliceStride = alignmentSlice.strides();
    const auto& tensorStride = alignmentTensor.strides();
    const auto* source = alignmentSlice.data<std::uint16_t>();
    auto* target = alignmentTensor.data<std::uint16_t>();
    // Both sides go through their strides, so neither array has to be contiguous.
    for (std::int64_t j = 0; j < tensorShape[1]; ++j) target[row * tensorStride[0] + j * tensorStride[1]] = source[j * sliceStride[1]];
}

} // namespace ostrivox
