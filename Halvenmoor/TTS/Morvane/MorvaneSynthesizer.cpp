/*
 * Runs a chunk through two models, with the length regulation between them done here. The encoder
 * works on a fixed window of token slots, so ids are zero-padded and masked; its log durations
 * decide how many frames each token fills, and their sum picks the synthesizer bucket. Both stages
 * store data channel by channel, but with different strides: the encoder's window, then the
 * bucket's frame count. The text helpers produce the ids beforehand and are not called by
 * synthesize, so a caller must clean, look up and intersperse first.
 */
#include "Halvenmoor/TTS/Morvane/MorvaneSynthesizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneError.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneModelStore.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MultiArray.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2NoiseSource.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2TextCleaner.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

using MorvaneInputs = std::map<std::string, std::shared_ptr<platform::MLMultiArray>>;

// The model store is asked for a model while the arguments are built, outside this try, so its
// load errors reach the caller unchanged; only filling the provider and predicting become
// predictionFailed.
platform::MLDictionaryFeatureProvider predictMorvane(const platform::MLModel& model, const MorvaneInputs& inputs) {
    try {
        platform::MLDictionaryFeatureProvider provider;
        for (const auto& [name, array] : inputs) provider.set(name, platform::MLFeatureValue(array));
        return model.prediction(provider);
    } catch (const std::exception& error) {
        throw MorvaneError::predictionFailed(error.what());
    }
}

// Guards the unchecked indexing in synthesize. A longer output is accepted and its tail ignored.
void requireMorvaneLength(const std::vector<float>& values, std::size_t least, const std::string& name) {
    if (values.size() < least)
        throw MorvaneError::predictionFailed("output '" + name + "' holds " + std::to_string(values.size()) +
                                             " values, expected at least " + std::to_string(least));
}

} // namespace

// Ids are positions in this list, so its order must match what the encoder was trained on. "_" has
// to stay first: id 0 is also what intersperseBlanks inserts and what pads the token window.
const std::vector<char32_t>& morvaneSymbols() {
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> list{U'_'};
        for (const auto part : {StyleTTS2TextCleaner::punctuation, StyleTTS2TextCleaner::letters,
                                StyleTTS2TextCleaner::ipaLetters})
            list.insert(list.end(), part.begin(), part.end());
        return list;
    }();
    return table;
}

const std::map<char32_t, std::int32_t>& morvaneSymbolIds() {
    static const std::map<char32_t, std::int32_t> ids = [] {
        std::map<char32_t, std::int32_t> map;
        const auto& symbols = morvaneSymbols();
        // Assignment overwrites, so a scalar listed twice keeps its later index; emplace would
        // keep the earlier one and change the ids.
        for (std::size_t index = 0; index < symbols.size(); ++index) map[symbols[index]] = static_cast<std::int32_t>(index);
        return map;
    }();
    return ids;
}

// Scalars outside the table are skipped without an error, so the result may be shorter than the
// text, or empty, which synthesize refuses.
std::vector<std::int32_t> morvaneTokenIds(std::string_view phonemes) {
    const auto& table = morvaneSymbolIds();
    std::vector<std::int32_t> ids;
    for (const char32_t scalar : platform::scalars(phonemes))
        if (const auto found = table.find(scalar); found != table.end()) ids.push_back(found->second);
    return ids;
}

// Ids {5, 7} become {0, 5, 0, 7, 0}. Because n ids grow to 2n + 1, at most 255 of them (511 slots)
// fit the encoder's window of 512.
std::vector<std::int32_t> intersperseBlanks(const std::vector<std::int32_t>& ids) {
    std::vector<std::int32_t> result(2 * ids.size() + 1, 0);
    for (std::size_t index = 0; index < ids.size(); ++index) result[2 * index + 1] = ids[index];
    return result;
}

