/*
 * Turns one chunk of text into samples by running four models in sequence. The duration predictor
 * sets the length, the text encoder embeds the text, the vector estimator refines random noise
 * step by step into a latent, and the vocoder turns that latent into a waveform. The predicted
 * duration, scaled by the speed, sizes the noise and later trims the waveform, so both must use
 * the same configuration. Helpers check each tensor's size before copying and name the stage that
 * failed. Models are fetched from the store just before their stage and held until the call ends.
 */
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Synthesizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3ModelStore.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLFeatureValue.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "Platform/Security/AESGCM.hpp"

namespace halvenmoor {
namespace {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using ArrayPointer = std::shared_ptr<MLMultiArray>;

// A negative dimension counts as 0, so it can't wrap to a huge unsigned size. An empty shape gives
// 1, and {1, 50, 256} gives 12800.
std::size_t supertonic3ShapeProduct(const std::vector<std::int64_t>& shape) {
    std::size_t product = 1;
    for (const auto dim : shape) product *= static_cast<std::size_t>(std::max<std::int64_t>(dim, 0));
    return product;
}

// Value must have the same size and representation as the element type passed in, because the
// values are copied as raw bytes. The two public makers below pair them correctly.
template <typename Value>
ArrayPointer supertonic3Array(const std::vector<Value>& values, const std::vector<std::int64_t>& shape,
                              MLMultiArrayDataType type, const char* stage) {
    const auto product = supertonic3ShapeProduct(shape);
    // Must come before the memcpy: with more values than the shape holds, the copy would run past
    // the end of the array.
    if (product != values.size())
        throw Supertonic3Error::invalidTensorShape(
            stage, std::to_string(product) + " (shape " + Supertonic3Error::bracketedList(shape) + ")",
            std::to_string(values.size()));
    auto array = std::make_shared<MLMultiArray>(shape, type);
    if (!values.empty()) std::memcpy(array->dataPointer(), values.data(), values.size() * sizeof(Value));
    return array;
}

// An input array of the synthesis: a failure names the tensor stage and the length given.
template <typename Value>
ArrayPointer supertonic3Input(const std::vector<Value>& values, const std::vector<std::int64_t>& shape) {
    try {
        // The choice is made at compile time, so only float and int32 vectors compile here;
        // another element type would not match makeInt32's parameter.
        if constexpr (std::is_same_v<Value, float>) return Supertonic3MultiArray::makeFloat32(values, shape);
        else return Supertonic3MultiArray::makeInt32(values, shape);
    } catch (const Supertonic3Error& error) {
        throw Supertonic3Error::invalidTensorShape("tensor", Supertonic3Error::bracketedList(shape),
                                                   "len=" + std::to_string(values.size()) + " (" + error.what() + ")");
    }
}

platform::MLDictionaryFeatureProvider supertonic3Run(const platform::MLModel& model,
                                                     const std::map<std::string, ArrayPointer>& inputs,
                                                     const std::string& stage) {
    std::map<std::string, platform::MLFeatureValue> features;
    for (const auto& [name, array] : inputs) features.emplace(name, platform::MLFeatureValue(array));
    try {
        // Any standard exception from the prediction is rethrown with the stage name, so the
        // caller can tell which of the four models failed.
        return model.prediction(platform::MLDictionaryFeatureProvider(std::move(features)));
    } catch (const std::exception& error) {
        throw Supertonic3Error::inferenceFailed(stage, error.what());
    }
}

ArrayPointer supertonic3Output(const platform::MLDictionaryFeatureProvider& output, const std::string& name,
                               const std::string& stage) {
    auto array = output.multiArray(name);
    if (!array) throw Supertonic3Error::inferenceFailed(stage, "missing '" + name + "' output");
    return array;
}

// Converts seconds to whole samples, truncating: 1.5 s at 44100 Hz gives 66150. The range test
// must precede the cast, which is undefined for NaN or values that don't fit.
std::int64_t supertonic3SampleCount(float seconds, int sampleRate, const char* stage) {
    const float samples = seconds * static_cast<float>(sampleRate);
    // The largest int32 rounds up to 2147483648 as a float, hence >= and not >: equality already
    // lies outside the range.
    if (!std::isfinite(samples) || samples >= static_cast<float>(std::numeric_limits<std::int32_t>::max()) ||
        samples <= static_cast<float>(std::numeric_limits<std::int32_t>::min()))
        throw Supertonic3Error::inferenceFailed(stage, "duration of " + std::to_string(seconds) +
                                                           " s gives no usable sample count");
    return static_cast<std::int64_t>(samples);
}

} // namespace

// Returns a generator of 24-bit numbers, 0 to 16777215, fed from a buffer of random bytes. Copies
// of the returned function share one pool through the shared_ptr, so the mutex is what keeps two
// threads from using the same bytes.
Supertonic3RandomSource supertonic3SystemRandomSource() {
    struct Pool {
        std::mutex mutex;
        std::string bytes;
        std::size_t used = 0;
    };
    auto pool = std::make_shared<Pool>();
    return [pool] {
        std::lock_guard lock(pool->mutex);
        // Also true on the first call, when the buffer is empty. One refill of 12288 bytes serves
        // 4096 numbers, which is enough for 2048 noise values at two draws each.
        if (pool->used + 3 > pool->bytes.size()) {
            pool->bytes = platform::randomBytes(3 * 4096);
            pool->used = 0;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(pool->bytes.data() + pool->used);
        pool->used += 3;
        // Joins three bytes with the highest first: 1, 2, 3 gives 65536 + 512 + 3 = 66051.
        return static_cast<std::uint32_t>(b[0]) << 16 | static_cast<std::uint32_t>(b[1]) << 8 | b[2];
    };
}

ArrayPointer Supertonic3MultiArray::makeFloat32(const std::vector<float>& values, const std::vector<std::int64_t>& shape) {
    return supertonic3Array(values, shape, MLMultiArrayDataType::float32, "makeFloat32");
}

ArrayPointer Supertonic3MultiArray::makeInt32(const std::vector<std::int32_t>& values,
                                              const std::vector<std::int64_t>& shape) {
    return supertonic3Array(values, shape, MLMultiArrayDataType::int32, "makeInt32");
}

std::vector<float> Supertonic3MultiArray::extractFloats(const MLMultiArray& array) {
    std::vector<float> values(array.count());
    // The direct copy is valid only for float32 without gaps between elements. Strided or
    // differently typed arrays go through a fresh float32 array below.
    if (array.dataType() == MLMultiArrayDataType::float32 && array.isContiguous()) {
        if (!values.empty()) std::memcpy(values.data(), array.dataPointer(), values.size() * sizeof(float));
        return values;
    }
    MLMultiArray converted(array.shape(), MLMultiArrayDataType::float32);
    converted.copyValues(array);
    if (!values.empty()) std::memcpy(values.data(), converted.dataPointer(), values.size() * sizeof(float));
    return values;
}

Supertonic3Synthesizer::Supertonic3Synthesizer(std::shared_ptr<Supertonic3ModelStore> store,
                                               Supertonic3UnicodeProcessor processor, Supertonic3RandomSource random)
    : store_(std::move(store)), processor_(std::move(processor)), random_(std::move(random)) {}

std::vector<float> Supertonic3Synthesizer::scaledDurations(std::vector<float> durations, float speed) {
    // Keeps the divisor away from zero and negative values. A NaN speed fails the comparison and
    // also ends up as 0.05.
    const float divisor = speed > 0.05f ? speed : 0.05f;
    // A NaN duration passes through this max unchanged and is rejected later by
    // supertonic3SampleCount.
    for (auto& duration : durations) duration = std::max(duration / divisor, 0.05f);
    return durations;
}

// Builds the starting noise, laid out as batch, channel, frame, and a mask laid out as batch,
// frame. All rows share the frame count of the longest duration; shorter rows are masked and
// zeroed beyond their own end.
Supertonic3Synthesizer::NoisyLatent Supertonic3Synthesizer::makeNoisyLatent(const std::vector<float>& durations,
                                                                            const Supertonic3Config& config,
                                                                            const Supertonic3RandomSource& random) {
    NoisyLatent latent;
    latent.batch = static_cast<std::int64_t>(durations.size());
    latent.channels = config.latentChannels();
    const auto chunkSize = config.chunkSize();
    // Guards the divisions by chunkSize below and keeps the buffer sizes from going negative.
    if (chunkSize < 1 || latent.channels < 1)
        throw Supertonic3Error::inferenceFailed("vector_estimator", "the configuration gives no latent frame size");
    const float longest = durations.empty() ? 0.0f : *std::max_element(durations.begin(), durations.end());
    const auto wavMax = supertonic3SampleCount(longest, config.ae.sampleRate, "duration_predictor");
    // Rounds up so that the last partial frame is kept. With a chunkSize of 3072, 2 s at 44100 Hz
    // is 88200 samples and needs 29 frames, as 28 would cover only 86016.
    latent.frames = wavMax > 0 ? (wavMax + chunkSize - 1) / chunkSize : 0;
    const auto perRow = static_cast<std::size_t>(latent.channels * latent.frames);
    latent.noise.resize(static_cast<std::size_t>(latent.batch) * perRow);
    // This is 2 to the power of -24, which maps the 24-bit draws into the range from 0 up to but
    // not including 1.
    constexpr float unit = 1.0f / 16777216.0f;
    for (auto& value : latent.noise) {
        // The Box-Muller transform: two uniform draws make one normally distributed value. The
        // source is called for u1 first and then for u2, an order that matters when a repeatable
        // source is passed in.
        float u1 = static_cast<float>(random()) * unit;
        const float u2 = static_cast<float>(random()) * unit;
        // A draw of 0 would make the logarithm infinite. The floor also limits the noise to about
        // 4.29 in magnitude.
        if (u1 < 0.0001f) u1 = 0.0001f;
        value = std::sqrt(-2.0f * std::log(u1)) * std::cos(6.283185f * u2);
    }
    latent.mask.assign(static_cast<std::size_t>(latent.batch * latent.frames), 0.0f);
    for (std::int64_t row = 0; row < latent.batch; ++row) {
        const auto wav = supertonic3SampleCount(durations[static_cast<std::size_t>(row)], config.ae.sampleRate,
                                                "duration_predictor");
        // The same rounding as for the longest row, so that row comes out at exactly latent.frames
        // and keeps all of its noise.
        const auto frames = std::max<std::int64_t>(0, (wav + chunkSize - 1) / chunkSize);
        const auto valid = std::min(frames, latent.frames);
        std::fill_n(latent.mask.begin() + row * latent.frames, valid, 1.0f);
        // With 29 frames in total and a row of 20, its mask is 20 ones and 9 zeros, and the last 9
        // values in each of its channels are cleared to match.
        if (frames < latent.frames)
            for (std::int64_t channel = 0; channel < latent.channels; ++channel) {
                // Skips the earlier rows, perRow values each, and then the earlier channels of
                // this row.
                auto* rowStart = latent.noise.data() + row * static_cast<std::int64_t>(perRow) + channel * latent.frames;
                std::fill(rowStart + frames, rowStart + latent.frames, 0.0f);
            }
    }
    return latent;
}

Supertonic3Synthesizer::Result Supertonic3Synthesizer::synthesize(const std::string& text, const std::string& language,
                                                                  const Supertonic3VoiceStyle& style, int totalSteps,
                                                                  float speed) const {
    // Zero is accepted: the loop below then doesn't run and the starting noise goes to the vocoder
    // as it is.
    if (totalSteps < 0)
        throw Supertonic3Error::inferenceFailed("vector_estimator", "the number of steps must not be negative");
    const auto batch = processor_.process({text}, {language});
    // These checks make the front() calls below valid, including the nested one on the mask.
    if (batch.textIds.empty() || batch.textMask.empty() || batch.textMask.front().empty())
        throw Supertonic3Error::emptyText();
    const auto tokens = static_cast<std::int64_t>(batch.textIds.front().size());
    std::vector<std::int32_t> ids;
    ids.reserve(batch.textIds.front().size());
    // Ids outside the int32 range are clamped to its ends, since a plain cast would wrap them onto
    // unrelated ids.
    for (const auto id : batch.textIds.front())
        ids.push_back(static_cast<std::int32_t>(std::clamp<std::int64_t>(id, std::numeric_limits<std::int32_t>::min(),
                                                                          std::numeric_limits<std::int32_t>::max())));
    const auto textIds = supertonic3Input(ids, {1, tokens});
    const auto textMask = supertonic3Input(batch.textMask.front().front(), {1, 1, tokens});
    // Forces the batch dimension to 1 and keeps the rest, so {1, 50, 256} is unchanged. Values
    // that hold more than one style then don't match the shape and fail in supertonic3Input.
    const auto styleShape = [](const std::vector<std::int64_t>& dims) {
        std::vector<std::int64_t> shape{1};
        if (!dims.empty()) shape.insert(shape.end(), dims.begin() + 1, dims.end());
        return shape;
    };
    const auto styleTtl = supertonic3Input(style.ttlValues, styleShape(style.ttlDims));
    const auto styleDp = supertonic3Input(style.dpValues, styleShape(style.dpDims));

    // The local shared_ptr keeps the model alive for the prediction even if the store is unloaded
    // meanwhile. The other stages do the same.
    const auto durationModel = store_->durationPredictor();
    const auto durationOutput =
        supertonic3Run(*durationModel, {{"text_ids", textIds}, {"text_mask", textMask}, {"style_dp", styleDp}},
                       "duration_predictor");
    // The speed is applied here, before the latent is sized, so it changes the number of frames as
    // well as the reported duration.
    const auto durations = scaledDurations(
        Supertonic3MultiArray::extractFloats(*supertonic3Output(durationOutput, "duration", "duration_predictor")), speed);

    const auto encoder = store_->textEncoder();
    const auto encoderOutput =
        supertonic3Run(*encoder, {{"text_ids", textIds}, {"text_mask", textMask}, {"style_ttl", styleTtl}}, "text_encoder");
    const auto textEmb = supertonic3Output(encoderOutput, "text_emb", "text_encoder");

    // One copy serves both the sizing of the latent and the final trim, so a reload in between
    // can't make them disagree.
    const auto config = store_->config();
    auto latent = makeNoisyLatent(durations, config, random_);
    const auto estimator = store_->vectorEstimator(latent.frames);
    const auto padded = estimator.paddedLength;
    // Happens when a fixed-size bucket is larger than the latent. Channels lie one after another,
    // so each must be copied to its new offset: going from 29 to 128 frames, channel 1 moves from
    // index 29 to index 128. Resizing the buffer alone would mix the channels. The buffers hold
    // one batch row, for the single text passed in.
    if (padded != latent.frames) {
        std::vector<float> noise(static_cast<std::size_t>(latent.channels * padded), 0.0f);
        for (std::int64_t channel = 0; channel < latent.channels; ++channel)
            std::copy_n(latent.noise.begin() + channel * latent.frames, std::min(latent.frames, padded),
                        noise.begin() + channel * padded);
        std::vector<float> mask(static_cast<std::size_t>(padded), 0.0f);
        // The added frames keep a mask of 0, which marks them as padding for the estimator.
        std::copy_n(latent.mask.begin(), std::min<std::int64_t>(latent.frames, padded), mask.begin());
        latent.noise = std::move(noise);
        latent.mask = std::move(mask);
    }
    const std::vector<std::int64_t> latentShape{latent.batch, latent.channels, padded};
    auto noisy = supertonic3Input(latent.noise, latentShape);
    const auto latentMask = supertonic3Input(latent.mask, {latent.batch, 1, padded});
    const auto totalStep = supertonic3Input(std::vector<float>{static_cast<float>(totalSteps)}, {1});
    // Each run's output becomes the next run's noisy_latent, while the other inputs stay the same
    // apart from current_step. With 8 steps it counts from 0 to 7 against a total_step of 8.
    for (int step = 0; step < totalSteps; ++step) {
        const auto currentStep = supertonic3Input(std::vector<float>{static_cast<float>(step)}, {1});
        const auto output = supertonic3Run(*estimator.model,
                                           {{"noisy_latent", noisy},
                                            {"text_emb", textEmb},
                                            {"style_ttl", styleTtl},
                                            {"latent_mask", latentMask},
                                            {"text_mask", textMask},
                                            {"current_step", currentStep},
                                            {"total_step", totalStep}},
                                           "vector_estimator");
        auto denoised = supertonic3Output(output, "denoised_latent", "vector_estimator");
        const auto expected = supertonic3ShapeProduct(latentShape);
        // Comes before the output is reused, so that a wrong size is reported under the
        // estimator's name and not as a general tensor error.
        if (denoised->count() != expected)
            throw Supertonic3Error::invalidTensorShape("vector_estimator", Supertonic3Error::bracketedList(latentShape),
                                                       "count=" + std::to_string(denoised->count()));
        // An output that already has the exact shape, type and layout is passed on without a copy.
        // Otherwise its values are rebuilt under latentShape, which covers an equal count in a
        // different shape, another element type or strides.
        if (denoised->shape() == latentShape && denoised->dataType() == MLMultiArrayDataType::float32 &&
            denoised->isContiguous())
            noisy = std::move(denoised);
        else
            noisy = supertonic3Input(Supertonic3MultiArray::extractFloats(*denoised), latentShape);
    }
    // Undoes the padding before the vocoder, which would otherwise turn the filler frames into
    // sound. It takes the first latent.frames values of every stretch of padded values, for
    // example 29 out of each 128.
    if (padded != latent.frames) {
        const auto values = Supertonic3MultiArray::extractFloats(*noisy);
        std::vector<float> cropped;
        cropped.reserve(static_cast<std::size_t>(latent.channels * latent.frames));
        for (std::int64_t row = 0; row < latent.batch * latent.channels; ++row)
            cropped.insert(cropped.end(), values.begin() + row * padded, values.begin() + row * padded + latent.frames);
        noisy = supertonic3Input(cropped, {latent.batch, latent.channels, latent.frames});
    }

    const auto vocoder = store_->vocoder();
    const auto wavOutput = supertonic3Run(*vocoder, {{"latent", noisy}}, "vocoder");
    auto samples = Supertonic3MultiArray::extractFloats(*supertonic3Output(wavOutput, "wav", "vocoder"));
    const float first = durations.empty() ? 0.0f : durations.front();
    // Whole frames usually cover more than the duration asks for. If the vocoder returns 89088
    // samples for 2 s at 44100 Hz, the last 888 are cut to leave 88200. The min prevents resize
    // from lengthening a shorter waveform with zeros.
    const auto wanted = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()),
                                               supertonic3SampleCount(first, config.ae.sampleRate, "duration_predictor"));
    if (wanted >= 1) samples.resize(static_cast<std::size_t>(wanted));
    return {std::move(samples), first};
}

} // namespace halvenmoor
