/*
 * Transcribes audio by running fixed-size windows through a preprocessor, an encoder and an
 * autoregressive decoder with its projection, then turning the tokens into text. Audio that fits
 * one window is decoded directly; longer audio is cut into overlapping windows whose token lists
 * are merged one after another. For each window the encoder output is rearranged into the layout
 * the decoder takes, and the decoder then adds one token at a time after a fixed prompt. A mutex
 * is held from the first window to the final text, so transcriptions on one manager run one at a
 * time.
 */
#include "Halvenmoor/ASR/EncoderDecoder/Canary/CanaryManager.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"
#include "Halvenmoor/ASR/EncoderDecoder/EncoderDecoderShared.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/Text/RegularExpression.hpp"

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

std::shared_ptr<MLMultiArray> canaryInt32Scalar(std::int64_t value) {
    auto array = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, MLMultiArrayDataType::int32);
    // A value beyond 32 bits is held at the nearest limit instead of wrapping round to a wrong
    // sign.
    array->data<std::int32_t>()[0] = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    return array;
}

/// An output of rank 3 or more at least `second` × `third` in its middle dimensions.
void requireRankThree(const MLMultiArray& array, std::int64_t second, std::int64_t third, const std::string& what) {
    const auto& shape = array.shape();
    // Larger outputs pass, since the callers read only the leading `second` × `third` part.
    // Dimensions after the third need at least one element each, or there would be nothing to read
    // at an index.
    const bool large = shape.size() >= 3 && shape[0] >= 1 && shape[1] >= second && shape[2] >= third &&
                       std::all_of(shape.begin() + 3, shape.end(), [](std::int64_t size) { return size >= 1; });
    if (!large)
        throw ASRError::processingFailed("Canary " + what + " output " + MLMultiArray::shapeDescription(shape) +
                                         " is smaller than [1, " + std::to_string(second) + ", " +
                                         std::to_string(third) + "]");
}

std::shared_ptr<MLMultiArray> requiredOutput(const platform::MLDictionaryFeatureProvider& output, const std::string& name,
                                             const std::string& message) {
    auto array = output.multiArray(name);
    if (!array) throw ASRError::processingFailed(message);
    return array;
}

// Matches markers such as "<|en|>". The middle excludes a bar, so one match cannot run on across
// two markers and swallow the text between them.
const platform::RegularExpression& canaryMarkerPattern() {
    static const platform::RegularExpression pattern("<\\|[^|]*\\|>");
    return pattern;
}

} // namespace

CanaryManager::CanaryManager(CanaryModels models, std::vector<std::int32_t> prompt)
    : models_(std::move(models)), prompt_(std::move(prompt)) {}

std::unique_ptr<CanaryManager> CanaryManager::load(CanaryPrecision precision,
                                                   const DownloadProgressHandler& progressHandler,
                                                   const platform::CancellationToken& token) {
    return std::make_unique<CanaryManager>(
        CanaryModels::downloadAndLoad(precision, progressHandler, token),
        std::vector<std::int32_t>(CanaryConfig::promptEnTranscribePnc.begin(), CanaryConfig::promptEnTranscribePnc.end()));
}

std::string CanaryManager::transcribe(const std::filesystem::path& audioURL) {
    const AudioConverter converter;
    // Resampling is finished before the other overload takes the lock, so converting a long file
    // does not hold up another transcription.
    return transcribe(converter.resampleAudioFile(audioURL));
}

std::string CanaryManager::transcribe(const std::vector<float>& audio) {
    std::lock_guard guard(mutex_);
    const std::size_t count = audio.size();
    constexpr auto window = static_cast<std::size_t>(CanaryConfig::maxSamples);
    // Empty audio takes this way too and is decoded as one window of length 0.
    if (count <= window) return decodeText(transcribeWindow(audio.data(), count));

    constexpr auto step = static_cast<std::size_t>(CanaryConfig::maxSamples - CanaryConfig::chunkOverlapSamples);
    std::vector<int> merged;
    // Each window starts `chunkOverlapSamples` before the previous one ends. With a window of 10,
    // an overlap of 2 and 25 samples, the windows would be 0–10, 8–18 and 16–25.
    for (std::size_t start = 0;; start += step) {
        const std::size_t end = std::min(count, start + window);
        merged = mergeWindowTokens(merged, transcribeWindow(audio.data() + start, end - start),
                                   CanaryConfig::mergeSearchLength, CanaryConfig::mergeMinimumOverlap);
        // Ends with the first window that reaches the end of the audio. In the example above, 18
        // samples stop after 8–18; a further window from 16 would hold nothing but overlap.
        if (start + window >= count) break;
    }
    return decodeText(merged);
}