void applyEdgeFade(std::vector<float>& samples) {
    const std::size_t count = samples.size();
    if (count < 2) return;
    const auto fadeSamples =
        static_cast<std::size_t>(MorvaneConstants::edgeFadeMs * MorvaneConstants::sampleRate / 1000.0);
    // Halving a short clip keeps the two ramps from overlapping, so no sample is scaled twice.
    // Five samples give length 2 and gains 0, 0.5, 1, 0.5, 0.
    const std::size_t length = count >= 2 * fadeSamples ? fadeSamples : count / 2;
    for (std::size_t i = 0; i < length; ++i) {
        // The gain starts at exactly 0, which silences the first and last samples, and ends one
        // step below 1.
        const float gain = static_cast<float>(i) / static_cast<float>(length);
        samples[i] *= gain;
        samples[count - 1 - i] *= gain;
    }
}

std::vector<float> floatOutput(const platform::MLFeatureProvider& output, const std::string& name) {
    const auto array = multiArrayFeature(output, name);
    if (!array) throw MorvaneError::predictionFailed("missing output '" + name + "'");
    switch (array->dataType()) {
    case platform::MLMultiArrayDataType::float16:
    case platform::MLMultiArrayDataType::float32:
    case platform::MLMultiArrayDataType::float64: return denseFloatValues(*array);
    default: throw MorvaneError::predictionFailed("unsupported dtype for '" + name + "'");
    }
}

// A seed of 0 therefore yields the same sequence as a seed equal to the constant.
MorvaneNoise::MorvaneNoise(std::uint64_t seed) : state_(seed == 0 ? StyleTTS2NoiseSource::golden : seed) {}

// Each pair of uniforms gives two normals: the cosine half is returned at once and the sine half
// waits for the next call. Calls change the state, so one generator must not be shared between
// threads.
float MorvaneNoise::nextNormal() {
    if (hasPending_) {
        hasPending_ = false;
        return pending_;
    }
    const auto uniform = [this] {
        // Adding 1 before scaling moves the range from [0, 1) to (0, 1]. The smallest value is
        // 2^-24, so the logarithm below stays finite and the radius never exceeds about 5.77.
        return static_cast<float>((StyleTTS2NoiseSource::splitMix64(state_) >> 40) + 1) * 0x1p-24f;
    };
    // Two separate statements fix the drawing order; swapping them would change the noise for a
    // given seed.
    const float u1 = uniform();
    const float u2 = uniform();
    const float radius = std::sqrt(-2.0f * std::log(u1));
    const float theta = 6.283185f * u2;
    pending_ = radius * std::sin(theta);
    hasPending_ = true;
    return radius * std::cos(theta);
}

MorvaneSynthesizer::MorvaneSynthesizer(std::shared_ptr<MorvaneModelStore> store, MorvaneVariant variant)
    : store_(std::move(store)), variant_(variant) {}

