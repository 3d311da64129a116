/*
 * Turns token ids, two style vectors and a speed into audio samples by running the seven models
 * one after another. Named outputs of a stage are copied into fresh dense arrays of the element
 * type the next stage is given. The predicted durations take a detour: they are read out, rounded,
 * checked against the frame cap and rebuilt as integers before alignment. Cancellation is tested
 * between stages and also handed to each prediction, and a failing prediction surfaces as an error
 * naming its stage. Nothing is kept between calls; the models come from the caller's source.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneSynthesizer.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelStore.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/System/Uptime.hpp"

namespace halvenmoor {

namespace {

using platform::MLMultiArray;
using ArrayType = platform::MLMultiArrayDataType;
using ArrayPointer = std::shared_ptr<MLMultiArray>;
using StageInputs = std::map<std::string, ArrayPointer>;
using StageOutputs = platform::MLDictionaryFeatureProvider;

// Added to every buffer from makeAlignedArray(), behind the last element and outside the shape. A
// float16 array of shape {1, 128} thus takes 256 + 16384 = 16640 bytes.
constexpr std::size_t kokoroArraySlackBytes = 16384;

std::vector<std::int64_t> kokoroShape(std::initializer_list<std::int64_t> sizes) { return sizes; }

ArrayPointer makeKokoroInt32Array(const std::vector<std::int64_t>& shape, const std::vector<std::int32_t>& values) {
    auto array = KokoroAneSynthesizer::makeAlignedArray(shape, ArrayType::int32);
    // The number of values must match the shape, since the copy goes by the list's length. The
    // guard is there because an empty vector may return a null pointer, which memcpy must not be
    // given even for zero bytes.
    if (!values.empty()) std::memcpy(array->dataPointer(), values.data(), values.size() * sizeof(std::int32_t));
    return array;
}

ArrayPointer makeKokoroFloatArray(const std::vector<std::int64_t>& shape, const std::vector<float>& values, ArrayType type) {
    auto array = KokoroAneSynthesizer::makeAlignedArray(shape, type);
    // Half floats are written as 16-bit patterns. Any other type gets the bytes of the floats
    // unchanged, so only float16 and float32 make sense here.
    if (type == ArrayType::float16)
        platform::dsp::convertToHalf(values.data(), array->data<std::uint16_t>(), values.size());
    else if (!values.empty())
        std::memcpy(array->dataPointer(), values.data(), values.size() * sizeof(float));
    return array;
}

/// Runs one stage and stores its time; prediction errors become the engine's errors.
StageOutputs runKokoroStage(KokoroAneStage stage, const platform::MLModel& model, const StageInputs& inputs,
                            KokoroAneStageTimings& timings, const platform::CancellationToken& token) {
    platform::MLDictionaryFeatureProvider provider;
    for (const auto& [name, array] : inputs) provider.set(name, platform::MLFeatureValue(array));
    // The clock starts after the inputs are wrapped, so building the provider is not part of the
    // stage's time.
    const auto start = platform::continuousClockNanoseconds();
    platform::MLPredictionOptions options;
    options.cancellation = token.stopToken();
    try {
        auto outputs = model.prediction(provider, options);
        // Nanoseconds to milliseconds: 2500000 becomes 2.5. A prediction that throws leaves the
        // stage's time as it was.
        timings[stage] = static_cast<double>(platform::continuousClockNanoseconds() - start) / 1e6;
        return outputs;
    } catch (const platform::MLModelError& error) {
        // Any model error raised while the token is cancelled counts as cancellation, so a caller
        // who gave up does not receive a prediction failure caused by the stop.
        if (error.kind() == platform::MLModelError::Kind::cancelled || token.isCancelled())
            throw platform::CancellationError();
        // The current exception travels along as the cause, so the engine's error does not hide
        // the model's own message.
        throw KokoroAneError::predictionFailed(std::string(rawValue(stage)), std::current_exception());
    } catch (const platform::CancellationError&) {
        // This handler must stand before the general one, which could otherwise wrap a
        // cancellation as a failed prediction.
        throw;
    } catch (const std::exception&) {
        throw KokoroAneError::predictionFailed(std::string(rawValue(stage)), std::current_exception());
    }
}

/// A named output that must be an array.
ArrayPointer kokoroOutputArray(const StageOutputs& outputs, const std::string& name, KokoroAneStage stage) {
    auto array = outputs.multiArray(name);
    // A null result here means the stage delivered no array under that name; stopping now gives an
    // error with stage and output instead of a null dereference in the caller.
    if (!array)
        throw KokoroAneError::unexpectedOutputShape(std::string(rawValue(stage)), "MLMultiArray for '" + name + "'", "nil");
    return array;
}

} // namespace

std::shared_ptr<MLMultiArray> KokoroAneSynthesizer::makeAlignedArray(const std::vector<std::int64_t>& shape,
                                                                     ArrayType dataType) {
    // A negative size counts as zero, which keeps the cast to an unsigned type from producing a
    // huge count. With a zero size the buffer consists of the slack alone; an empty shape counts
    // as one element.
    std::size_t count = 1;
    for (const auto size : shape) count *= static_cast<std::size_t>(std::max<std::int64_t>(size, 0));
    return std::make_shared<MLMultiArray>(shape, dataType, MLMultiArray::contiguousStrides(shape),
                                          platform::elementSize(dataType) * count + kokoroArraySlackBytes);
}

// Tells whether the elements lie without gaps in row-major order, which is what allows a plain
// block copy. It walks from the last dimension to the first and expects each stride to be the
// product of the sizes behind it. For shape {2, 3}, strides {3, 1} pass, while padded strides {8,
// 1} fail because 8 is not 3.
bool KokoroAneSynthesizer::isRowMajorContiguous(const MLMultiArray& array) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    if (shape.size() != strides.size()) return false;
    std::int64_t expected = 1;
    for (auto index = shape.size(); index-- > 0;) {
        // In a dimension of size one the index never moves, so its stride has no effect and may
        // hold any value.
        if (shape[index] <= 1) continue;
        if (strides[index] != expected) return false;
        expected *= shape[index];
    }
    return true;
}

// Copies an array into a dense one of the wanted type, keeping its shape. It makes a new array
// even when layout and type already fit, so the result does not share memory with a model's
// output.
std::shared_ptr<MLMultiArray> KokoroAneSynthesizer::repack(const MLMultiArray& source, ArrayType dataType) {
    auto target = makeAlignedArray(source.shape(), dataType);
    // Both conditions are needed: a block copy of padded data would take in the gaps, and one
    // across types would misread the bytes.
    if (isRowMajorContiguous(source) && source.dataType() == dataType) {
        if (source.count() > 0) std::memcpy(target->dataPointer(), source.dataPointer(), source.count() * elementSize(dataType));
        return target;
    }
    // Bulk conversion between dense float arrays; element by element for anything else.
    target->copyValues(source);
    return target;
}

// Returns the elements in row-major order whatever the strides are. Dense float32 and float16
// arrays are handled in bulk; padded layouts and other types go through the slower access by
// element number, which respects the strides.
std::vector<float> KokoroAneSynthesizer::floatValues(const MLMultiArray& array) {
    std::vector<float> values(array.count());
    if (values.empty()) return values;
    if (isRowMajorContiguous(array) && array.dataType() == ArrayType::float32) {
        std::memcpy(values.data(), array.dataPointer(), values.size() * sizeof(float));
    } else if (isRowMajorContiguous(array) && array.dataType() == ArrayType::float16) {
        platform::dsp::convertFromHalf(array.data<std::uint16_t>(), values.data(), values.size());
    } else {
        for (std::size_t index = 0; index < values.size(); ++index) values[index] = array.value<float>(index);
    }
    return values;
}

// Turns predicted durations into whole frames. All values are tested before any is converted,
// because clamping does not repair a NaN and casting one to an integer is undefined.
std::vector<std::int32_t> KokoroAneSynthesizer::roundedDurations(const std::vector<float>& durations) {
    for (const auto value : durations)
        if (!std::isfinite(value)) throw KokoroAneError::nonFiniteModelOutput("postAlbert", "duration");
    std::vector<std::int32_t> frames;
    frames.reserve(durations.size());
    for (const auto value : durations) {
        // Halves round away from zero, and the clamp gives every token at least one frame: 2.5
        // becomes 3, while 0.2 and -4 both become 1. The upper bound also keeps the cast within
        // the integer's range.
        const auto rounded = std::round(static_cast<double>(value));
        frames.push_back(static_cast<std::int32_t>(
            std::clamp(rounded, 1.0, static_cast<double>(KokoroAneConstants::maxAcousticFrames))));
    }
    return frames;
}

KokoroAneSynthesisResult KokoroAneSynthesizer::synthesize(const std::vector<std::int32_t>& inputIds,
                                                          const std::vector<float>& styleS,
                                                          const std::vector<float>& styleTimbre, float speed,
                                                          KokoroAneModelStore& store,
                                                          const platform::CancellationToken& token) {
    // The store is asked again for each stage, so it must be loaded beforehand and remain so.
    // After a cleanup() in the middle of a run, the current stage finishes on its own shared
    // pointer and the next request throws modelNotLoaded.
    return synthesize(inputIds, styleS, styleTimbre, speed, [&store](KokoroAneStage stage) { return store.model(stage); },
                      token);
}

KokoroAneSynthesisResult KokoroAneSynthesizer::synthesize(const std::vector<std::int32_t>& inputIds,
                                                          const std::vector<float>& styleS,
                                                          const std::vector<float>& styleTimbre, float speed,
                                                          const ModelSource& models,
                                                          const platform::CancellationToken& token) {
    // Both style lengths are checked before any model is requested, because the arrays below are
    // built with a fixed shape of {1, 128} and filled by the vector's length.
    if (styleS.size() != 128)
        throw KokoroAneError::invalidVoicePack("style_s must be length 128, got " + std::to_string(styleS.size()));
    if (styleTimbre.size() != 128)
        throw KokoroAneError::invalidVoicePack("style_timbre must be length 128, got " + std::to_string(styleTimbre.size()));
    token.checkCancellation();

    const auto tokenCount = static_cast<std::int64_t>(inputIds.size());
    KokoroAneStageTimings timings;
    const auto ids = makeKokoroInt32Array(kokoroShape({1, tokenCount}), inputIds);
    // The arrays are exactly as long as the input, with no padding, so every position is marked as
    // real.
    const auto mask = makeKokoroInt32Array(kokoroShape({1, tokenCount}), std::vector<std::int32_t>(inputIds.size(), 1));
    const auto styleSHalf = makeKokoroFloatArray(kokoroShape({1, 128}), styleS, ArrayType::float16);
    // The timbre vector is needed in two types: noise takes it as float32, the vocoder as float16.
    const auto timbreFloat = makeKokoroFloatArray(kokoroShape({1, 128}), styleTimbre, ArrayType::float32);
    const auto timbreHalf = makeKokoroFloatArray(kokoroShape({1, 128}), styleTimbre, ArrayType::float16);
    // Only postAlbert receives the speed; later stages feel it through that stage's outputs.
    const auto speedHalf = makeKokoroFloatArray(kokoroShape({1}), {speed}, ArrayType::float16);

    // albert
    const auto albert = runKokoroStage(KokoroAneStage::albert, *models(KokoroAneStage::albert),
                                       {{"input_ids", ids}, {"attention_mask", mask}}, timings, token);
    const auto bertDur = repack(*kokoroOutputArray(albert, "bert_dur", KokoroAneStage::albert), ArrayType::float16);
    token.checkCancellation();

    // postAlbert
    const auto postAlbertModel = models(KokoroAneStage::postAlbert);
    // The named pointer keeps the model alive during the prediction even if its source drops it
    // meanwhile.
    const auto postAlbert = runKokoroStage(
        KokoroAneStage::postAlbert, *postAlbertModel,
        {{"bert_dur", bertDur}, {"input_ids", ids}, {"attention_mask", mask}, {"style_s", styleSHalf}, {"speed", speedHalf}},
        timings, token);
    const auto durations =
        roundedDurations(floatValues(*kokoroOutputArray(postAlbert, "duration", KokoroAneStage::postAlbert)));
    // Summed in 64 bits, since many tokens may each sit at the upper bound.
    std::int64_t acousticFrames = 0;
    for (const auto frames : durations) acousticFrames += frames;
    // The clamp limits single tokens, not their total: two tokens at the cap add up to twice the
    // cap and are refused here, before alignment runs.
    if (acousticFrames > KokoroAneConstants::maxAcousticFrames)
        throw KokoroAneError::acousticFramesExceedCap(static_cast<int>(acousticFrames), KokoroAneConstants::maxAcousticFrames);
    // Alignment gets the rounded frames, not the raw prediction, so the durations and frame count
    // in the result are the ones the audio was made from.
    const auto predDur = makeKokoroInt32Array(kokoroShape({1, static_cast<std::int64_t>(durations.size())}), durations);
    const auto d = repack(*kokoroOutputArray(postAlbert, "d", KokoroAneStage::postAlbert), ArrayType::float16);
    const auto tEn = repack(*kokoroOutputArray(postAlbert, "t_en", KokoroAneStage::postAlbert), ArrayType::float16);
    token.checkCancellation();

    // alignment
    const auto alignmentModel = models(KokoroAneStage::alignment);
    const auto alignment = runKokoroStage(KokoroAneStage::alignment, *alignmentModel,
                                          {{"pred_dur", predDur}, {"d", d}, {"t_en", tEn}}, timings, token);
    const auto en = repack(*kokoroOutputArray(alignment, "en", KokoroAneStage::alignment), ArrayType::float16);
    const auto asr = repack(*kokoroOutputArray(alignment, "asr", KokoroAneStage::alignment), ArrayType::float16);
    token.checkCancellation();

    // prosody: F0 and N are kept with their shapes.
    const auto prosodyModel = models(KokoroAneStage::prosody);
    const auto prosody =
        runKokoroStage(KokoroAneStage::prosody, *prosodyModel, {{"en", en}, {"style_s", styleSHalf}}, timings, token);
    // Left unconverted for now because F0 has two consumers with different types. Each conversion
    // starts from this original, so the float32 copy for noise does not pass through half
    // precision on the way.
    const auto f0 = kokoroOutputArray(prosody, "F0", KokoroAneStage::prosody);
    const auto n = kokoroOutputArray(prosody, "N", KokoroAneStage::prosody);
    token.checkCancellation();

    // noise
    const auto noiseModel = models(KokoroAneStage::noise);
    const auto f0Float = repack(*f0, ArrayType::float32);
    const auto noise = runKokoroStage(KokoroAneStage::noise, *noiseModel,
                                      {{"F0_curve", f0Float}, {"style_timbre", timbreFloat}}, timings, token);
    token.checkCancellation();
    const auto source0 = repack(*kokoroOutputArray(noise, "x_source_0", KokoroAneStage::noise), ArrayType::float16);
    const auto source1 = repack(*kokoroOutputArray(noise, "x_source_1", KokoroAneStage::noise), ArrayType::float16);

    // vocoder
    const auto vocoderModel = models(KokoroAneStage::vocoder);
    // Here the branches meet: asr from alignment, F0 and N from prosody and both sources from
    // noise. Those arrays therefore have to live until this call.
    const auto vocoder = runKokoroStage(KokoroAneStage::vocoder, *vocoderModel,
                                        {{"asr", asr},
                                         {"F0_curve", repack(*f0, ArrayType::float16)},
                                         {"N_pred", repack(*n, ArrayType::float16)},
                                         {"x_source_0", source0},
                                         {"x_source_1", source1},
                                         {"style_timbre", timbreHalf}},
                                        timings, token);
    token.checkCancellation();
    // The tail is given float32, unlike the half-precision inputs of the vocoder.
    const auto xPre = repack(*kokoroOutputArray(vocoder, "x_pre", KokoroAneStage::vocoder), ArrayType::float32);

    // tail
    const auto tailModel = models(KokoroAneStage::tail);
    const auto tail = runKokoroStage(KokoroAneStage::tail, *tailModel, {{"x_pre", xPre}}, timings, token);

    // No cancellation test follows the tail, so a request that arrives after its prediction no
    // longer discards the finished audio. The two text fields stay empty here, as this function
    // only ever sees token ids.
    KokoroAneSynthesisResult result;
    result.samples = floatValues(*kokoroOutputArray(tail, "audio", KokoroAneStage::tail));
    result.sampleRate = KokoroAneConstants::sampleRate;
    result.encoderTokens = static_cast<int>(tokenCount);
    result.acousticFrames = static_cast<int>(acousticFrames);
    result.timings = timings;
    result.inputIds = inputIds;
    result.predictedDurations = durations;
    return result;
}

} // namespace halvenmoor