std::vector<int> CanaryManager::transcribeWindow(const float* samples, std::size_t count) {
    // Preprocessor: the window's samples from index 0, zeros after them.
    auto signal = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, CanaryConfig::maxSamples},
                                                 MLMultiArrayDataType::float32);
    // `count` must not exceed `maxSamples`, the size of the buffer; both callers keep to that. The
    // test also avoids calling memcpy for empty audio, where the source pointer may be null.
    if (count) std::memcpy(signal->data<float>(), samples, count * sizeof(float));
    platform::MLDictionaryFeatureProvider preprocessorInput;
    preprocessorInput.set("audio_signal", platform::MLFeatureValue(signal));
    preprocessorInput.set("audio_length", platform::MLFeatureValue(canaryInt32Scalar(static_cast<std::int64_t>(count))));
    const auto preprocessed = models_.preprocessor->prediction(preprocessorInput);
    const std::string noProcessed = "Canary preprocessor produced no `processed`";
    auto processed = requiredOutput(preprocessed, "processed", noProcessed);
    const auto processedLength = requiredOutput(preprocessed, "processed_length", noProcessed);

    // Encoder.
    platform::MLDictionaryFeatureProvider encoderInput;
    encoderInput.set("features", platform::MLFeatureValue(processed));
    // The length is read and wrapped anew, so the encoder gets an int32 array of shape [1]
    // whatever element type and shape the preprocessor used.
    encoderInput.set("features_length", platform::MLFeatureValue(canaryInt32Scalar(processedLength->value<std::int64_t>(0))));
    const auto encoded = models_.encoder->prediction(encoderInput);
    const auto states = requiredOutput(encoded, "encoder", "Canary encoder produced no `encoder`");
    const auto lengthOutput = encoded.multiArray("encoder_length");
    // The encoder's length output is optional; without it all frames count as valid.
    const std::int64_t encoderLength = lengthOutput ? lengthOutput->value<std::int64_t>(0) : CanaryConfig::encoderFrames;

    return greedyDecode(prepareEncoderContext(*states, encoderLength));
}

CanaryManager::EncoderContext CanaryManager::prepareEncoderContext(const MLMultiArray& encoded,
                                                                   std::int64_t encoderLength) {
    using CanaryConfig::encoderFrames;
    using CanaryConfig::encoderHidden;
    requireRankThree(encoded, encoderHidden, encoderFrames, "encoder");
    const RankThreeReader read(encoded);
    EncoderContext context;
    context.embeddings = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, encoderFrames, encoderHidden},
                                                        MLMultiArrayDataType::float32);
    float* embeddings = context.embeddings->data<float>();
    // Swaps the two axes: the encoder gives hidden units by frames, the decoder takes frames by
    // hidden units. Unit 3 of frame 2 lands at offset 2 × `encoderHidden` + 3.
    for (std::int64_t frame = 0; frame < encoderFrames; ++frame)
        for (std::int64_t hidden = 0; hidden < encoderHidden; ++hidden)
            embeddings[frame * encoderHidden + hidden] = read(hidden, frame);

    context.mask = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, encoderFrames}, MLMultiArrayDataType::float32);
    // The upper bound keeps the fill inside the mask. The lower one leaves at least one frame
    // unmasked, even when the encoder reports a length of 0.
    const auto valid = std::max<std::int64_t>(1, std::min<std::int64_t>(encoderLength, encoderFrames));
    std::fill_n(context.mask->data<float>(), valid, 1.0f);
    return context;
}

// The decoder's token capacity is the last dimension its model declares for `input_ids`. A model
// without that input, or without a shape for it, falls back to `maxDecoderSteps`.
int CanaryManager::decoderSequenceLength() const {
    for (const auto& input : models_.decoder->modelDescription().inputs) {
        if (input.name != "input_ids") continue;
        if (!input.multiArrayConstraint || input.multiArrayConstraint->shape.empty()) break;
        const auto last = input.multiArrayConstraint->shape.back();
        // A dimension the model leaves open has no length to offer.
        return last > 0 ? static_cast<int>(last) : CanaryConfig::maxDecoderSteps;
    }
    return CanaryConfig::maxDecoderSteps;
}

