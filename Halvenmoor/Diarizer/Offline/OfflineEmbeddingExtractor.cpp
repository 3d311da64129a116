/*
 * Turns audio and speaker weights into embeddings by running the FBANK model and then the
 * embedding model. The constructor checks both model interfaces once and fixes the input shapes
 * and sample, frame and batch limits; the other methods rely on these without checking again.
 * `embedSpan` and `warmUp` run one input straight through `runFbank`, `makeWeightInput` and
 * `runEmbedding`. The `extractEmbeddings` overload here only repackages a finished segmentation as
 * a chunk stream and hands it to the streaming overload, which uses the same building blocks.
 * Failures leave as exceptions.
 */
#include "Halvenmoor/Diarizer/Offline/OfflineEmbeddingExtractor.hpp"

#include "Halvenmoor/Audio/AudioConverter.hpp" // decimalText
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineProfiling.hpp"
#include "Halvenmoor/Diarizer/Offline/SegmentationChunkStream.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ML/ZeroCopyFeatureProvider.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace halvenmoor {

using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

// Matches only a multi-array feature that carries a constraint, so callers may dereference
// `multiArrayConstraint` after the null check alone. The returned pointer reaches into `features`
// and is valid only as long as that vector is.
const platform::MLFeatureDescription* findFeature(const std::vector<platform::MLFeatureDescription>& features,
                                                  const std::string& name) {
    for (const auto& feature : features)
        if (feature.name == name && feature.type == platform::MLFeatureType::multiArray && feature.multiArrayConstraint)
            return &feature;
    return nullptr;
}

/// The constraint's last dimension when fixed, else the one before it when fixed, else `fallback`.
std::int64_t lastDimension(const platform::MLMultiArrayConstraint& constraint, std::int64_t fallback) {
    const auto& shape = constraint.shape;
    if (shape.empty()) return fallback;
    // A dimension below 1 counts as free here and in `concreteShape`, so [-1, 589] yields 589 from
    // its fixed last entry.
    if (shape.back() >= 1) return shape.back();
    if (shape.size() >= 2 && shape[shape.size() - 2] >= 1) return shape[shape.size() - 2];
    return fallback;
}

/// The declared shape with every free dimension taken from the default at its place (its last
/// entry where it is shorter); the default itself for a shape of no dimensions.
std::vector<std::int64_t> concreteShape(const platform::MLMultiArrayConstraint& constraint,
                                        const std::vector<std::int64_t>& fallback) {
    if (constraint.shape.empty()) return fallback;
    std::vector<std::int64_t> shape = constraint.shape;
    for (std::size_t index = 0; index < shape.size(); ++index) {
        if (shape[index] >= 1) continue;
        // A fixed dimension is kept even where the default differs. For the shape [-1, 589] and
        // the default [1, 589], only the first entry is replaced, which gives [1, 589].
        shape[index] = fallback.empty() ? 1 : index < fallback.size() ? fallback[index] : fallback.back();
        // A default below 1 must not get through, because the result is used to allocate arrays.
        shape[index] = std::max<std::int64_t>(shape[index], 1);
    }
    return shape;
}

// Ones everywhere but in the last place: rank 3 and last 160000 give [1, 1, 160000]. The rank must
// be at least 1, since `back()` of an empty vector is undefined; the constructor asks for at least
// 2 or 3.
std::vector<std::int64_t> defaultShape(std::size_t rank, std::int64_t last) {
    std::vector<std::int64_t> shape(rank, 1);
    shape.back() = last;
    return shape;
}

// The separator is added only once there is text, so [1, 589] reads "1×589" and an empty shape
// gives an empty string.
std::string joined(const std::vector<std::int64_t>& shape) {
    std::string text;
    for (const auto dimension : shape) text += (text.empty() ? "" : "×") + std::to_string(dimension);
    return text;
}

/// A sample position as a 64-bit index, rounded half away from zero; none when it has none.
std::optional<std::int64_t> samplePosition(double seconds, double sampleRate) {
    const double position = std::round(seconds * sampleRate);
    // The upper bound is 2^63, which a double holds exactly but a 64-bit integer does not, hence
    // `>=`; -2^63 does fit, hence `<`. The test has to come before the cast, because casting a
    // double outside the range, or NaN, is undefined.
    if (!std::isfinite(position) || position >= 9223372036854775808.0 || position < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(position);
}

} // namespace

OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(std::shared_ptr<platform::MLModel> fbankModel,
                                                     std::shared_ptr<platform::MLModel> embeddingModel,
                                                     PLDATransform pldaTransform, OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel)), embeddingModel_(std::move(embeddingModel)),
      pldaTransform_(std::move(pldaTransform)), config_(std::move(config)) {
    // Logs the message and returns the exception instead of throwing it, so that each call site
    // reads as a `throw` and visibly ends the constructor.
    const auto fail = [this](const std::string& message) {
        logger_.error(message);
        return OfflineDiarizationError::processingFailed(message);
    };
    // The parameters have been moved from by now, so the members are tested. Both tests must
    // precede the first `modelDescription()` call, which dereferences the pointers.
    if (!fbankModel_) throw OfflineDiarizationError::modelNotLoaded("FBank");
    if (!embeddingModel_) throw OfflineDiarizationError::modelNotLoaded("Embedding");

    // Set before the shapes are derived, because it is both the fallback and the upper limit for
    // the audio sample count.
    windowSamples_ = config_.samplesPerWindow();
    const auto& fbank = fbankModel_->modelDescription();
    const auto* audio = findFeature(fbank.inputs, fbankInputName);
    if (!audio) throw fail("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    const auto& audioConstraint = *audio->multiArrayConstraint;
    // The model may take fewer samples than a window holds, but the count never exceeds the
    // window. A fixed last dimension of 160000 with a window of 80000 samples gives 80000, while
    // the input array keeps its declared 160000 entries and ends in zeros.
    audioSampleCount_ = std::max<std::int64_t>(1, std::min(lastDimension(audioConstraint, windowSamples_), windowSamples_));
    fbankInputShape_ = concreteShape(
        audioConstraint, defaultShape(std::max<std::size_t>(3, audioConstraint.shape.size()), audioSampleCount_));
    if (!findFeature(fbank.outputs, fbankOutputName)) throw fail("FBANK model missing `fbank_features` multiarray output");

    const auto& embedding = embeddingModel_->modelDescription();
    if (!findFeature(embedding.inputs, fbankFeatureName))
        throw fail("Embedding model missing `fbank_features` multiarray input");
    const auto* weights = findFeature(embedding.inputs, weightInputName);
    if (!weights) throw fail("Embedding model missing `weights` multiarray input");
    const auto& weightConstraint = *weights->multiArrayConstraint;
    // The number of weights the embedding model gets per mask. Masks with another number of
    // segmentation frames are resampled to this length by the streaming extraction.
    weightFrameCount_ = std::max<std::int64_t>(1, lastDimension(weightConstraint, defaultWeightFrameCount));
    weightInputShape_ = concreteShape(
        weightConstraint, defaultShape(std::max<std::size_t>(2, weightConstraint.shape.size()), weightFrameCount_));
    // Keeps the batch size within 1 to 32: a configured 0 becomes 1 and 50 becomes 32. The upper
    // end is also the most rows the PLDA rho model takes in one call.
    modelBatchLimit_ = std::max<std::int64_t>(1, std::min<std::int64_t>(config_.embedding.batchSize, 32));
    if (!findFeature(embedding.outputs, embeddingOutputName))
        throw fail("Embedding model missing `embedding` multiarray output");

    logger_.debug("Offline embedding configured with FBANK input " + fbankInputName + "[" + joined(fbankInputShape_) +
                  "] → " + fbankOutputName + "; embedding consumes " + fbankFeatureName + " + " + weightInputName + "[" +
                  joined(weightInputShape_) + "] (frames=" + std::to_string(weightFrameCount_) +
                  "), maxBatch=" + std::to_string(modelBatchLimit_) + ", output=" + embeddingOutputName);
}

std::shared_ptr<MLMultiArray> OfflineEmbeddingExtractor::makeFbankInput(std::span<const float> samples,
                                                                        std::int64_t validCount) const {
    auto input = memoryOptimizer_->createAlignedArray(fbankInputShape_, MLMultiArrayDataType::float32);
    // The samples may fill only the front of the array, so the rest has to be silence rather than
    // leftover memory.
    input->fill(0);
    // The smallest of the model's sample count, the valid samples and the array's size wins, and a
    // negative `validCount` counts as 0 before the cast to an unsigned type. The copy below is
    // also limited by `samples`, so neither side is overrun.
    const auto count = static_cast<std::size_t>(
        std::max<std::int64_t>(0, std::min({audioSampleCount_, validCount, static_cast<std::int64_t>(input->count())})));
    std::copy_n(samples.begin(), std::min(count, samples.size()), input->data<float>());
    return input;
}

std::shared_ptr<MLMultiArray> OfflineEmbeddingExtractor::makeWeightInput(std::span<const float> weights) const {
    auto input = memoryOptimizer_->createAlignedArray(weightInputShape_, MLMultiArrayDataType::float32);
    // Bounded by all three sizes, so surplus weights are dropped and a short input is not read
    // past its end. `warmUp` and `embedSpan` pass exactly `weightFrameCount_` weights.
    const auto count =
        std::min({weights.size(), static_cast<std::size_t>(weightFrameCount_), static_cast<std::size_t>(input->count())});
    std::copy_n(weights.begin(), count, input->data<float>());
    return input;
}

std::vector<std::shared_ptr<MLMultiArray>> OfflineEmbeddingExtractor::runFbankBatch(
    const std::vector<std::shared_ptr<MLMultiArray>>& inputs, const platform::CancellationToken& token) const {
    // Returns before the model is called, so an empty batch never reaches it.
    if (inputs.empty()) return {};
    platform::MLArrayBatchProvider batch;
    for (const auto& input : inputs) {
        // One provider per input, in input order. Callers match the features with their windows by
        // index alone, so this order must be kept.
        batch.providers.push_back(
            std::make_shared<ZeroCopyDiarizerFeatureProvider>(std::map<std::string, MLFeatureValue>{
                {fbankInputName, MLFeatureValue(input)}}));
        prefetchToNeuralEngine(*input);
    }
    platform::MLPredictionOptions options;
    options.cancellation = token.stopToken();
    const auto results = fbankModel_->predictions(batch, options);
    // With fewer or more results than inputs the index no longer tells which window a result
    // belongs to, so the whole batch is given up.
    if (results.size() != inputs.size())
        throw OfflineDiarizationError::processingFailed("FBANK batch produced " + std::to_string(results.size()) +
                                                        " outputs for " + std::to_string(inputs.size()) + " inputs");
    std::vector<std::shared_ptr<MLMultiArray>> features;
    features.reserve(results.size());
    for (std::size_t index = 0; index < results.size(); ++index) {
        auto array = results[index].multiArray(fbankOutputName);
        if (!array)
            throw OfflineDiarizationError::processingFailed("FBANK model missing " + fbankOutputName +
                                                            " output at batch index " + std::to_string(index));
        features.push_back(std::move(array));
    }
    return features;
}

std::shared_ptr<MLMultiArray> OfflineEmbeddingExtractor::runFbank(const std::shared_ptr<MLMultiArray>& input,
                                                                  const platform::CancellationToken& token) const {
    // A single window is a batch of one, which keeps the output checks in one place.
    auto features = runFbankBatch({input}, token);
    if (features.empty()) throw OfflineDiarizationError::processingFailed("FBANK model produced no output");
    // `front()` is a reference into the local vector; moving from it hands over the pointer
    // without another reference count.
    return std::move(features.front());
}

std::vector<float> OfflineEmbeddingExtractor::runEmbedding(const std::shared_ptr<MLMultiArray>& features,
                                                           const std::shared_ptr<MLMultiArray>& weights,
                                                           const platform::CancellationToken& token) const {
    const ZeroCopyDiarizerFeatureProvider provider(
        {{fbankFeatureName, MLFeatureValue(features)}, {weightInputName, MLFeatureValue(weights)}});
    prefetchToNeuralEngine(*features);
    prefetchToNeuralEngine(*weights);
    platform::MLPredictionOptions options;
    options.cancellation = token.stopToken();
    const auto output = embeddingModel_->prediction(provider, options);
    const auto array = output.multiArray(embeddingOutputName);
    if (!array)
        throw OfflineDiarizationError::processingFailed("Embedding model missing " + embeddingOutputName + " output");
    // Checked before copying, because the later steps take a fixed length of 256 for granted; a
    // model that returns, say, a batch of two embeddings is refused here.
    if (static_cast<std::int64_t>(array->count()) != expectedEmbeddingSize)
        throw OfflineDiarizationError::processingFailed("Embedding model produced " + std::to_string(array->count()) +
                                                        " values, expected " + std::to_string(expectedEmbeddingSize));
    std::vector<float> embedding(array->count());
    // The raw copy is right only for densely packed 32-bit floats. Any other layout or element
    // type goes through `value<float>`, which is read element by element.
    if (array->isContiguous() && array->dataType() == MLMultiArrayDataType::float32) {
        std::copy_n(array->data<float>(), embedding.size(), embedding.begin());
    } else {
        for (std::size_t index = 0; index < embedding.size(); ++index) embedding[index] = array->value<float>(index);
    }
    return embedding;
}

// Runs the same path as real input, with silence and all-zero weights, and drops the embedding. It
// throws like any other run, so a caller that can do without it has to catch.
void OfflineEmbeddingExtractor::warmUp(const platform::CancellationToken& token) const {
    auto input = memoryOptimizer_->createAlignedArray(fbankInputShape_, MLMultiArrayDataType::float32);
    input->fill(0);
    const auto features = runFbank(input, token);
    const std::vector<float> weights(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    runEmbedding(features, makeWeightInput(weights), token);
}

// Uses the same category name as `logger_`, so both outputs can be matched.
void OfflineEmbeddingExtractor::writeProfilingLine(const std::string& line) {
    offline_internal::writeProfilingLine(line, "OfflineEmbedding");
}

std::vector<float> OfflineEmbeddingExtractor::embedSpan(const AudioSampleSource& audioSource, double start, double end,
                                                        const platform::CancellationToken& token) const {
    const auto sampleRate = static_cast<double>(config_.segmentation.sampleRate);
    const auto first = samplePosition(start, sampleRate);
    const auto last = samplePosition(end, sampleRate);
    if (!first || !last)
        throw OfflineDiarizationError::processingFailed("embedSpan: span [" + decimalText(start) + "s, " +
                                                        decimalText(end) + "s) has no sample positions");
    // Clips the span to the recording: a start before 0 moves to 0 and an end past the last sample
    // moves back to it.
    const std::int64_t startSample = std::max<std::int64_t>(0, *first);
    const std::int64_t endSample = std::min(audioSource.sampleCount(), *last);
    // Subtracts only when the end lies after the start, so a reversed span or one wholly outside
    // the recording has length 0 and is refused below. A longer span keeps only its first window.
    const std::int64_t length = endSample > startSample ? std::min(endSample - startSample, windowSamples_) : 0;
    if (length < 1)
        throw OfflineDiarizationError::processingFailed("embedSpan: empty span [" + decimalText(start) + "s, " +
                                                        decimalText(end) + "s)");

    std::vector<float> buffer(static_cast<std::size_t>(windowSamples_), 0.0f);
    audioSource.copySamples(buffer.data(), startSample, length);
    const auto features = runFbank(makeFbankInput(buffer, length), token);

    // The model sees a whole window, so the weights mark which leading part holds the span. With
    // 40000 of 160000 samples and 589 frames, 0.25 × 589 = 147.25 rounds to 147 weights of 1, and
    // the other 442 stay 0.
    const double share = static_cast<double>(length) / static_cast<double>(windowSamples_);
    // At least one frame stays set, because a very short span would round to 0 and leave the
    // embedding without weighted frames.
    const auto active = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::round(share * static_cast<double>(weightFrameCount_))),
                                                 1, weightFrameCount_);
    std::vector<float> weights(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    std::fill_n(weights.begin(), active, 1.0f);
    return runEmbedding(features, makeWeightInput(weights), token);
}

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const std::vector<float>& audio,
                                                                         const SegmentationOutput& segmentation,
                                                                         const platform::CancellationToken& token) const {
    const ArrayAudioSampleSource source(audio);
    SegmentationChunkStream stream;
    for (std::int64_t index = 0; index < segmentation.numChunks; ++index) {
        const auto i = static_cast<std::size_t>(index);
        // A window without weights has nothing to embed. Skipping it leaves a gap in the chunk
        // indices instead of renumbering the later windows.
        if (i >= segmentation.speakerWeights.size() || segmentation.speakerWeights[i].empty()) continue;
        SegmentationChunk chunk;
        chunk.chunkIndex = index;
        // Without a stored offset the windows are taken to follow each other without overlap:
        // index 3 of 10-second windows starts at 30 seconds.
        chunk.chunkOffsetSeconds = i < segmentation.chunkOffsets.size()
                                       ? segmentation.chunkOffsets[i]
                                       : config_.segmentation.windowDurationSeconds * static_cast<double>(index);
        chunk.frameDuration = segmentation.frameDuration;
        if (i < segmentation.logProbs.size()) chunk.logProbs = segmentation.logProbs[i];
        chunk.speakerWeights = segmentation.speakerWeights[i];
        stream.yield(std::move(chunk));
    }
    // The stream has to be ended before it is read, because the call below reads on this same
    // thread until the end and nobody could end it afterwards.
    stream.finish();
    return extractEmbeddings(source, stream, token);
}

} // namespace halvenmoor
