/*
 * Packs tokens, voice data and random draws into fixed-size model inputs, runs the flow and
 * vocoder models, and cuts the audio back to the length that was generated. Control passes from
 * chatterboxRunFlow to chatterboxRunVocoder, which takes the mel the first returned; each builds
 * its inputs through its own helper. The stages share one generator and must run in that order,
 * because the draws made for the flow decide which ones the vocoder gets. Both need the same frame
 * bucket, since the mel is indexed by it.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxStages.hpp"

#include <algorithm>
#include <cmath>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {
namespace {

// Sizes the vocoder noise, the trim limit and both parts of the fade, so changing it moves all of
// them together.
constexpr std::int64_t chatterboxSamplesPerFrame = 480;
constexpr std::int64_t chatterboxMelChannels = 80;
/// The single-precision value just below π that the phase mapping and the ramp use.
constexpr float chatterboxPi = 3.1415925f;

std::shared_ptr<platform::MLMultiArray> chatterboxArray(std::vector<std::int64_t> shape, platform::MLMultiArrayDataType type) {
    return std::make_shared<platform::MLMultiArray>(std::move(shape), type);
}

} // namespace

// Prompt tokens go in first and speech tokens follow directly, so the prompt's mel frames precede
// the new speech; chatterboxVocoderInputs relies on this order to skip the prompt.
platform::MLDictionaryFeatureProvider chatterboxFlowInputs(const std::vector<std::int64_t>& speechTokens,
                                                           const ChatterboxTables::Voice& voice, ChatterboxRandom& random,
                                                           ChatterboxStageBuckets buckets) {
    using Type = platform::MLMultiArrayDataType;
    const auto promptCount = static_cast<std::int64_t>(voice.promptTokens.size());
    const auto total = promptCount + static_cast<std::int64_t>(speechTokens.size());
    auto tokens = chatterboxArray({1, buckets.tokens}, Type::int32);
    auto* tokenValues = tokens->data<std::int32_t>();
    std::int64_t position = 0;
    // Both loops share `position` and stop storing at the bucket's end, so a long sequence loses
    // its tail instead of writing past the array. With a bucket of 5, 3 prompt tokens and 4 speech
    // tokens, only the first 2 speech tokens are stored.
    for (const auto token : voice.promptTokens)
        if (position < buckets.tokens) tokenValues[position++] = token;
    for (const auto token : speechTokens)
        if (position < buckets.tokens) tokenValues[position++] = static_cast<std::int32_t>(token);
    auto tokenLength = chatterboxArray({1}, Type::int32);
    // The uncapped sum, 7 in that example. It matches the stored tokens only while the sum fits
    // the bucket, which synthesize checks before rendering.
    tokenLength->data<std::int32_t>()[0] = static_cast<std::int32_t>(total);
    auto promptLength = chatterboxArray({1}, Type::int32);
    promptLength->data<std::int32_t>()[0] = static_cast<std::int32_t>(promptCount);
    auto promptFeat = chatterboxArray({1, buckets.frames, chatterboxMelChannels}, Type::float32);
    std::copy_n(voice.promptFeat.values.begin(),
                std::min<std::size_t>(voice.promptFeat.values.size(), promptFeat->count()), promptFeat->data<float>());
    auto embedding = chatterboxArray({1, 192}, Type::float32);
    std::copy_n(voice.embedding.begin(), std::min<std::size_t>(voice.embedding.size(), 192), embedding->data<float>());
    auto z = chatterboxArray({1, chatterboxMelChannels, buckets.frames}, Type::float32);
    auto* noise = z->data<float>();
    const auto usedFrames = std::min(2 * total, buckets.frames);
    // One gaussian per used cell, channel by channel: 150 tokens give 300 frames and 80 × 300 =
    // 24000 values if the bucket holds them. Swapping the loops would put the same draws in other
    // cells and change the audio of a given seed.
    for (std::int64_t channel = 0; channel < chatterboxMelChannels; ++channel)
        for (std::int64_t frame = 0; frame < usedFrames; ++frame) noise[channel * buckets.frames + frame] = random.gaussian();
    platform::MLDictionaryFeatureProvider inputs;
    inputs.set("tokens", platform::MLFeatureValue(tokens));
    inputs.set("token_len", platform::MLFeatureValue(tokenLength));
    inputs.set("prompt_len", platform::MLFeatureValue(promptLength));
    inputs.set("prompt_feat", platform::MLFeatureValue(promptFeat));
    inputs.set("embedding", platform::MLFeatureValue(embedding));
    inputs.set("z", platform::MLFeatureValue(z));
    return inputs;
}

std::shared_ptr<platform::MLMultiArray> chatterboxRunFlow(const platform::MLModel& flow,
                                                          const std::vector<std::int64_t>& speechTokens,
                                                          const ChatterboxTables::Voice& voice, ChatterboxRandom& random,
                                                          ChatterboxStageBuckets buckets) {
    const auto output = flow.prediction(chatterboxFlowInputs(speechTokens, voice, random, buckets));
    auto mel = output.multiArray("mel");
    if (!mel) throw ChatterboxError::processingFailed("flow output missing");
    return mel;
}

platform::MLDictionaryFeatureProvider chatterboxVocoderInputs(const platform::MLMultiArray& flowMel, std::int64_t promptTokens,
                                                              std::int64_t speechTokens, ChatterboxRandom& random,
                                                              ChatterboxStageBuckets buckets) {
    using Type = platform::MLMultiArrayDataType;
    const auto flowValues = chatterboxReadFloats(flowMel);
    const auto frames = 2 * speechTokens;
    const auto bucket = buckets.frames;
    auto mel = chatterboxArray({1, chatterboxMelChannels, bucket}, Type::float32);
    auto* melValues = mel->data<float>();
    for (std::int64_t channel = 0; channel < chatterboxMelChannels; ++channel)
        for (std::int64_t frame = 0; frame < std::min(frames, bucket); ++frame) {
            // Rows are `bucket` frames apart in both arrays. With a bucket of 1000, 100 prompt
            // tokens, channel 2 and frame 5, the value moves from 2205 to 2005.
            const auto source = channel * bucket + 2 * promptTokens + frame;
            // The second test keeps the read inside its own channel: in that example frame 800
            // would land on index 3000, the first frame of channel 3.
            if (source < static_cast<std::int64_t>(flowValues.size()) && 2 * promptTokens + frame < bucket)
                melValues[channel * bucket + frame] = flowValues[static_cast<std::size_t>(source)];
        }
    auto phases = chatterboxArray({1, chatterboxHarmonics, 1}, Type::float32);
    auto* phaseValues = phases->data<float>();
    // Maps a draw from [0, 1) to about [-π, π): 0 gives -π and 0.5 gives 0. Row 0 is skipped and
    // uses no draw, so 8 draws are taken before the noise begins.
    for (std::int64_t harmonic = 1; harmonic < chatterboxHarmonics; ++harmonic)
        phaseValues[harmonic] = static_cast<float>(random.next()) * 2.0f * chatterboxPi - chatterboxPi;
    auto noise = chatterboxArray({1, chatterboxHarmonics, bucket * chatterboxSamplesPerFrame}, Type::float32);
    auto* noiseValues = noise->data<float>();
    // Fills the whole bucket, not just the generated frames, so the number of draws here depends
    // on the bucket alone.
    for (std::size_t index = 0; index < noise->count(); ++index) noiseValues[index] = random.gaussian();
    platform::MLDictionaryFeatureProvider inputs;
    inputs.set("mel", platform::MLFeatureValue(mel));
    inputs.set("phase_vec", platform::MLFeatureValue(phases));
    inputs.set("noise", platform::MLFeatureValue(noise));
    return inputs;
}

void chatterboxTrimAndFade(std::vector<float>& samples, std::int64_t frames) {
    // A negative frame count is treated as 0, which empties the samples; without the clamp the
    // cast to an unsigned size would give a huge limit.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(frames, 0) * chatterboxSamplesPerFrame);
    if (samples.size() > limit) samples.resize(limit);
    const auto count = samples.size();
    // Clips of one frame or less become fully silent. Shorter input than the limit is not padded.
    std::fill_n(samples.begin(), std::min<std::size_t>(count, chatterboxSamplesPerFrame), 0.0f);
    for (std::size_t index = 0; index < chatterboxSamplesPerFrame; ++index) {
        if (chatterboxSamplesPerFrame + index >= count) break;
        // A raised cosine: index 0 gives (cos π + 1) / 2 = 0, index 240 about 0.5 and index 479
        // gives 1, so the fade joins the untouched samples without a step.
        const float ramp =
            (std::cos(static_cast<float>(index) * chatterboxPi / -479.0f + chatterboxPi) + 1.0f) * 0.5f;
        samples[chatterboxSamplesPerFrame + index] *= ramp;
    }
}

std::vector<float> chatterboxRunVocoder(const platform::MLModel& vocoder, const platform::MLMultiArray& flowMel,
                                        std::int64_t promptTokens, std::int64_t speechTokens, ChatterboxRandom& random,
                                        ChatterboxStageBuckets buckets) {
    const auto output = vocoder.prediction(chatterboxVocoderInputs(flowMel, promptTokens, speechTokens, random, buckets));
    const auto audio = output.multiArray("audio");
    if (!audio) throw ChatterboxError::processingFailed("vocoder output missing");
    auto samples = chatterboxReadFloats(*audio);
    // The vocoder works on a full bucket, so the real length has to be restored here: 50 speech
    // tokens keep at most 100 × 480 = 48000 samples.
    chatterboxTrimAndFade(samples, 2 * speechTokens);
    return samples;
}

} // namespace halvenmoor