std::vector<int> CanaryManager::greedyDecode(const EncoderContext& context) {
    using CanaryConfig::encoderHidden;
    const int length = decoderSequenceLength();
    auto inputIds = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, length}, MLMultiArrayDataType::int32);
    auto decoderMask = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, length}, MLMultiArrayDataType::float32);
    auto hidden = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, encoderHidden}, MLMultiArrayDataType::float32);
    auto* ids = inputIds->data<std::int32_t>();
    auto* mask = decoderMask->data<float>();

    int filled = std::min(length, static_cast<int>(prompt_.size()));
    std::copy_n(prompt_.begin(), filled, ids);
    std::fill_n(mask, filled, 1.0f);
    std::vector<int> generated;
    // A prompt that fills the sequence leaves no position for a new token, so the decoder is not
    // run at all.
    if (static_cast<int>(prompt_.size()) >= length) return generated;

    // The inputs are set up once, before the loop. Each round then writes through `ids`, `mask`
    // and `target` into the same arrays, so the feature values have to keep referring to them for
    // the next prediction to see the new token.
    platform::MLDictionaryFeatureProvider decoderInput;
    decoderInput.set("input_ids", platform::MLFeatureValue(inputIds));
    decoderInput.set("decoder_mask", platform::MLFeatureValue(decoderMask));
    decoderInput.set("encoder_embeddings", platform::MLFeatureValue(context.embeddings));
    decoderInput.set("encoder_mask", platform::MLFeatureValue(context.mask));
    platform::MLDictionaryFeatureProvider projectionInput;
    projectionInput.set("hidden", platform::MLFeatureValue(hidden));

    while (filled < length) {
        const auto decoded = models_.decoder->prediction(decoderInput);
        const auto states = requiredOutput(decoded, "decoder", "Canary decoder produced no `decoder`");
        // Checked in each round before reading, as the row taken below can be any up to `length` -
        // 1.
        requireRankThree(*states, length, encoderHidden, "decoder");
        const RankThreeReader read(*states);
        float* target = hidden->data<float>();
        // The state at the last filled position predicts the token that follows. With a prompt of
        // 5 tokens the first round reads row 4 and stores its token at index 5.
        for (std::int64_t unit = 0; unit < encoderHidden; ++unit) target[unit] = read(filled - 1, unit);

        const auto projected = models_.projection->prediction(projectionInput);
        const auto logits = requiredOutput(projected, "logits", "Canary projection produced no `logits`");
        const int token = indexOfMaximum(*logits);
        // The end token is neither stored nor returned. Without one, decoding stops when the
        // sequence is full, after at most `length` minus the prompt's size tokens.
        if (token == CanaryConfig::eosId) break;
        generated.push_back(token);
        ids[filled] = token;
        mask[filled] = 1.0f;
        ++filled;
    }
    return generated;
}

int CanaryManager::indexOfMaximum(const MLMultiArray& scores) {
    // Only a strictly greater value replaces the best, so the first of equal scores wins, and NaN
    // and −∞ are passed over. If no element qualifies the result is 0.
    float best = -std::numeric_limits<float>::max();
    int bestIndex = 0;
    const std::size_t count = scores.count();
    const auto consider = [&](std::size_t index, float value) {
        if (value > best) {
            best = value;
            bestIndex = static_cast<int>(index);
        }
    };
    // Storage order: the elements as they lie in memory, whatever the shape.
    if (scores.isContiguous() && scores.dataType() == MLMultiArrayDataType::float32) {
        const float* values = scores.data<float>();
        for (std::size_t index = 0; index < count; ++index) consider(index, values[index]);
    } else if (scores.isContiguous() && scores.dataType() == MLMultiArrayDataType::float16) {
        const auto* values = scores.data<std::uint16_t>();
        // The 16-bit patterns must be converted before comparing. As plain integers, -2 (0xC000)
        // would rank above 1 (0x3C00).
        for (std::size_t index = 0; index < count; ++index) consider(index, platform::dsp::halfToFloat(values[index]));
    } else {
        for (std::size_t index = 0; index < count; ++index) consider(index, scores.value<float>(index));
    }
    return bestIndex;
}

std::string CanaryManager::decodeText(const std::vector<int>& ids) const {
    const std::string text = models_.tokenizer->decode(ids);
    // Trimming comes after the removal, because a marker at either end can leave a space behind:
    // "<|en|> hello" first becomes " hello".
    return trimmingSpacesAndTabs(canaryMarkerPattern().stringByReplacingMatches(text, ""));
}

} // namespace halvenmoor