std::vector<float> MorvaneSynthesizer::synthesize(const std::vector<std::int32_t>& tokenIds, std::uint64_t noiseSeed,
                                                  float noiseScale, float speed) const {
    constexpr int window = MorvaneConstants::encoderTokens;
    const int n = static_cast<int>(std::min<std::size_t>(tokenIds.size(), std::numeric_limits<int>::max()));
    if (tokenIds.empty() || tokenIds.size() > static_cast<std::size_t>(window))
        throw MorvaneError::inputProcessingFailed("token count " + std::to_string(tokenIds.size()) + " out of range (1..." +
                                                  std::to_string(window) + ")");
    // Written as !(speed > 0) so that NaN is refused as well. The noise scale may be 0, which
    // removes the randomness, or negative.
    if (!(speed > 0) || !std::isfinite(speed) || !std::isfinite(noiseScale))
        throw MorvaneError::inputProcessingFailed("speed must be positive and finite, and the noise scale finite");

    std::vector<std::int32_t> tokens(window, 0);
    std::copy(tokenIds.begin(), tokenIds.end(), tokens.begin());
    std::vector<float> mask(window, 0.0f);
    std::fill_n(mask.begin(), n, 1.0f);
    const auto encoded = predictMorvane(*store_->encoder(), {{"tokens", StyleTTS2MultiArray::makeInt32(tokens, {1, window})},
                                                            {"x_mask", StyleTTS2MultiArray::makeFloat32(mask, {1, 1, window})}});
    const auto mean = floatOutput(encoded, "m_p");
    const auto logStd = floatOutput(encoded, "logs_p");
    const auto logDuration = floatOutput(encoded, "logw");
    const int channels = MorvaneConstants::interChannels(variant_);
    const auto latentSize = static_cast<std::size_t>(channels) * window;
    // Means and deviations are read at c * window + j for every channel, so they need the full
    // padded size; durations are read only for the n real tokens.
    requireMorvaneLength(mean, latentSize, "m_p");
    requireMorvaneLength(logStd, latentSize, "logs_p");
    requireMorvaneLength(logDuration, static_cast<std::size_t>(n), "logw");

    // Durations in frames, summed whole so that an overflow reports the true total. Each is kept
    // below 2^31 only so that it converts; 512 of them still fit the 64-bit sum.
    const float inverseSpeed = 1.0f / speed;
    std::vector<int> durations(static_cast<std::size_t>(n));
    std::int64_t total = 0;
    for (int j = 0; j < n; ++j) {
        // Rounding up gives every token at least one frame unless the exponential or the product
        // underflows to 0. A log duration of 0.6 is about 1.82 frames: 2 at speed 1, and 1 at
        // speed 2.
        const float frames = std::ceil(inverseSpeed * std::exp(logDuration[static_cast<std::size_t>(j)]));
        // This must precede the conversion: std::min would pass NaN through, and casting it to int
        // is undefined.
        if (std::isnan(frames)) throw MorvaneError::inputProcessingFailed("predicted duration is not a number");
        const float bounded = std::min(frames, 2147483520.0f); // the largest float below 2^31
        durations[static_cast<std::size_t>(j)] = std::max(0, static_cast<int>(bounded));
        total += durations[static_cast<std::size_t>(j)];
    }
    if (total < 1) throw MorvaneError::inputProcessingFailed("predicted zero total duration");
    if (total > MorvaneConstants::maxFrames)
        throw MorvaneError::durationOverflow(static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max())),
                                             MorvaneConstants::maxFrames);
    const int frames = static_cast<int>(total);

    const auto [model, bucket] = store_->synthesizer(frames);
    const auto b = static_cast<std::size_t>(bucket);
    // The bucket is at least as large as the frame count; the frames beyond it stay zero and are
    // masked out.
    std::vector<float> latent(static_cast<std::size_t>(channels) * b, 0.0f);
    std::vector<float> frameMask(b, 0.0f);
    std::fill_n(frameMask.begin(), frames, 1.0f);
    MorvaneNoise noise(noiseSeed);
    // Output frame, running on across tokens. Durations {2, 0, 3} fill frames 0 and 1 from token 0
    // and frames 2 to 4 from token 2.
    std::size_t g = 0;
    for (int j = 0; j < n; ++j) {
        for (int repeat = 0; repeat < durations[static_cast<std::size_t>(j)]; ++repeat, ++g) {
            // Noise is drawn frame by frame, all channels of one frame first, and repeats of a
            // token get fresh values. Exchanging the loops would give different audio for the same
            // seed.
            for (int c = 0; c < channels; ++c) {
                const auto source = static_cast<std::size_t>(c) * window + static_cast<std::size_t>(j);
                const float z = noise.nextNormal();
                latent[static_cast<std::size_t>(c) * b + g] = mean[source] + noiseScale * (z * std::exp(logStd[source]));
            }
        }
    }
    const auto output = predictMorvane(*model, {{"z_p", StyleTTS2MultiArray::makeFloat32(latent, {1, channels, bucket})},
                                                {"y_mask", StyleTTS2MultiArray::makeFloat32(frameMask, {1, 1, bucket})}});
    auto audio = floatOutput(output, "audio");
    // The waveform covers the whole bucket, so the part made from padding is cut. This has to
    // happen before the fade, or the closing ramp would fall on samples that are then removed.
    const auto keep = static_cast<std::size_t>(frames) * MorvaneConstants::hopLength;
    if (audio.size() > keep) audio.resize(keep);
    applyEdgeFade(audio);
    for (auto& sample : audio) sample = std::clamp(sample, -1.0f, 1.0f);
    return audio;
}

} // namespace halvenmoor
